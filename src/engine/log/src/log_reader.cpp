#include "engine/log_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/large_pages.h"
#include "engine/reading.h"
#include "log_row.h"
#include "measure/exchange_core.h"

namespace engine {

namespace {

using detail::Field;
using detail::IsTimeAndValue;
using detail::Quoted;
using detail::ReadInteger;
using detail::ReadNumber;
using detail::Row;
using detail::SplitColumns;
using detail::Trim;

// The header tarvo-freq measure writes.
constexpr std::string_view CsvHeader = engine::CsvHeader();

class Reader {
 public:
  // The lines of a text one after another; false once one fails.
  bool Line(std::string_view raw);
  // Reserves for `moreBytes` of input still to come, at the bytes per row so far.
  void Expect(std::size_t moreBytes);
  std::size_t Lines() const { return lineNo_; }
  void Counted(std::size_t bytes) { bytesRead_ += bytes; }
  LogResult End();
  LogResult Parse(std::string_view text);

 private:
  bool Fail(std::size_t line, const std::string& what) {
    result_.error = "line " + std::to_string(line) + ": " + what;
    return false;
  }
  bool Check(std::size_t line, Field f, const std::string& error) {
    if (error.empty()) return true;
    return Fail(line, std::string(detail::FieldNames[f]) + ": " + error);
  }
  bool AcceptRow(std::size_t line, const Row& row);
  bool AcceptGate(std::size_t line, const Row& row);
  bool AcceptReading(std::size_t line, const Row& row, std::int64_t seq, double elapsed);
  bool AcceptNumber(std::size_t line, std::string_view text);
  void EndRun(RunEnd why);
  void AddReading(std::size_t line, double frequency, double elapsed);
  bool Finish();

