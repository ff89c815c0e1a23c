// What the analyze command makes of logs as they come: things that are no
// log at all, dead time between readings, other input forms and drift.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <istream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analyze_fixture.h"
#include "cli/analyze_command.h"
#include "engine/log_reader.h"
#include "stability/analysis.h"

namespace {

using cli_test::AnalyzeCommand;
using cli_test::Header;
using cli_test::Outcome;
using cli_test::Row;
using cli_test::Words;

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
  const std::string longLine = "1000\n" + std::string(engine::MaxLineBytes + 1, '1') + "\n";
  const std::vector<std::pair<QString, std::string>> cases = {
      {folder, "a folder without files, not a log"},  // a folder of files is read as one record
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
  EXPECT_EQ(cli::RunAnalyze({"tarvo-freq analyze", "-"}, in, out, err), 2);
  EXPECT_EQ(err.str(),
            "tarvo-freq analyze: standard input: binary data, not text (byte 0 at offset 0): not "
            "a log of readings or a list of numbers\n");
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

// A plain list of fractional frequency, or of phase in seconds, gives the
// deviations of that y: NBS14 three ways, with the same published values.
TEST_F(AnalyzeCommand, FractionalAndPhaseListsGiveTheSameDeviations) {
  const std::vector<double> nbs14 = {892, 809, 823, 798, 671, 644, 883, 903, 677};
  std::ostringstream fractionalText;
  std::ostringstream phaseText;
  fractionalText.precision(17);
  phaseText.precision(17);
  phaseText << 0.0 << "\n";
  double x = 0;
  for (const double y : nbs14) {
    fractionalText << y * 1e-11 << "\n";
    phaseText << (x += y * 1e-11 * 10) << "\n";  // tau0 = 10 s
  }
  const std::string fractional = fractionalText.str();
  const std::string phase = phaseText.str();
  for (const auto& [form, text, tau0] :
       {std::tuple{"fractional", fractional, "1"}, std::tuple{"phase", phase, "10"}}) {
    SCOPED_TRACE(form);
    const Outcome o = Run({Write(QStringLiteral("list.txt"), text), "--input", form, "--tau0", tau0,
                           "--format", "json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
    EXPECT_EQ(doc["values"].toString().toStdString(), form);
    const QJsonObject tau2 = doc["table"].toArray()[1].toObject();
    for (const auto& [key, sigma, terms] :
         {std::tuple{"adev", 115.8082e-11, 3}, std::tuple{"oadev", 85.95287e-11, 6},
          std::tuple{"mdev", 74.78849e-11, 5}}) {
      EXPECT_NEAR(tau2[key].toObject()["sigma"].toDouble(), sigma, sigma * 1e-6) << key;
      EXPECT_EQ(tau2[key].toObject()["terms"].toInt(), terms) << key;
    }
  }
  const Outcome text =
      Run({Write(QStringLiteral("y.txt"), fractional), "--input", "fractional", "--tau0", "1"});
  EXPECT_NE(text.out.find("\nnominal:             none: the values are fractional frequency y\n"),
            std::string::npos)
      << text.out;

  const std::string log = Header + Row(1, "0.011,176,0.001,1,1000,1000,ok") +
                          Row(2, "0.022,176,0.001,1,1000,1000,ok") +
                          Row(3, "0.033,176,0.001,1,1000,1000,ok");
  const std::vector<std::pair<QStringList, std::string>> bad = {
      {{Write(QStringLiteral("log.csv"), log), "--input", "phase"},
       "a log of readings holds frequencies; --input phase is for a plain list"},
      {{Write(QStringLiteral("y.txt"), fractional), "--input", "fractional", "--tau0", "1",
        "--nominal", "1"},
       "--nominal is for frequencies, not fractional"},
      {{Write(QStringLiteral("x.txt"), "0\n1e-9\n2e-9\n"), "--input", "phase", "--tau0", "1"},
       "a list of phase needs 4 points or more"},
      {{Write(QStringLiteral("y.txt"), fractional), "--input", "time"},
       "invalid value 'time' for --input: give frequency, fractional or phase"},
  };
  for (const auto& [args, message] : bad) {
    SCOPED_TRACE(message);
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
  }
}

// Two columns, time and value, apart by blanks or a comma: tau0 is the
// median spacing of the times unless given; a lost reading leaves a longer
// step, and the deviations are those of the values in order.
TEST_F(AnalyzeCommand, TimesAndValuesGiveTau0FromTheTimes) {
  std::string blanks;
  std::string commas;
  std::string values;
  for (int i = 0; i < 40; ++i) {
    const double t = 2.0 * i + (i > 20 ? 2 : 0);  // one reading missing after the 21st
    const int f = 1000 + (i * 7) % 5;
    blanks += std::to_string(t) + " \t" + std::to_string(f) + "\n";
    commas += std::to_string(t) + ", " + std::to_string(f) + "\n";
    values += std::to_string(f) + "\n";
  }
  const Outcome plain = Run({Write(QStringLiteral("v.txt"), values), "--tau0", "2"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string table = plain.out.substr(plain.out.find("\n\n"));
  for (const std::string& text : {blanks, commas}) {
    const Outcome o = Run({Write(QStringLiteral("tv.txt"), text)});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\ntau0:                2 s (the median spacing of the times)\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.substr(o.out.find("\n\n")), table);
  }
  const Outcome given = Run({Write(QStringLiteral("tv.txt"), commas), "--tau0", "1"});
  EXPECT_NE(given.out.find("\ntau0:                1 s (given)\n"), std::string::npos);
}

// --remove-drift takes a frequency drift out before the deviations and says
// how much: here 2e-10 /s on white FM, which dominates the long taus.
TEST_F(AnalyzeCommand, RemovedDriftIsNamedAndLeavesTheNoise) {
  std::mt19937_64 rng(4);
  std::normal_distribution<double> normal;
  std::string list;
  for (int i = 0; i < 2000; ++i) {
    list += std::to_string(1e7 + 0.002 * i + 0.1 * normal(rng)) + "\n";
  }
  const QString path = Write(QStringLiteral("drift.txt"), list);
  const auto longest = [](const Outcome& o) {
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
    const QJsonArray table = doc["table"].toArray();
    return table[table.size() - 1].toObject()["oadev"].toObject()["sigma"].toDouble();
  };
  const Outcome kept = Run({path, "--tau0", "1", "--format", "json"});
  const Outcome removed =
      Run({path, "--tau0", "1", "--format", "json", "--remove-drift", "linear"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  const QJsonObject drift = QJsonDocument::fromJson(QByteArray::fromStdString(removed.out))
                                .object()["drift_removed"]
                                .toObject();
  EXPECT_EQ(drift["model"].toString(), "linear");
  EXPECT_NEAR(drift["slope_per_s"].toDouble(), 2e-10, 2e-12);
  // White FM of 1e-8 at 1 s leaves about 1e-8 / sqrt(tau) at tau = 512 s.
  EXPECT_GT(longest(kept), 3e-8);
  EXPECT_LT(longest(removed), 1e-9);
  const Outcome text = Run({path, "--tau0", "1", "--remove-drift", "log"});
  EXPECT_NE(text.out.find("\ndrift removed:       log, y - (a + c ln(1 + b t)): a = "),
            std::string::npos)
      << text.out;
  const Outcome bad = Run({path, "--tau0", "1", "--remove-drift", "cubic"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(
      bad.err.find("invalid value 'cubic' for --remove-drift: give none, linear, linear-y or log"),
      std::string::npos);
}

// Phase input is labelled as phase: its slope is the frequency offset, its
// curvature the drift, the JSON says its unit; --remove-drift linear takes
// the least-squares quadratic out of x, linear-y the line out of y. Here
// x = b t + c t^2 + white PM with b = -2e-11 and c = 5e-16 /s.
TEST_F(AnalyzeCommand, PhaseInputIsLabelledAndItsDriftIsAQuadratic) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> normal;
  std::ostringstream text;
  text.precision(17);
  for (int k = 0; k <= 3000; ++k) {
    const double t = k;
    text << -2e-11 * t + 5e-16 * t * t + 1e-12 * normal(rng) << "\n";
  }
  const QString path = Write(QStringLiteral("x.txt"), text.str());
  const Outcome plain = Run({path, "--input", "phase", "--tau0", "1"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("\nfrequency offset:    -1.850e-11 s/s (y, the slope of the phase)"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("\ndrift:               9.99"), std::string::npos) << plain.out;
  EXPECT_NE(Words(plain.out).find(" /day (of y; 2c of the least-squares x = a + b t + c t^2) "),
            std::string::npos);
  const auto json = [&](const char* model) {
    const Outcome o =
        Run({path, "--input", "phase", "--tau0", "1", "--format", "json", "--remove-drift", model});
    EXPECT_EQ(o.status, 0) << o.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
  };
  const QJsonObject quadratic = json("linear");
  const QJsonObject summary = quadratic["summary"].toObject();
  EXPECT_EQ(summary["unit"].toString(), "s");
  EXPECT_NEAR(summary["frequency_drift_per_s"].toDouble(), 1e-15, 1e-17);
  EXPECT_NEAR(summary["frequency_offset"].toDouble(), -1.85e-11,
              1e-13);  // b + c T, the slope of a line
  for (const char* wrong : {"mean_hz", "drift_hz_per_s", "drift_per_s"}) {
    EXPECT_FALSE(summary.contains(wrong)) << wrong;
  }
  const QJsonObject removed = quadratic["drift_removed"].toObject();
  EXPECT_EQ(removed["fitted_to"].toString(), "phase");
  EXPECT_NEAR(removed["offset"].toDouble(), -2e-11, 1e-14);
  EXPECT_NEAR(removed["slope_per_s"].toDouble(), 1e-15, 1e-17);
  const QJsonObject line = json("linear-y")["drift_removed"].toObject();
  EXPECT_EQ(line["fitted_to"].toString(), "frequency");
  EXPECT_NEAR(line["slope_per_s"].toDouble(), 1e-15, 1e-16);
  // White PM left alone: sigma falls as 1/tau, which any drift left would stop.
  const QJsonArray table = quadratic["table"].toArray();
  const double first = table[0].toObject()["oadev"].toObject()["sigma"].toDouble();
  const double last = table[table.size() - 1].toObject()["oadev"].toObject()["sigma"].toDouble();
  const double m = table[table.size() - 1].toObject()["m"].toDouble();
  EXPECT_LT(last * m / first, 3.0);
}

// A log with a few time-outs is analysed whole and gives the sigma(tau) of
// the same log without them, to well within the intervals: the same
// readings less those few, the terms that would span them left out.
TEST(StabilityAnalysis, AFewTimeoutsLeaveSigmaTauWithinItsIntervals) {
  std::mt19937_64 rng(8);
  std::normal_distribution<double> noise;
  std::string full =
      "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status\n";
  std::string lossy = full;
  const std::vector<int> lost = {1234, 5000, 5001, 9876, 15000};
  for (int i = 1; i <= 20000; ++i) {
    const long long count = 1000000 + std::llround(3 * noise(rng));
    const std::string start =
        std::to_string(i) + ",2026-12-16T06:00:00Z," + std::to_string(0.1 * i) + ",178,0.1,";
    const std::string ok = std::to_string(count) + "," + std::to_string(count * 10) + ",10,ok\n";
    full += start + ok;
    lossy += start + (std::count(lost.begin(), lost.end(), i) ? ",,10,timeout\n" : ok);
  }
  const auto analyse = [](const std::string& text) {
    engine::LogResult read = engine::ParseLog(text);
    EXPECT_TRUE(read.ok()) << read.error;
    stability::AnalysisOptions options;
    options.kinds = {stability::Kind::Adev, stability::Kind::Oadev, stability::Kind::Mdev,
                     stability::Kind::Totdev};
    stability::AnalysisResult r = stability::Analyze(std::move(read.log), options);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.analysis;
  };
  const stability::Analysis whole = analyse(full);
  const stability::Analysis gapped = analyse(lossy);
  EXPECT_EQ(gapped.summary.count, 20000u - lost.size());
  EXPECT_EQ(gapped.breaks.size(), 4u);
  EXPECT_EQ(gapped.missingReadings, lost.size());
  EXPECT_NEAR(gapped.gapSeconds, 0.5, 1e-9);
  ASSERT_GE(gapped.table.size(), 10u);
  for (std::size_t r = 0; r < gapped.table.size(); ++r) {
    const stability::TauRow& row = gapped.table[r];
    ASSERT_EQ(row.m, whole.table[r].m);
    for (const stability::Kind kind : {stability::Kind::Adev, stability::Kind::Oadev,
                                       stability::Kind::Mdev, stability::Kind::Totdev}) {
      const stability::Point& g = row.points[stability::KindIndex(kind)];
      const stability::Point& w = whole.table[r].points[stability::KindIndex(kind)];
      if (!g.shown) continue;
      SCOPED_TRACE(std::string(stability::KindName(kind)) + " m = " + std::to_string(row.m));
      EXPECT_LT(g.deviation.terms, w.deviation.terms);
      EXPECT_GT(g.deviation.sigma, w.interval.low);
      EXPECT_LT(g.deviation.sigma, w.interval.high);
      // Fewer terms, fewer degrees of freedom.
      EXPECT_LE(g.edf, w.edf * 1.0001);
    }
  }
}

// The analysis that takes the log's readings over gives what the one that
// copies them gives, for a run that does not start the log, with the drift
// removed against its times.
TEST(StabilityAnalysis, TakingTheLogOverGivesWhatACopyGives) {
  std::string text =
      "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status\n";
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise;
  for (int i = 1; i <= 3000; ++i) {
    const long long count = 1000000 + std::llround(3 * noise(rng)) + i / 100;
    const bool timeout = i == 700;
    text += std::to_string(i) + ",2026-12-16T06:00:00Z," + std::to_string(0.1 * i) + ",178,0.1," +
            (timeout ? std::string(",,10,timeout\n")
                     : std::to_string(count) + "," + std::to_string(count * 10) + ",10,ok\n");
  }
  engine::LogResult read = engine::ParseLog(text);
  ASSERT_TRUE(read.ok()) << read.error;
  ASSERT_EQ(read.log.runs.size(), 2u);
  stability::AnalysisOptions options;
  options.removeDrift = stability::DriftModel::Linear;
  options.kinds = {stability::Kind::Oadev, stability::Kind::Mdev, stability::Kind::Mtie};
  options.run = 2;
  const stability::AnalysisResult copied = stability::Analyze(read.log, options);
  const stability::AnalysisResult taken = stability::Analyze(std::move(read.log), options);
  ASSERT_TRUE(copied.ok()) << copied.error;
  ASSERT_TRUE(taken.ok()) << taken.error;
  EXPECT_EQ(taken.analysis.runIndex, 1u);
  EXPECT_EQ(taken.analysis.summary.count, 2300u);
  EXPECT_EQ(stability::FormatCsv(taken.analysis), stability::FormatCsv(copied.analysis));
  EXPECT_TRUE(read.log.frequency.empty());
  // The whole record, closed up in place, as its copy.
  options.run.reset();
  options.removeOutliers = true;
  engine::LogResult again = engine::ParseLog(text);
  const stability::AnalysisResult whole = stability::Analyze(again.log, options);
  const stability::AnalysisResult wholeTaken = stability::Analyze(std::move(again.log), options);
  ASSERT_TRUE(whole.ok()) << whole.error;
  EXPECT_EQ(whole.analysis.summary.count, 2999u);
  EXPECT_EQ(whole.analysis.breaks, (std::vector<std::size_t>{699}));
  EXPECT_EQ(stability::FormatCsv(wholeTaken.analysis), stability::FormatCsv(whole.analysis));
}

}  // namespace
