// A log's lines one by one: the form its first line shows, then each row
// read and checked, the runs it ends and the readings it adds; the end of
// the input, and what the record holds against what the caller needs.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/large_pages.h"
#include "engine/calibration.h"
#include "engine/reading.h"
#include "numeric/text.h"
#include "reader.h"

namespace engine::detail {

namespace {

// The header tarvo-freq measure writes.
constexpr std::string_view CsvHeader = engine::CsvHeader();
// How an object of a run's metadata begins in JSON lines.
constexpr std::string_view kJsonMetadata = "{\"metadata\":";

// The first few rows a lenient read skipped are named in its warning.
constexpr std::size_t SkippedNamed = 3;

std::string Readings(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

}  // namespace

void Reader::NextFile(const std::string& name) {
  fileFirstLine_ = lineNo_;
  fileHeader_ = true;
  fileStart_ = lineNo_ > 0;
  fileName_ = "'" + name + "': ";
}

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
  if (options_.onRow) return;
  log_.frequency.push_back(frequency);
  if (log_.form != LogForm::PlainList) log_.elapsed.push_back(elapsed);
}

bool Reader::Emit(std::size_t line, const Row& row, std::int64_t seq, double elapsed,
                  double frequency) {
  if (!options_.onRow) return true;
  Reading r;
  r.sequence = static_cast<uint64_t>(seq);
  const auto utc = ParseUtc(row[detail::TimeUtc]);
  if (!utc) return Fail(line, "time_utc: not a UTC time: " + Quoted(row[detail::TimeUtc]));
  r.utcMicros = *utc;
  r.elapsedSeconds = elapsed;
  r.gateCode = gateCode_;
  r.gateSeconds = gate_;
  r.resolutionHz = resolution_;
  const std::string_view status = row[detail::Status];
  r.status = status == "ok"         ? ReadingStatus::Ok
             : status == "overflow" ? ReadingStatus::Overflow
             : status == "timeout"  ? ReadingStatus::Timeout
                                    : ReadingStatus::Gap;
  std::int64_t count = 0;
  if (!row[detail::Count].empty() && ReadInteger(row[detail::Count], count).empty())
    r.count = static_cast<uint32_t>(count);
  r.frequencyHz = frequency;
  options_.onRow(r, offset_);
  return true;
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
  if (log_.firstTimeUtc.empty()) log_.firstTimeUtc.assign(row[detail::TimeUtc]);
  log_.lastTimeUtc.assign(row[detail::TimeUtc]);  // reuses its buffer: no allocation per row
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
  detail::GateOfRow read;
  if (const std::string error = detail::ReadGate(row, read); !error.empty()) {
    return Fail(line, error);
  }
  const int code = read.code;
  const double gate = read.seconds;
  const double resolution = read.resolution;
  gateText_ = {std::string(row[detail::GateCode]), std::string(row[detail::GateS]),
               std::string(row[detail::Resolution])};
  if (log_.gateCode == 0) {
    log_.gateCode = code;
    log_.gateSeconds = gate;
  } else if (gateCode_ != code) {
    gateChanged_ = true;  // the run ends before this row (after the row's other checks)
  }
  gateCode_ = code;
  gate_ = gate;
  resolution_ = resolution;
  return true;
}

// The state a row of `seq` and `elapsed` leaves, ending the run before it
// where it does not follow on (a restart, a file missing, another gate).
void Reader::Follow(std::int64_t seq, double elapsed) {
  // A restart of the monotonic clock or of seq: the rows of a later run
  // appended to the same file.
  if (haveRow_ && (elapsed < lastElapsed_ || seq <= lastSeq_)) {
    EndRun(RunEnd::Restart);
    ++log_.restarts;
  } else if (fileStart_ && haveRow_ && seq != lastSeq_ + 1) {
    // A file of the record is missing: its readings are a gap.
    EndRun(RunEnd::Gap);
    ++log_.gaps;
  }
  fileStart_ = false;
  if (gateChanged_) {
    EndRun(RunEnd::GateChange);
    ++log_.gateChanges;
    gateChanged_ = false;
  }
  haveRow_ = true;
  lastSeq_ = seq;
  lastElapsed_ = elapsed;
  ++log_.rows;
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

  Follow(seq, elapsed);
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
    return Emit(line, row, seq, elapsed, 0);
  }

  double frequency = 0;
  if (!CheckOk(line, row, frequency)) return result_.ok();
  AddReading(line, frequency, elapsed);
  return Emit(line, row, seq, elapsed, frequency);
}

bool Reader::Reject(std::size_t line, const std::string& what) {
  if (!options_.lenient) return Fail(line, what);
  ++log_.skipped;
  EndRun(RunEnd::Skipped);
  if (skippedWhy_.size() < SkippedNamed)
    skippedWhy_.push_back(fileName_ + "line " + std::to_string(line - fileFirstLine_) + ": " +
                          what);
  return false;
}

