// A log's text fed to the reader: whole, line by line or in blocks of
// pieces read on threads of their own and then taken in order; a stream a
// block at a time, the next block read while this one is parsed; and the
// files of a record one after another.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/error_text.h"
#include "reader.h"

namespace engine {

namespace detail {
namespace {

std::size_t PiecesAtATime() {
  return std::clamp(std::thread::hardware_concurrency(), 1U, PiecesAtOnce);
}

}  // namespace

LogResult Reader::Parse(std::string_view text, std::size_t pieceBytes) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
  if (!Head(text)) return End();
  if (pieceBytes == 0) {
    while (!text.empty()) {
      const std::size_t eol = text.find('\n');
      const std::string_view raw = text.substr(0, eol);
      text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
      if (!Line(raw, eol == std::string_view::npos)) break;
      bytesRead_ += raw.size() + 1;
      if (lineNo_ == ReserveAfterLines) Expect(text.size());
    }
    return End();
  }
  const std::size_t blockBytes = pieceBytes * PiecesAtATime();
  while (!text.empty()) {
    std::size_t eol = text.size() > blockBytes ? text.find('\n', blockBytes - 1) : text.npos;
    if (eol == text.npos) eol = text.rfind('\n');
    if (eol == text.npos) {
      Line(text, true);  // the last line, without a line feed
      break;
    }
    if (!Block(text.substr(0, eol + 1), pieceBytes)) break;
    text.remove_prefix(eol + 1);
    Expect(text.size());
  }
  return End();
}

bool Reader::Lines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!Line(raw)) return false;
    bytesRead_ += raw.size() + 1;
  }
  return true;
}

bool Reader::Block(std::string_view text, std::size_t pieceBytes) {
  const std::vector<std::string_view> parts =
      detail::SplitAtLines(text, pieceBytes, PiecesAtATime());
  if (pieces_.size() < parts.size()) pieces_.resize(parts.size());
  {
    // The pieces are read against the timebase correction so far; rows
    // after a correction line of this block are read again, one by one.
    const double factor = factor_;
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      threads.emplace_back([&, i] { detail::ReadPiece(parts[i], factor, pieces_[i]); });
    }
    if (!parts.empty()) detail::ReadPiece(parts[0], factor, pieces_[0]);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (const detail::Piece::Part& part : pieces_[i].parts) {
      if (!Lines(part.before)) return false;
      if (part.rows.lines > 0 && !TakeRows(part.rows, pieces_[i])) return false;
    }
  }
  return true;
}

// Rows a piece found plain are what Line makes of them one by one when the
// reader's state is the one they were read against: in a CSV log, at the
// same gate fields and the same timebase correction. Rows handed over one
// by one (onRow) are read line by line.
bool Reader::Fits(const detail::PlainRows& rows) const {
  return !options_.onRow && formKnown_ && log_.form == LogForm::Csv && factor_ == rows.factor &&
         log_.gateCode != 0 && !gateChanged_ && gateText_[0] == rows.gateCode &&
         gateText_[1] == rows.gateS && gateText_[2] == rows.resolution;
}

bool Reader::TakeRows(const detail::PlainRows& rows, const detail::Piece& piece) {
  std::string_view text = rows.text;
  for (std::size_t i = 0; i < rows.lines; ++i) {
    if (Fits(rows)) {
      Take(rows, piece, i);
      bytesRead_ += text.size();
      return true;
    }
    // Another gate or correction: this row as any other, then the rest.
    const std::size_t eol = text.find('\n');
    const std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol + 1);
    if (!Line(raw)) return false;
    bytesRead_ += raw.size() + 1;
  }
  return true;
}

// The rows from `from` on, as Line takes them: the first as any row, the
// others following on in seq and time at the first one's gate.
void Reader::Take(const detail::PlainRows& rows, const detail::Piece& piece, std::size_t from) {
  const std::size_t at = rows.first + from;
  const std::size_t end = rows.first + rows.lines;
  fileHeader_ = false;  // a row is no CSV header
  if (log_.firstTimeUtc.empty()) log_.firstTimeUtc.assign(rows.firstTime);
  log_.lastTimeUtc.assign(rows.lastTime);
  ++lineNo_;
  Follow(piece.seq[at], piece.elapsed[at]);
  AddReading(lineNo_, piece.frequency[at], piece.elapsed[at]);
  const std::size_t more = end - at - 1;
  lineNo_ += more;
  log_.rows += more;
  lastSeq_ = piece.seq[end - 1];
  lastElapsed_ = piece.elapsed[end - 1];
  lastReadingLine_ = lineNo_;
  const auto values = [&](const std::vector<double>& from) {
    return std::span<const double>(from).subspan(at + 1, more);
  };
  log_.frequency.insert(log_.frequency.end(), values(piece.frequency).begin(),
                        values(piece.frequency).end());
  log_.elapsed.insert(log_.elapsed.end(), values(piece.elapsed).begin(),
                      values(piece.elapsed).end());
}

