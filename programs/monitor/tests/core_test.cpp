// The monitor's window-free parts: the reading's texts, a log as readings,
// the configuration file's place, the command line and recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/calibration.h"
#include "engine/log_reader.h"
#include "engine/log_readings.h"
#include "monitor_app/configuration_file.h"
#include "monitor_app/options.h"
#include "monitor_app/reading_text.h"
#include "monitor_app/recording.h"
#include "monitor_app/statistics_text.h"
#include "numeric/parse.h"

namespace monitor_app {
namespace {

using engine::ReadingStatus;
const std::string kThin = "\u2009";

// A folder of its own for each test (they run side by side).
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path() / "monitor_app_XXXXXX";
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST(ReadingText, FrequencyKeepsEveryDigitOfItsResolution) {
  struct Case {
    double hz, resolution;
    std::string text;
  } cases[] = {
      {12345678, 1, "12" + kThin + "345" + kThin + "678"},
      {12345678, 1000, "12" + kThin + "345" + kThin + "678"},  // 1 ms gate: still whole Hz
      {123456789012, 1, "123" + kThin + "456" + kThin + "789" + kThin + "012"},
      {999, 2, "999"},
      {1000, 1, "1" + kThin + "000"},
      {1234.25, 0.01, "1" + kThin + "234.25"},
      {-1234, 1, "-1" + kThin + "234"},
      {0, 1, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FrequencyDigits(c.hz, c.resolution), c.text) << c.hz;
}

TEST(ReadingText, OffsetFromNominalInHzAndPpmOrPpb) {
  // The relative offset has the digits the resolution gives it, no more.
  EXPECT_EQ(OffsetText(10000012, 10e6, 1), "+12 Hz  +1.2 ppm");
  EXPECT_EQ(OffsetText(9998000, 10e6, 1), "-2" + kThin + "000 Hz  -200.0 ppm");
  EXPECT_EQ(OffsetText(100000001, 100e6, 1), "+1 Hz  +10 ppb");
  EXPECT_EQ(OffsetText(10e6, 10e6, 1), "+0 Hz  +0 ppb");
  EXPECT_EQ(OffsetText(12345679, 12345678, 1), "+1 Hz  +81 ppb");  // one count: 81 ppb
  EXPECT_EQ(OffsetText(12344000, 12345000, 1000), "-1" + kThin + "000 Hz  -81 ppm");
  EXPECT_EQ(OffsetText(10000000.5, 10e6, 0.001), "+0.500 Hz  +50.0 ppb");
  EXPECT_EQ(OffsetText(10000000.5, 10e6, 1e-6), "+0.500000 Hz  +50.000 ppb");  // three at most
  EXPECT_EQ(OffsetText(12345678, 0, 1), "");                                   // no nominal set
}

// The nominal field shows what it took in a form it reads back unchanged.
TEST(ReadingText, NominalTextReadsBackAsTheSameNumber) {
  EXPECT_EQ(NominalText(12345678.5), "12" + kThin + "345" + kThin + "678.5 Hz");
  EXPECT_EQ(NominalText(0), "");
  for (const double hz : {10e6, 12345678.0, 12345678.9, 0.25, 1e10 + 0.001, 999.999}) {
    const numeric::ParsedFrequency back = numeric::ParseFrequency(NominalText(hz));
    EXPECT_TRUE(back.ok()) << NominalText(hz) << ": " << back.problem;
    EXPECT_EQ(back.hz, hz) << NominalText(hz);
  }
}

// A reply is overdue past its gate (for Auto the climb to the gate it last
// took) and the reply window.
TEST(ReadingText, ReplyIsOverduePastItsGateAndTheReplyWindow) {
  const struct {
    engine::Gate gate;
    double lastGate, waited;
    bool overdue;
  } cases[] = {
      {engine::Gate::Ms100, 0.1, 0.19, false},  {engine::Gate::Ms100, 0.1, 0.21, true},
      {engine::Gate::S1, 0, 1.09, false},       {engine::Gate::S1, 0.001, 1.11, true},
      {engine::Gate::Ms1, 0.001, 0.102, true},  {engine::Gate::Auto, 0.001, 0.102, true},
      {engine::Gate::Auto, 0.01, 0.105, false},  // 1 ms and 10 ms climbed
      {engine::Gate::Auto, 0, 1.70, false},      // the whole climb: 1.611 s
      {engine::Gate::Auto, 0, 1.72, true},
  };
  for (const auto& c : cases) {
    const auto overdue = OverdueSeconds(c.waited, DueSeconds(c.gate, c.lastGate));
    EXPECT_EQ(overdue.has_value(), c.overdue) << engine::GateName(c.gate) << " " << c.waited;
  }
  EXPECT_EQ(WaitingText(2.06), "waiting for reply (2.1 s)");
}

// A column of the statistics: the readings at one gate with their counts,
// rate and dead time, or a time window's without them.
TEST(StatisticsText, CellsOfAGateBlockAndOfAWindow) {
  monitor::GateBlock block;
  block.gateSeconds = 0.001;
  block.stats = {3000, 12345123.4567, 814.33, 12344000, 12346000, 2000, 11.7};
  block.readings = 3005;
  block.timeouts = 4;
  block.gaps = 1;
  block.gatedSeconds = 3.005;
  block.runSeconds = 3.606;
  const std::vector<std::string> rows = StatisticsRows();
  const std::vector<std::string> cells = StatisticsCells(block.stats, 1000, 12345000, &block);
  ASSERT_EQ(cells.size(), rows.size());
  const auto cell = [&](const std::vector<std::string>& of, const std::string& row) {
    return of[static_cast<std::size_t>(std::find(rows.begin(), rows.end(), row) - rows.begin())];
  };
  EXPECT_EQ(cell(cells, "Count"), "3000");
  // At 1 ms one count is 1000 Hz: the mean to the Hz, its offset to 0.01 ppm.
  EXPECT_EQ(cell(cells, "Mean"), "12" + kThin + "345" + kThin + "123 Hz");
  EXPECT_EQ(cell(cells, "Mean offset"), "+123 Hz  +10.00 ppm");
  EXPECT_EQ(cell(cells, "\u03c3"), "814.3 Hz");
  EXPECT_EQ(cell(cells, "Time-outs"), "4");
  EXPECT_EQ(cell(cells, "Gaps"), "1");
  EXPECT_EQ(cell(cells, "Readings/s"), "833.3");
  EXPECT_EQ(cell(cells, "Dead time"), "16.7 %");
  // A window has no counts of its own, and without a nominal no offset.
  const std::vector<std::string> window = StatisticsCells(block.stats, 1000, 0, nullptr);
  for (const char* row : {"Mean offset", "Time-outs", "Readings/s", "Dead time"}) {
    EXPECT_EQ(cell(window, row), "\u2014") << row;
  }
  EXPECT_EQ(cell(StatisticsCells({}, 1000, 10e6, &block), "Mean"), "\u2014");
  EXPECT_EQ(GateBlockTitle(block, false), "1 ms gate");
  EXPECT_EQ(GateBlockTitle(block, true), "Auto: 1 ms");
  const std::vector<std::string> line = GateBlockCells(block, true);
  ASSERT_EQ(line.size(), GateBlockColumns().size());
  EXPECT_EQ(line[1], "\u2014");  // no clock time read
  EXPECT_EQ(line[2], "3000");
}

// The window runs in the user's locale (Qt sets it from the environment): a
// comma locale must not turn the point into a comma, which also broke the
// grouping of the digits. The test sets the process's locale on purpose, with
// no other thread running.
// NOLINTBEGIN(concurrency-mt-unsafe)
TEST(ReadingText, CommaDecimalLocaleDoesNotChangeTheTexts) {
#ifdef MONITOR_TEST_LOCPATH
  setenv("LOCPATH", MONITOR_TEST_LOCPATH, 1);
#endif
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
    chosen = std::setlocale(LC_ALL, name);
    if (chosen != nullptr) break;
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a comma decimal separator available";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  const std::string digits = FrequencyDigits(1234567.25, 0.01);
  const std::string offset = OffsetText(10000000.5, 10e6, 0.1);
  const std::string small = HzText(0.0123);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(digits, "1" + kThin + "234" + kThin + "567.25");
  EXPECT_EQ(offset, "+0.5 Hz  +50 ppb");
  EXPECT_EQ(small, "12.3 mHz");
}
// NOLINTEND(concurrency-mt-unsafe)

TEST(ReadingText, OnlyAMeasuringPanelShowsItsNumberAsCurrent) {
  EXPECT_EQ(StateOf(ReadingStatus::Ok), PanelState::Measuring);
  EXPECT_EQ(StateOf(ReadingStatus::Timeout), PanelState::Timeout);
  EXPECT_EQ(StateOf(ReadingStatus::Overflow), PanelState::Overflow);
  EXPECT_EQ(StateOf(ReadingStatus::Gap), PanelState::Lost);
  for (PanelState stale : {PanelState::Timeout, PanelState::Overflow, PanelState::Lost,
                           PanelState::Paused, PanelState::Failed, PanelState::Starting}) {
    EXPECT_FALSE(ShowsCurrent(stale)) << StateText(stale);
  }
  EXPECT_EQ(StateText(PanelState::Lost), "module lost \u2192 reconnecting");
  EXPECT_EQ(GateText(0.001), "1 ms");
  EXPECT_EQ(GateText(1), "1 s");
}

engine::Log Parse(const std::string& text) {
  engine::LogResult result = engine::ParseLog(text);
  EXPECT_TRUE(result.ok()) << result.error;
  return result.log;
}

engine::Reading Ok(uint64_t sequence, uint32_t count) {
  engine::Reading reading;
  reading.sequence = sequence;
  reading.elapsedSeconds = 0.1 * static_cast<double>(sequence);
  reading.status = ReadingStatus::Ok;
  engine::SetCount(reading, 178, count);
  return reading;
}

engine::Reading WithStatus(uint64_t sequence, ReadingStatus status) {
  engine::Reading reading = Ok(sequence, 0);
  reading.status = status;
  return reading;
}

std::string Csv(const std::vector<engine::Reading>& readings) {
  std::string csv(engine::CsvHeader());
  csv += "\n";
  for (const engine::Reading& reading : readings)
    csv += engine::LogLine(reading, engine::LogFormat::Csv);
  return csv;
}

TEST(LogReadings, BreaksWhereTheLogTimedOutAndKeepsTimeGoingOnAfterARestart) {
  // An appended run at the end: seq and elapsed start again.
  const std::string csv =
      Csv({Ok(1, 1234570), Ok(2, 1234570), Ok(3, 1234580), WithStatus(4, ReadingStatus::Timeout),
           Ok(5, 1234560), Ok(6, 1234560), Ok(7, 1234560)}) +
      Csv({Ok(1, 1234550), Ok(2, 1234550), Ok(3, 1234550)}).substr(engine::CsvHeader().size() + 1);
  const std::vector<engine::Reading> readings = engine::ReadingsOf(Parse(csv));
  ASSERT_EQ(readings.size(), 11u);  // nine ok, the time-out, the restart's gap
  EXPECT_EQ(readings[3].status, ReadingStatus::Timeout);
  EXPECT_EQ(readings[7].status, ReadingStatus::Gap);
  EXPECT_EQ(readings[2].frequencyHz, 12345800);
  EXPECT_EQ(readings[8].frequencyHz, 12345500);
  EXPECT_DOUBLE_EQ(readings[0].gateSeconds, 0.1);
  // The log's own gate and resolution, also on the readings that mark a break.
  for (const engine::Reading& reading : readings) {
    EXPECT_EQ(reading.gateCode, 178);
    EXPECT_DOUBLE_EQ(reading.resolutionHz, 10);
  }
  for (std::size_t i = 1; i < readings.size(); ++i) {
    EXPECT_GT(readings[i].elapsedSeconds, readings[i - 1].elapsedSeconds) << i;
  }
}

TEST(ConfigurationFile, WorkingDirectoryFirstThenTheLastChosenOne) {
  TempFolder here, there;
  const std::string chosen = there / "chosen.rbf";
  EXPECT_FALSE(FindConfigurationFile(here.str(), ""));
  EXPECT_FALSE(FindConfigurationFile(here.str(), chosen));  // chosen once, since removed
  std::ofstream(chosen) << "gateware";
  EXPECT_EQ(FindConfigurationFile(here.str(), chosen), chosen);
  EXPECT_FALSE(FindConfigurationFile(here.str(), there.str()));  // a folder is no file
  std::ofstream(here / "freq_cnt_top.rbf") << "gateware";
  EXPECT_EQ(FindConfigurationFile(here.str(), chosen), here / "freq_cnt_top.rbf");
}

// The monitor's own command line; the kit's checks are tested with the kit.
std::variant<Options, int> ParseArgs(const QStringList& args) {
  return ParseOptions(QStringList{QStringLiteral("tarvo-freq-monitor")} + args);
}

TEST(Options, SerialsRepeatAndSimulatedModuleOptionsNeedSim) {
  auto parsed = ParseArgs({"--sim", "--modules", "2", "--jitter", "--serial", "TV2C0001",
                           "--serial", "TV2C0002", "-platform", "offscreen"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const Options& options = std::get<Options>(parsed);
  EXPECT_EQ(options.serials, (std::vector<std::string>{"TV2C0001", "TV2C0002"}));
  ASSERT_TRUE(options.sim);
  EXPECT_TRUE(options.sim->jitter);
  EXPECT_EQ(options.sim->modules, 2u);
  EXPECT_EQ(std::get<Options>(ParseArgs({"--metrics", "9100"})).metrics, "9100");

  const Options plain = std::get<Options>(ParseArgs({}));
  EXPECT_EQ(plain.serials, std::vector<std::string>{""});  // the first module found
  EXPECT_FALSE(plain.sim);
  EXPECT_EQ(plain.metrics, "");  // not served

  struct Bad {
    QStringList args;
    std::string message;
  } bad[] = {{{"--jitter"}, "--jitter needs --sim"},
             {{"--sim", "--modules", "0"}, "--modules"},
             {{"--bogus"}, "unknown option '--bogus'"},
             {{"extra"}, "unexpected argument 'extra'"},
             {{"--serial", ""}, "invalid value '' for --serial"},
             {{"--metrics", "1.2.3.4.5:9"}, "invalid value '1.2.3.4.5:9' for --metrics"}};
  for (const Bad& b : bad) {
    testing::internal::CaptureStderr();
    auto result = ParseArgs(b.args);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(std::holds_alternative<int>(result)) << b.message;
    EXPECT_EQ(std::get<int>(result), 2);
    EXPECT_EQ(err.rfind("tarvo-freq-monitor: ", 0), 0u) << err;
    EXPECT_NE(err.find(b.message), std::string::npos) << err;
  }
}

TEST(Recording, WritesALogTheStabilityReaderReadsInEitherFormat) {
  TempFolder folder;
  for (const char* name : {"run.csv", "run.jsonl"}) {
    std::string error;
    auto recording = Recording::Start(folder / name, error, timing::ClockSync{}, "");
    ASSERT_TRUE(recording) << error;
    for (uint64_t i = 1; i <= 5; ++i) ASSERT_TRUE(recording->write(Ok(i, 1234567), error));
    engine::Reading timeout = Ok(6, 0);
    timeout.status = ReadingStatus::Timeout;
    ASSERT_TRUE(recording->write(timeout, error));
    EXPECT_EQ(recording->written(), 6u);
    recording.reset();

    std::ifstream in(folder / name);
    const engine::LogResult read = engine::ReadLog(in);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.log.form,
              std::string(name) == "run.csv" ? engine::LogForm::Csv : engine::LogForm::JsonLines);
    EXPECT_EQ(read.log.frequency.size(), 5u);
    EXPECT_EQ(read.log.frequency[0], 12345670);
    EXPECT_EQ(read.log.timeouts, 1u);
  }
  std::string error;
  EXPECT_FALSE(Recording::Start(folder.str(), error, timing::ClockSync{}, ""));  // a folder
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
  EXPECT_EQ(PathForModule("/d/run.csv", "TV2C0002"), "/d/run-TV2C0002.csv");
}

// Before its first reading a recording says what tarvo-freq measure's log
// says: the PC clock's state, the host, then, for a module with a stored
// calibration, whether its readings are corrected by it (with
// --no-calibration they are raw, and the line says so); no calibration
// line for a module without one, applied or not.
TEST(Recording, BeginsWithTheClockHostAndCalibrationLines) {
  TempFolder folder;
  timing::ClockSync synchronised;
  synchronised.known = synchronised.synchronised = true;
  synchronised.estimatedErrorMicros = 120;
  synchronised.maximumErrorMicros = 3500;
  engine::Calibration calibration;
  calibration.serial = "TV2C0001";
  calibration.offset = 23.5e-6;
  calibration.utcMicros = int64_t{1798761600} * 1000000;
  const std::string csvLine = "# calibration serial=TV2C0001 offset=2.35e-05 ";
  const struct {
    const char* name;
    timing::ClockSync clock;
    const char* host;
    bool calibrated;                  // a calibration stored for the module
    bool applied;                     // false: --no-calibration
    std::vector<std::string> begins;  // the lines before the first reading
    const char* says;                 // in the calibration line ("": none)
  } cases[] = {
      {"sync.csv",
       synchronised,
       "lab-pc.example.org",
       true,
       true,
       {std::string(engine::CsvHeader()),
        "# clock synchronised=yes esterror_us=120 maxerror_us=3500",
        "# host name=lab-pc.example.org", csvLine},
       " applied=yes: frequency_hz = count / gate_s x (1 + offset), timebase +23.500 ppm"},
      {"raw.csv",
       synchronised,
       "lab-pc.example.org",
       true,
       false,
       {std::string(engine::CsvHeader()),
        "# clock synchronised=yes esterror_us=120 maxerror_us=3500",
        "# host name=lab-pc.example.org", csvLine},
       " applied=no: frequency_hz = count / gate_s (raw, --no-calibration), timebase +23.500 ppm"},
      {"unknown.csv",
       timing::ClockSync{},
       "",
       false,
       true,
       {std::string(engine::CsvHeader()), "# clock synchronised=unknown"},
       ""},
      {"sync.jsonl",
       synchronised,
       "lab-pc.example.org",
       true,
       true,
       {R"({"metadata":"clock","synchronised":true,"esterror_us":120,"maxerror_us":3500})",
        R"({"metadata":"host","name":"lab-pc.example.org"})",
        R"({"metadata":"calibration","calibrated":true,"applied":true,"serial":"TV2C0001",)"},
       R"("offset":2.35e-05,)"},
      {"raw.jsonl",
       timing::ClockSync{},
       "",
       true,
       false,
       {R"({"metadata":"clock","synchronised":null})",
        R"({"metadata":"calibration","calibrated":true,"applied":false,"serial":"TV2C0001",)"},
       R"("offset":2.35e-05,)"},
      {"unknown.jsonl",
       timing::ClockSync{},
       "",
       false,
       false,
       {R"({"metadata":"clock","synchronised":null})"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto recording =
        Recording::Start(folder / c.name, error, c.clock, c.host,
                         c.calibrated ? std::optional(calibration) : std::nullopt, c.applied);
    ASSERT_TRUE(recording) << error;
    const bool corrected = c.calibrated && c.applied;
    for (uint64_t i = 1; i <= 3; ++i) {  // the fewest the reader takes
      engine::Reading reading = Ok(i, 1234567);
      if (corrected) engine::Correct(reading, calibration);  // as the line says
      ASSERT_TRUE(recording->write(reading, error));
    }
    recording.reset();
    std::ifstream in(folder / c.name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.begins.size() + 3);
    for (std::size_t i = 0; i < c.begins.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, c.begins[i].size()), c.begins[i]) << "line " << i;
    }
    if (*c.says != 0) {
      EXPECT_NE(lines[c.begins.size() - 1].find(c.says), std::string::npos);
    }
    // And the log's reader passes over them to the readings, each with the
    // correction the line states: the calibration's offset, or none (raw).
    std::ifstream again(folder / c.name);
    const engine::LogResult read = engine::ReadLog(again);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.log.frequency.size(), 3u);
    std::vector<std::optional<double>> offsets;
    engine::ReadOptions rows;
    rows.minReadings = 0;
    rows.onRow = [&offsets](const engine::Reading&, std::optional<double> offset) {
      offsets.push_back(offset);
    };
    std::ifstream once_more(folder / c.name);
    ASSERT_TRUE(engine::ReadLog(once_more, rows).ok());
    const std::optional<double> stated =
        corrected ? std::optional(calibration.offset) : std::nullopt;
    EXPECT_EQ(offsets, std::vector<std::optional<double>>(3, stated));
  }
}

}  // namespace
}  // namespace monitor_app
