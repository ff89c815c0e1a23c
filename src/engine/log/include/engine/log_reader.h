// Reads the logs that `tarvo-freq measure` writes, and plain lists of
// frequencies, from a stream. Plain C++, no Qt.
//
// Three forms, told apart by the content:
//   CSV         the header "seq,time_utc,elapsed_s,gate_code,gate_s,count,
//               frequency_hz,resolution_hz,status", then one row per reading
//               (a log written with --append simply goes on with more rows)
//   JSON lines  one flat object per line with the same keys
//   plain list  one value per line, or a time (s) and a value apart by blanks
//               or a comma, times increasing; blank lines and '#' comment
//               lines skipped
// Rows with status "timeout", "overflow" (a full-scale count: no reading) or
// "gap", a change of gate (Auto switching gates, or a run appended at another
// gate), and a restart of the elapsed time or of seq (an appended run) end a
// run; the ok readings between them form runs, each at one gate.
// Every error is one line of text naming the line of the input.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogForm { Csv, JsonLines, PlainList };
const char* LogFormName(LogForm form);  // "CSV", "JSON lines", "plain list"

// What ended a run: the row after its last reading, or the end of the input.
enum class RunEnd { Timeout, Overflow, Gap, GateChange, Restart, EndOfInput };
const char* RunEndName(RunEnd end);  // "timeout", "overflow", "gap", "gate change", ...

struct Run {
  std::size_t begin = 0;  // readings [begin, end)
  std::size_t end = 0;
  std::size_t firstLine = 0;  // input lines of its first and last reading
  std::size_t lastLine = 0;
  int gateCode = 0;  // the gate of all its readings; 0 for a plain list
  double gateSeconds = 0;
  double resolutionHz = 0;  // as the log gives it; 0 for a plain list
  RunEnd endedBy = RunEnd::EndOfInput;
  std::size_t size() const { return end - begin; }
};

struct Log {
  LogForm form = LogForm::PlainList;
  std::vector<double> frequency;  // the ok readings, in input order
  std::vector<double> elapsed;    // their elapsed seconds (a plain list's times); may be empty
  double gateSeconds = 0;         // of the first row; 0 for a plain list
  int gateCode = 0;
  std::vector<Run> runs;
  std::size_t rows = 0;  // data rows (or numbers) read
  std::size_t timeouts = 0;
  std::size_t overflows = 0;
  std::size_t gaps = 0;
  std::size_t gateChanges = 0;
  std::size_t restarts = 0;  // runs begun by a restart of elapsed_s or seq
  // Index into runs of the longest run (the first of equals).
  std::size_t LongestRun() const;
};

struct LogResult {
  Log log;
  std::string error;  // empty when the log was read
  bool ok() const { return error.empty(); }
};

inline constexpr std::size_t MinReadings = 3;
// The longest line a log may have. Longer is no log (a binary file, a device
// such as /dev/zero): the reader stops there instead of holding it all.
inline constexpr std::size_t MaxLineBytes = 64 * 1024;

// Why `path` cannot be read as a log: it is a directory or a device. Empty
// for a file, a pipe, and a path that does not exist (opening it says why).
std::string CheckLogPath(const std::string& path);

// Fails on anything it cannot read exactly, on a line longer than
// MaxLineBytes, and when the longest run has fewer than MinReadings readings.
// ReadLog stops reading at the first line longer than MaxLineBytes.
LogResult ParseLog(std::string_view text);
LogResult ReadLog(std::istream& in);

}  // namespace engine