// True for an ok row whose count and frequency are a reading of its gate.
bool Reader::CheckOk(std::size_t line, const Row& row, double& frequency) {
  const std::string problem =
      detail::OkProblem(row, {gateCode_, gate_, resolution_}, factor_, frequency);
  return problem.empty() || Reject(line, problem);
}

bool Reader::Finish() {
  EndRun(RunEnd::EndOfInput);
  if (log_.skipped > 0) {
    std::string warning =
        Readings(log_.skipped, " ok row that failed its checks skipped, ending its run: ",
                 " ok rows that failed their checks skipped, each ending its run: ");
    for (std::size_t i = 0; i < skippedWhy_.size(); ++i)
      warning += (i ? "; " : "") + skippedWhy_[i];
    if (log_.skipped > skippedWhy_.size()) warning += "; ...";
    result_.warnings.push_back(warning);
  }
  const std::size_t need = options_.minReadings;
  if (log_.frequency.size() < need) {
    const std::size_t n = log_.frequency.size();
    result_.error = "only " +
                    (log_.form == LogForm::PlainList ? Readings(n, " frequency", " frequencies")
                                                     : Readings(n, " ok reading", " ok readings")) +
                    "; at least " + std::to_string(need) + " are needed";
    return false;
  }
  if (need == 0) return true;
  // Enough readings at one gate: the runs at a gate are analysed as one
  // record, the readings between them missing.
  std::vector<std::pair<double, std::size_t>> atGate;  // few: one per gate
  for (const Run& run : log_.runs) {
    auto at = std::find_if(atGate.begin(), atGate.end(),
                           [&run](const auto& g) { return g.first == run.gateSeconds; });
    if (at == atGate.end()) at = atGate.insert(atGate.end(), {run.gateSeconds, 0});
    at->second += run.size();
  }
  const auto [mostGate, most] =
      *std::max_element(atGate.begin(), atGate.end(),
                        [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most < need) {
    result_.error = "the most readings at one gate (runs end at a gate change) are " +
                    std::to_string(most) + ", at gate " + numeric::ShortestFixed(mostGate) +
                    " s; at least " + std::to_string(need) + " are needed";
    return false;
  }
  return true;
}

bool Reader::PartialLastLine() {
  result_.error.clear();
  result_.warnings.push_back(fileName_ + "line " + std::to_string(lineNo_ - fileFirstLine_) +
                             ": partial last line ignored (the recording was cut short?)");
  return true;
}

bool Reader::Line(std::string_view raw, bool last) {
  ++lineNo_;
  if (raw.size() > MaxLineBytes) {
    return Fail(lineNo_, "longer than " + std::to_string(MaxLineBytes) +
                             " bytes: not a log of readings or a list of numbers");
  }
  const std::string_view line = Trim(raw);
  if (line.empty()) return true;
  if (fileHeader_ && formKnown_) {
    fileHeader_ = false;
    if (log_.form == LogForm::Csv && line == CsvHeader) return true;
  }
  // A run's calibration line: the correction its frequencies carry.
  if (const auto offset = engine::LogHeaderOffset(line)) {
    offset_ = *offset;
    factor_ = 1 + offset_.value_or(0);
    return true;
  }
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
      // A value cut short may still read; one that no longer does is taken
      // for the cut.
      if (line.front() == '#' || AcceptNumber(lineNo_, line)) return true;
      return last ? PartialLastLine() : false;
    case LogForm::Csv: {
      if (line.front() == '#') return RunLine(line);  // a header line of the run (its clock, say)
      const std::size_t n = detail::SplitCsv(line, row_);
      // Cut short, a line loses its last fields, or the end of its status.
      if (last && (n < detail::FieldCount ||
                   (n == detail::FieldCount && detail::IsCutStatus(row_[detail::Status])))) {
        return PartialLastLine();
      }
      if (n != detail::FieldCount) {
        return Fail(lineNo_, "expected 9 fields, found " + std::to_string(n));
      }
      return AcceptRow(lineNo_, row_);
    }
    case LogForm::JsonLines:
      if (line.starts_with(kJsonMetadata)) return RunLine(line);  // the run's, not a reading
      if (const std::string error = detail::ParseJsonRow(line, row_); !error.empty()) {
        return last && line.back() != '}' ? PartialLastLine() : Fail(lineNo_, error);
      }
      return AcceptRow(lineNo_, row_);
  }
  return true;
}

void Reader::Expect(std::size_t moreBytes) {
  if (reserved_ || lineNo_ == 0 || log_.rows == 0) return;
  reserved_ = true;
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

bool Reader::Head(std::string_view head) {
  result_.error = NotText(head);
  return result_.ok();
}
}  // namespace engine::detail
