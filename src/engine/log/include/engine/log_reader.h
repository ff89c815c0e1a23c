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
// Each ok row is checked for what it claims: a count of 0 .. 2^24 - 2 (the
// full scale 2^24 - 1 is an overflow, never a reading), and a frequency_hz
// that is count / gate_s to within half its resolution; the gate fields agree
// with the gate table.
// A last line without a line feed that stops short (fewer fields, a status
// cut off, an unterminated JSON object, a value that does not read) is what a
// recording cut short by a power loss, a full disk or a copy taken while it
// runs leaves: it is ignored with a warning. Anywhere else it is an error.
// UTF-16 and other text that is no UTF-8 or ASCII, and binary data, are
// refused saying what they are.
// Every error and warning is one line of text naming the line of the input.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reading.h"

namespace engine {

enum class LogForm { Csv, JsonLines, PlainList };
const char* LogFormName(LogForm form);  // "CSV", "JSON lines", "plain list"

// What ended a run: the row after its last reading, or the end of the input.
// Skipped: an ok row that failed its checks, read with ReadOptions::lenient.
enum class RunEnd { Timeout, Overflow, Gap, GateChange, Restart, Skipped, EndOfInput };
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
  std::size_t skipped = 0;   // ok rows that failed their checks (lenient reading only)
  // time_utc of the first and the last data row as written; empty for a plain list.
  std::string firstTimeUtc;
  std::string lastTimeUtc;
  // Index into runs of the longest run (the first of equals).
  std::size_t LongestRun() const;
};

struct LogResult {
  Log log;
  std::string error;                  // empty when the log was read
  std::vector<std::string> warnings;  // one line each: what was read past
  bool ok() const { return error.empty(); }
};

inline constexpr std::size_t MinReadings = 3;

struct ReadOptions {
  // An ok row that fails its checks is skipped and counted (Log::skipped,
  // and one warning naming the first few), and ends its run, instead of
  // failing the read.
  bool lenient = false;
  // Readings the runs at one gate must have together (the whole record at
  // that gate); 0 takes a log with any rows (a listing of its runs, say).
  std::size_t minReadings = MinReadings;
  // When set, every CSV or JSON row that passed its checks (ok or not) is
  // handed over as a reading, in input order, with the timebase offset its
  // frequency is corrected by (its run's calibration header line; none for
  // raw readings), instead of being kept: the ok readings are then not in
  // Log::frequency, and minReadings should be 0. For turning a log into
  // other forms without holding it.
  std::function<void(const Reading&, std::optional<double> timebaseOffset)> onRow = nullptr;
  // When set, every line a run of a CSV or JSON log states of itself (a '#'
  // line after the CSV header, a metadata object: its clock, host, gate), in
  // input order among the rows, as it is passed over.
  std::function<void(std::string_view line)> onRunLine = nullptr;
};
// The longest line a log may have. Longer is no log (a binary file, a device
// such as /dev/zero): the reader stops there instead of holding it all.
inline constexpr std::size_t MaxLineBytes = 64 * 1024;

// Why `path` cannot be read as a log: it is a directory or a device. Empty
// for a file, a pipe, and a path that does not exist (opening it says why).
std::string CheckLogPath(const std::string& path);

// Fails on anything it cannot read exactly, on a line longer than
// MaxLineBytes, and when the longest run has fewer than
// options.minReadings readings. ReadLog stops reading at the first line
// longer than MaxLineBytes.
LogResult ParseLog(std::string_view text, const ReadOptions& options = {});
LogResult ReadLog(std::istream& in, const ReadOptions& options = {});

// Several files of one module's record read as one log, in the order
// given: each file's CSV header is passed over, a file whose first row does
// not follow on from the file before (seq) begins after a gap (or a restart,
// for a later run), and every message names its file (with more than one).
// The files must be of one form.
LogResult ReadLogFiles(const std::vector<std::string>& paths, const ReadOptions& options = {});

// The files of a record given as files and folders (a folder stands for its
// regular files whose names do not begin with '.'), in time order: by the
// UTC time of each one's first row, files without one after the others by
// name. Empty, with `error` ("PATH: why"), when a path is not there or a
// folder holds no files.
std::vector<std::string> RecordFiles(const std::vector<std::string>& paths, std::string& error);

// What the first bytes of an input say it is when it is no UTF-8 or ASCII
// text (UTF-16, UTF-32, binary data), as the one line of an error; empty
// for text.
std::string NotText(std::string_view head);

}  // namespace engine