  LogResult result_;
  Log& log_ = result_.log;
  std::size_t runStart_ = 0;
  std::size_t runFirstLine_ = 0;
  std::size_t lastReadingLine_ = 0;
  bool twoColumns_ = false;  // a plain list of times and values
  int gateCode_ = 0;         // the gate of the row being read
  double gate_ = 0;
  double resolution_ = 0;     // resolution_hz of the row being read
  bool gateChanged_ = false;  // since the last row
  int runGateCode_ = 0;       // the gate of the run being read
  double runGate_ = 0;
  double runResolution_ = 0;
  bool haveRow_ = false;
  std::int64_t lastSeq_ = 0;
  double lastElapsed_ = 0;
  std::array<std::string, 3> gateText_;  // gate_code, gate_s, resolution_hz last checked
  Row row_;
  std::size_t lineNo_ = 0;
  std::size_t bytesRead_ = 0;
  bool formKnown_ = false;
};

// After this many lines the reader knows the size of a row well enough to
// reserve for the rest of the input.
constexpr std::size_t ReserveAfterLines = 1000;

void Reader::EndRun(RunEnd why) {
  if (log_.frequency.size() > runStart_) {
    log_.runs.push_back({runStart_, log_.frequency.size(), runFirstLine_, lastReadingLine_,
                         runGateCode_, runGate_, runResolution_, why});
  }
  runStart_ = log_.frequency.size();
}

void Reader::AddReading(std::size_t line, double frequency, double elapsed) {
  if (log_.frequency.size() == runStart_) {
    runFirstLine_ = line;
    runGateCode_ = gateCode_;
    runGate_ = gate_;
    runResolution_ = resolution_;
  }
  lastReadingLine_ = line;
  log_.frequency.push_back(frequency);
  if (log_.form != LogForm::PlainList) log_.elapsed.push_back(elapsed);
}

bool Reader::AcceptNumber(std::size_t line, std::string_view text) {
  const std::vector<std::string_view> fields = SplitColumns(text);
  if (fields.size() > 2 || (log_.rows > 0 && (fields.size() == 2) != twoColumns_)) {
    return Fail(line, twoColumns_ ? "expected a time and a value: " + Quoted(text)
                                  : "expected one value, or a time and a value: " + Quoted(text));
  }
  twoColumns_ = fields.size() == 2;
  double time = 0;
  double value = 0;
  if (twoColumns_) {
    if (const std::string error = ReadNumber(fields[0], time); !error.empty()) {
      return Fail(line, "time: " + error);
    }
    if (log_.rows > 0 && !(time > log_.elapsed.back())) {
      return Fail(line, "time: does not increase: " + Quoted(fields[0]));
    }
  }
  if (const std::string error = ReadNumber(fields.back(), value); !error.empty()) {
    return Fail(line, error);
  }
  ++log_.rows;
  AddReading(line, value, time);
  if (twoColumns_) log_.elapsed.push_back(time);
  return true;
}

bool Reader::AcceptRow(std::size_t line, const Row& row) {
  std::int64_t seq = 0;
  if (!Check(line, detail::Seq, ReadInteger(row[detail::Seq], seq))) return false;
  if (seq < 1) return Fail(line, "seq: must be 1 or more, not " + Quoted(row[detail::Seq]));
  if (row[detail::TimeUtc].empty()) return Fail(line, "time_utc: empty");
  double elapsed = 0;
  if (!Check(line, detail::Elapsed, ReadNumber(row[detail::Elapsed], elapsed))) return false;
  if (elapsed < 0) return Fail(line, "elapsed_s: negative: " + Quoted(row[detail::Elapsed]));

  // The gate fields repeat on every row of a log: checked once per text.
  const bool sameGate = log_.gateCode != 0 && row[detail::GateCode] == gateText_[0] &&
                        row[detail::GateS] == gateText_[1] &&
                        row[detail::Resolution] == gateText_[2];
  if (!sameGate && !AcceptGate(line, row)) return false;
  return AcceptReading(line, row, seq, elapsed);
}

bool Reader::AcceptGate(std::size_t line, const Row& row) {
  std::int64_t code = 0;
  if (!Check(line, detail::GateCode, ReadInteger(row[detail::GateCode], code))) return false;
  if (code < INT32_MIN || code > INT32_MAX || !engine::FixedGate(static_cast<int>(code))) {
    return Fail(line, "gate_code: not one of " + std::to_string(Freq_Cnt::Gates.front().code) +
                          " .. " + std::to_string(Freq_Cnt::Gates.back().code) + ": " +
                          Quoted(row[detail::GateCode]));
  }
  const double gate = engine::GateMillis(static_cast<int>(code)) / 1000.0;
  double gateS = 0;
  if (!Check(line, detail::GateS, ReadNumber(row[detail::GateS], gateS))) return false;
  if (gateS != gate) {
    return Fail(line, "gate_s " + Quoted(row[detail::GateS]) + " does not match gate_code " +
                          std::to_string(code));
  }
  double resolution = 0;
  if (!Check(line, detail::Resolution, ReadNumber(row[detail::Resolution], resolution))) {
    return false;
  }
  if (std::abs(resolution * gate - 1.0) > 1e-9) {
    return Fail(line, "resolution_hz " + Quoted(row[detail::Resolution]) + " is not 1 / gate_s");
  }
  gateText_ = {std::string(row[detail::GateCode]), std::string(row[detail::GateS]),
               std::string(row[detail::Resolution])};
  if (log_.gateCode == 0) {
    log_.gateCode = static_cast<int>(code);
    log_.gateSeconds = gate;
  } else if (gateCode_ != code) {
    gateChanged_ = true;  // the run ends before this row (after the row's other checks)
  }
  gateCode_ = static_cast<int>(code);
  gate_ = gate;
  resolution_ = resolution;
  return true;
}

bool Reader::AcceptReading(std::size_t line, const Row& row, std::int64_t seq, double elapsed) {
  const std::string_view status = row[detail::Status];
  const bool ok = status == "ok";
  const bool overflow = status == "overflow";
  if (!ok && !overflow && status != "timeout" && status != "gap") {
    return Fail(line, "status: not ok, timeout, overflow or gap: " + Quoted(status));
  }
  // An overflow row may carry the full-scale count; it is no reading either way.
  if (!ok && !overflow && (!row[detail::Count].empty() || !row[detail::Frequency].empty())) {
    return Fail(line, "status " + std::string(status) + " must leave count and frequency_hz empty");
  }

  // A restart of the monotonic clock or of seq: the rows of a later run
  // appended to the same file.
  if (haveRow_ && (elapsed < lastElapsed_ || seq <= lastSeq_)) {
    EndRun(RunEnd::Restart);
    ++log_.restarts;
  }
  if (gateChanged_) {
    EndRun(RunEnd::GateChange);
    ++log_.gateChanges;
    gateChanged_ = false;
  }
  haveRow_ = true;
  lastSeq_ = seq;
  lastElapsed_ = elapsed;
  ++log_.rows;
  if (!ok) {
    if (status == "gap") {
      ++log_.gaps;
      EndRun(RunEnd::Gap);
    } else if (overflow) {
      ++log_.overflows;
      EndRun(RunEnd::Overflow);
    } else {
      ++log_.timeouts;
      EndRun(RunEnd::Timeout);
    }
    return true;
  }

  if (row[detail::Count].empty() || row[detail::Frequency].empty()) {
    return Fail(line, "status ok needs count and frequency_hz");
  }
  std::int64_t count = 0;
  if (!Check(line, detail::Count, ReadInteger(row[detail::Count], count))) return false;
  if (count < 0) return Fail(line, "count: negative: " + Quoted(row[detail::Count]));
  double frequency = 0;
  if (!Check(line, detail::Frequency, ReadNumber(row[detail::Frequency], frequency))) return false;
  if (frequency < 0) return Fail(line, "frequency_hz: negative: " + Quoted(row[detail::Frequency]));
  AddReading(line, frequency, elapsed);
  return true;
}

bool Reader::Finish() {
  EndRun(RunEnd::EndOfInput);
  if (log_.frequency.size() < MinReadings) {
    const std::size_t n = log_.frequency.size();
    const char* what = log_.form == LogForm::PlainList ? (n == 1 ? " frequency" : " frequencies")
                                                       : (n == 1 ? " ok reading" : " ok readings");
    result_.error = "only " + std::to_string(n) + what + "; at least " +
                    std::to_string(MinReadings) + " are needed";
    return false;
  }
  const Run& longest = log_.runs[log_.LongestRun()];
  if (longest.size() < MinReadings) {
    result_.error =
        "the longest run (runs end at a timeout, overflow, gap, gate change or "
        "restart) has only " +
        std::to_string(longest.size()) + " readings (lines " + std::to_string(longest.firstLine) +
        "-" + std::to_string(longest.lastLine) + "); at least " + std::to_string(MinReadings) +
        " are needed";
    return false;
  }
  return true;
}

bool Reader::Line(std::string_view raw) {
  ++lineNo_;
  if (raw.size() > MaxLineBytes) {
    return Fail(lineNo_, "longer than " + std::to_string(MaxLineBytes) +
                             " bytes: not a log of readings or a list of numbers");
  }
  const std::string_view line = Trim(raw);
  if (line.empty()) return true;
  if (!formKnown_) {
    formKnown_ = true;
    if (line.front() == '{') {
      log_.form = LogForm::JsonLines;
    } else if (line.front() != '#' &&
               (line.find(',') != std::string_view::npos || line.substr(0, 3) == "seq") &&
               !IsTimeAndValue(line)) {
      log_.form = LogForm::Csv;
      if (line != CsvHeader) {
        return Fail(lineNo_, "bad header " + Quoted(line) + "; a CSV log starts with " +
                                 std::string(CsvHeader));
      }
      return true;
    } else {
      log_.form = LogForm::PlainList;
    }
  }
  switch (log_.form) {
    case LogForm::PlainList:
      return line.front() == '#' || AcceptNumber(lineNo_, line);
    case LogForm::Csv: {
      const std::size_t n = detail::SplitCsv(line, row_);
      if (n != detail::FieldCount) {
        return Fail(lineNo_, "expected 9 fields, found " + std::to_string(n));
      }
      return AcceptRow(lineNo_, row_);
    }
    case LogForm::JsonLines:
      if (const std::string error = detail::ParseJsonRow(line, row_); !error.empty()) {
        return Fail(lineNo_, error);
      }
      return AcceptRow(lineNo_, row_);
  }
  return true;
}

void Reader::Expect(std::size_t moreBytes) {
  if (lineNo_ == 0 || log_.rows == 0) return;
  // From the bytes a row took so far, with room to spare: memory reserved
  // but never written costs no resident memory, a vector that doubles near
  // the end costs half its size again.
  const std::size_t rows = moreBytes / std::max<std::size_t>(bytesRead_ / log_.rows, 1) * 5 / 4;
  log_.frequency.reserve(log_.frequency.size() + rows + 1);
  core::PreferLargePages(log_.frequency.data(), log_.frequency.capacity() * sizeof(double));
  if (log_.form != LogForm::PlainList || !log_.elapsed.empty()) {
    log_.elapsed.reserve(log_.elapsed.size() + rows + 1);
    core::PreferLargePages(log_.elapsed.data(), log_.elapsed.capacity() * sizeof(double));
  }
}

LogResult Reader::End() {
  if (!result_.ok()) return std::move(result_);
  if (!formKnown_) {
    result_.error = "empty input";
  } else if (log_.rows == 0) {
    result_.error = log_.form == LogForm::Csv ? "no readings after the header" : "no readings";
  } else {
    Finish();
  }
  return std::move(result_);
}

LogResult Reader::Parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    const std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!Line(raw)) break;
    bytesRead_ += raw.size() + 1;
    if (lineNo_ == ReserveAfterLines) Expect(text.size());
  }
  return End();
}

}  // namespace