namespace {

// The bytes from the position of `in` to its end, when it tells them; 0
// when not (a pipe, or a device whose size is no size at all).
std::size_t BytesAhead(std::istream& in) {
  std::size_t size = 0;
  const std::istream::pos_type start = in.tellg();
  if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = in.tellg();
    if (end != std::istream::pos_type(-1) && end > start)
      size = static_cast<std::size_t>(end - start);
    in.seekg(start);
  }
  in.clear();
  return size;
}

// Reads `in` into `reader` a block of pieces at a time, the next block
// read while this one is parsed: the memory is that of the readings, not of
// the text. False when it stopped at a line that failed (or `in` could not
// be read: `error`).
bool Feed(Reader& reader, std::istream& in, std::string& error,
          std::size_t pieceBytes = PieceBytes) {
  const std::size_t size = BytesAhead(in);
  const std::size_t blockBytes = pieceBytes * PiecesAtATime();
  // Each a block, after the start of a line that the block before ended within.
  std::array<std::vector<char>, 2> buffers;
  for (std::vector<char>& buffer : buffers) buffer.resize(MaxLineBytes + blockBytes);
  // The bytes `buffer` holds after reading a block behind its first `carry`.
  const auto fill = [&](std::vector<char>& buffer, std::size_t carry) {
    in.read(buffer.data() + carry, static_cast<std::streamsize>(blockBytes));
    return carry + static_cast<std::size_t>(in.gcount());
  };
  std::string_view data(buffers[0].data(), fill(buffers[0], 0));
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);  // a UTF-8 byte-order mark
  if (!reader.Head(data)) return false;
  std::size_t consumed = 0;
  std::size_t current = 0;
  while (true) {
    const bool more = static_cast<bool>(in);
    const std::size_t complete = data.rfind('\n') + 1;  // 0 without a line feed
    const std::string_view rest = data.substr(complete);
    if (rest.size() > MaxLineBytes) {
      if (reader.Block(data.substr(0, complete), pieceBytes)) {
        reader.Line(rest.substr(0, MaxLineBytes + 1));  // fails: too long; the rest is not read
      }
      return false;
    }
    std::vector<char>& next = buffers[1 - current];
    std::size_t held = 0;
    bool ok = false;
    {
      std::jthread ahead;
      if (more) {
        ahead = std::jthread([&] {
          std::memcpy(next.data(), rest.data(), rest.size());
          held = fill(next, rest.size());
        });
      }
      ok = reader.Block(data.substr(0, complete), pieceBytes);
    }
    if (!ok) return false;
    consumed += complete;
    if (size > consumed) reader.Expect(size - consumed);
    if (!more) {
      if (in.bad()) {
        error = "cannot read the input";
        return false;
      }
      return rest.empty() || reader.Line(rest, true);
    }
    current = 1 - current;
    data = std::string_view(next.data(), held);
  }
}

}  // namespace
}  // namespace detail

using detail::Reader;

LogResult ParseLog(std::string_view text, const ReadOptions& options) {
  return Reader(options).Parse(text);
}

LogResult detail::ParseLogInPieces(std::string_view text, const ReadOptions& options,
                                   std::size_t pieceBytes) {
  return Reader(options).Parse(text, pieceBytes);
}

LogResult ReadLogFiles(const std::vector<std::string>& paths, const ReadOptions& options) {
  Reader reader(options);
  for (const std::string& path : paths) {
    if (paths.size() > 1) reader.NextFile(path);
    std::ifstream in(path, std::ios::binary);
    std::string error;
    if (!in) error = "cannot open '" + path + "': " + core::ErrorText(errno);
    if (in && detail::Feed(reader, in, error)) continue;
    if (error.empty()) return reader.End();  // a line that failed says where
    LogResult result;
    result.error = paths.size() > 1 && in ? "'" + path + "': " + error : error;
    return result;
  }
  return reader.End();
}

LogResult ReadLog(std::istream& in, const ReadOptions& options) {
  return detail::ReadLogInPieces(in, options, detail::PieceBytes);
}

LogResult detail::ReadLogInPieces(std::istream& in, const ReadOptions& options,
                                  std::size_t pieceBytes) {
  Reader reader(options);
  std::string error;
  if (!detail::Feed(reader, in, error, pieceBytes) && !error.empty()) {
    LogResult result;
    result.error = error;
    return result;
  }
  return reader.End();
}

}  // namespace engine
