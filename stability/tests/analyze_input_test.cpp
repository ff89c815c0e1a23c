// What the analyze command makes of logs as they come: things that are no
// log at all, dead time between readings, and Auto-gate logs split into runs.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <array>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "analyze_fixture.h"
#include "stability/analysis.h"
#include "stability/analyze_command.h"
#include "stability/log_reader.h"

namespace {

using stability_test::AnalyzeCommand;
using stability_test::Header;
using stability_test::Outcome;
using stability_test::Row;

// Endless input without a line end, as /dev/zero gives on standard input.
class EndlessZeros : public std::streambuf {
 protected:
  int_type underflow() override {
    setg(block_.data(), block_.data(), block_.data() + block_.size());
    return traits_type::to_int_type(block_[0]);
  }

 private:
  std::array<char, 4096> block_{};
};

// What is no log at all: refused by name, before or while it is read, and
// read no further than one over-long line.
TEST_F(AnalyzeCommand, DirectoriesDevicesAndEndlessLinesExitTwoNamingThem) {
  const QString folder = Path(QStringLiteral("folder"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const std::string longLine = "1000\n" + std::string(stability::MaxLineBytes + 1, '1') + "\n";
  const std::vector<std::pair<QString, std::string>> cases = {
      {folder, "is a directory, not a log"},
      {QStringLiteral("/dev/zero"), "is a device, not a log"},
      {QStringLiteral("/dev/null"), "is a device, not a log"},
      {Write(QStringLiteral("long.txt"), longLine),
       "line 2: longer than 65536 bytes: not a log of readings or a list of numbers"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path.toStdString());
    const Outcome o = Run({path, "--tau0", "1"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tarvo-freq analyze: " + path.toStdString() + ": " + message + "\n");
    EXPECT_TRUE(o.out.empty());
  }

  EndlessZeros zeros;
  std::istream in(&zeros);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(stability::RunAnalyze({"tarvo-freq analyze", "-"}, in, out, err), 2);
  EXPECT_EQ(err.str(),
            "tarvo-freq analyze: standard input: line 1: longer than 65536 bytes: not a log of "
            "readings or a list of numbers\n");
}

// A counter's overhead between gates (a few per cent) is noted; dead time
// well above it is warned about in every form.
TEST(StabilityAnalysis, DeadTimeWarnsOnlyWellAboveOne) {
  for (const auto& [ratio, warns] : {std::pair{1.0, false}, std::pair{1.05, false},
                                     std::pair{1.2, true}, std::pair{5.0, true}}) {
    SCOPED_TRACE(ratio);
    std::vector<double> frequency;
    std::vector<double> elapsed;
    for (int i = 1; i <= 50; ++i) {
      frequency.push_back(1000.0 + i % 3);
      elapsed.push_back(0.01 * ratio * i);
    }
    const stability::AnalysisResult r = stability::AnalyzeReadings(frequency, elapsed, 0.01, {});
    ASSERT_TRUE(r.ok()) << r.error;
    const std::vector<std::string> warnings = stability::Warnings(r.analysis);
    EXPECT_EQ(warnings.size(), warns ? 1u : 0u);
    const std::string json = stability::FormatJson(r.analysis);
    EXPECT_EQ(json.find("\"warnings\":[]") == std::string::npos, warns) << json;
    const std::string text = stability::FormatText(r.analysis);
    EXPECT_EQ(text.find("\nwarning:             dead time: the readings are ") != std::string::npos,
              warns)
        << text;
  }
}

// An Auto-gate log at 1 MHz: the 1 ms and 10 ms gates in turn, an overflow
// among them. Each gate is a run of its own, the longest analysed by default.
TEST_F(AnalyzeCommand, AutoGateLogIsSplitAtEachGateChange) {
  std::string log = Header;
  int seq = 0;
  double t = 0;
  const auto add = [&](int readings, bool fast) {
    for (int i = 0; i < readings; ++i) {
      t += fast ? 0.0011 : 0.0102;
      log += Row(++seq, std::to_string(t) + (fast ? ",176,0.001,1000,1000000,1000,ok"
                                                  : ",177,0.01,10000,1000000,100,ok"));
    }
  };
  add(20, true);   // run 1: lines 2-21
  add(40, false);  // run 2: lines 22-61, the longest
  log += Row(++seq, std::to_string(t += 0.0102) + ",177,0.01,,,100,overflow");
  add(30, false);  // run 3: lines 63-92
  add(5, true);    // run 4: lines 93-97
  const QString path = Write(QStringLiteral("auto.csv"), log);

  const Outcome list = Run({path, "--list-runs"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "run  lines              readings  gate (s)  ended by\n"
            "  1  2-21                    20  0.001     gate change\n"
            "  2  22-61                   40  0.01      overflow  (the longest: analysed by default)\n"
            "  3  63-92                   30  0.01      gate change\n"
            "  4  93-97                    5  0.001     end of input\n");

  const Outcome longest = Run({path});
  ASSERT_EQ(longest.status, 0) << longest.err;
  EXPECT_NE(longest.out.find("input:               CSV, 96 rows: 95 ok, 0 timeouts, 1 overflow, "
                             "0 gaps, 2 gate changes, 0 restarts; 4 runs\n"
                             "analysed:            run 2 of 4, lines 22-61 (40 readings), the "
                             "longest;"),
            std::string::npos)
      << longest.out;
  EXPECT_NE(longest.out.find("\ngate:                0.01 s\n"), std::string::npos);

  const Outcome first = Run({path, "--run", "1", "--format", "json"});
  ASSERT_EQ(first.status, 0) << first.err;
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(first.out)).object();
  EXPECT_EQ(doc["run"].toObject()["number"].toInt(), 1);
  EXPECT_EQ(doc["run"].toObject()["chosen"].toString(), "given");
  EXPECT_EQ(doc["run"].toObject()["readings"].toInt(), 20);
  EXPECT_EQ(doc["gate_s"].toDouble(), 0.001);
  EXPECT_EQ(doc["tau0_s"].toDouble(), 0.001);
  EXPECT_EQ(doc["input"].toObject()["overflows"].toInt(), 1);
  EXPECT_EQ(doc["input"].toObject()["gate_changes"].toInt(), 2);
}

}  // namespace
