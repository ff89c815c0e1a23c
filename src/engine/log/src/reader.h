// Internal to the log reader: the reader of one log's lines, the state
// they leave (runs, gate, timebase correction, the file of a record) and
// the steps of a line. log_reader.cpp reads a line and its row;
// log_feed.cpp hands it a text whole, line by line or in blocks of pieces
// read on threads of their own, or a stream a block at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log_reader.h"
#include "log_pieces.h"
#include "log_row.h"

namespace engine::detail {

// A log's text is read in pieces of this many bytes, as many at once as
// there are cores (up to PiecesAtOnce), each on a thread of its own.
inline constexpr std::size_t PieceBytes = std::size_t{2} << 20;
inline constexpr unsigned PiecesAtOnce = 8;
// After this many lines the reader knows the size of a row well enough to
// reserve for the rest of the input.
inline constexpr std::size_t ReserveAfterLines = 1000;

class Reader {
 public:
  explicit Reader(const ReadOptions& options) : options_(options) {}
  // The lines of a text one after another; false once one fails. `last`:
  // the line has no line feed after it and nothing follows.
  bool Line(std::string_view raw, bool last = false);
  // Reserves for `moreBytes` of input still to come, at the bytes per row
  // so far; once, when rows have been read.
  void Expect(std::size_t moreBytes);
  // Complete lines (each with its line feed), read in pieces of about
  // `pieceBytes` on threads of their own, then taken in order; false once
  // a line fails.
  bool Block(std::string_view text, std::size_t pieceBytes);
  std::size_t Lines() const { return lineNo_; }
  // Refuses an input whose first bytes are no text; false then.
  bool Head(std::string_view head);
  // The lines that follow are the next file of a record joined from several:
  // its own CSV header is passed over, its lines are counted from 1 in
  // messages, and its first row that does not follow on from the last one
  // (seq) ends the run before it with a gap. `name` goes before each
  // message of its lines.
  void NextFile(const std::string& name);
  LogResult End();
  // `pieceBytes` 0: line by line.
  LogResult Parse(std::string_view text, std::size_t pieceBytes = PieceBytes);

 private:
  bool Fail(std::size_t line, const std::string& what) {
    result_.error = fileName_ + "line " + std::to_string(line - fileFirstLine_) + ": " + what;
    return false;
  }
  bool Check(std::size_t line, Field f, const std::string& error) {
    if (error.empty()) return true;
    return Fail(line, std::string(FieldNames[f]) + ": " + error);
  }
  bool AcceptRow(std::size_t line, const Row& row);
  bool AcceptGate(std::size_t line, const Row& row);
  bool AcceptReading(std::size_t line, const Row& row, std::int64_t seq, double elapsed);
  bool AcceptNumber(std::size_t line, std::string_view text);
  // An ok row that claims what cannot be: an error, or skipped when lenient.
  bool Reject(std::size_t line, const std::string& what);
  bool CheckOk(std::size_t line, const Row& row, double& frequency);
  void Follow(std::int64_t seq, double elapsed);
  bool Lines(std::string_view text);
  bool TakeRows(const PlainRows& rows, const Piece& piece);
  bool Fits(const PlainRows& rows) const;
  void Take(const PlainRows& rows, const Piece& piece, std::size_t from);
  bool PartialLastLine();
  // A line the run states of itself: handed to options_.onRunLine, passed over.
  bool RunLine(std::string_view line) {
    if (options_.onRunLine) options_.onRunLine(line);
    return true;
  }
  void EndRun(RunEnd why);
  void AddReading(std::size_t line, double frequency, double elapsed);
  // Hands the row over to options_.onRow.
  bool Emit(std::size_t line, const Row& row, std::int64_t seq, double elapsed, double frequency);
  bool Finish();

  ReadOptions options_;
  LogResult result_;
  Log& log_ = result_.log;
  std::vector<std::string> skippedWhy_;  // of the first SkippedNamed skipped rows
  std::size_t runStart_ = 0;
  std::size_t runFirstLine_ = 0;
  std::size_t lastReadingLine_ = 0;
  bool twoColumns_ = false;  // a plain list of times and values
  int gateCode_ = 0;         // the gate of the row being read
  double gate_ = 0;
  double resolution_ = 0;         // resolution_hz of the row being read
  double factor_ = 1;             // the timebase correction the ok rows carry (their header line)
  std::optional<double> offset_;  // the offset of that correction (none: raw readings)
  bool gateChanged_ = false;      // since the last row
  int runGateCode_ = 0;           // the gate of the run being read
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
  std::size_t fileFirstLine_ = 0;  // lines of the files before this one
  bool fileHeader_ = false;        // a CSV header may come first in this file
  bool fileStart_ = false;         // no row of this file yet
  std::string fileName_;           // "'FILE': " in messages, of a record of several
  bool reserved_ = false;
  std::vector<Piece> pieces_;  // kept from one block to the next
};

}  // namespace engine::detail