namespace detail {

std::string Quoted(std::string_view text) {
  constexpr std::size_t Max = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < Max; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  if (text.size() > Max) out += "...";
  return out + "'";
}

}  // namespace detail

const char* LogFormName(LogForm form) {
  switch (form) {
    case LogForm::Csv:
      return "CSV";
    case LogForm::JsonLines:
      return "JSON lines";
    case LogForm::PlainList:
      return "plain list";
  }
  return "?";
}

const char* RunEndName(RunEnd end) {
  switch (end) {
    case RunEnd::Timeout:
      return "timeout";
    case RunEnd::Overflow:
      return "overflow";
    case RunEnd::Gap:
      return "gap";
    case RunEnd::GateChange:
      return "gate change";
    case RunEnd::Restart:
      return "restart";
    case RunEnd::EndOfInput:
      return "end of input";
  }
  return "?";
}

std::size_t Log::LongestRun() const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].size() > runs[best].size()) best = i;
  }
  return best;
}

LogResult ParseLog(std::string_view text) {
  return Reader().Parse(text);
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

}  // namespace

// Read a chunk at a time and parsed line by line: the memory is that of the
// readings, not of the text.
LogResult ReadLog(std::istream& in) {
  const std::size_t size = BytesAhead(in);
  Reader reader;
  std::vector<char> chunk(std::size_t{1} << 20);
  std::string carry;  // the start of a line that the chunk before ended within
  std::size_t consumed = 0;
  bool first = true;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::string_view data(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (first && data.substr(0, 3) == "\xEF\xBB\xBF")
      data.remove_prefix(3);  // a UTF-8 byte-order mark
    first = false;
    while (!data.empty()) {
      const std::size_t eol = data.find('\n');
      if (eol == std::string_view::npos) {
        carry.append(data.substr(0, MaxLineBytes + 1 - std::min(carry.size(), MaxLineBytes)));
        if (carry.size() > MaxLineBytes) {
          reader.Line(carry);  // fails: too long; the rest is not read
          return reader.End();
        }
        break;
      }
      std::string_view line = data.substr(0, eol);
      if (!carry.empty()) line = carry.append(line);
      const bool ok = reader.Line(line);
      consumed += line.size() + 1;
      reader.Counted(line.size() + 1);
      carry.clear();
      data.remove_prefix(eol + 1);
      if (!ok) return reader.End();
      if (reader.Lines() == ReserveAfterLines && size > consumed) reader.Expect(size - consumed);
    }
  }
  if (in.bad()) {
    LogResult result;
    result.error = "cannot read the input";
    return result;
  }
  if (!carry.empty()) reader.Line(carry);
  return reader.End();
}

std::string CheckLogPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  switch (status.type()) {
    case std::filesystem::file_type::directory:
      return "is a directory, not a log";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return "is a device, not a log";
    default:
      return {};
  }
}

}  // namespace engine
