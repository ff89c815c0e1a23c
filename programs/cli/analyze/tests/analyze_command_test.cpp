// The analyze command end to end: bad usage and bad files, the published
// NBS14 values through the whole path, and the CSV and JSON forms whatever
// the locale.
#include "cli/analyze_command.h"

#include "stability/analysis.h"
#include "stability/deviation.h"

#include "analyze_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using cli_test::AnalyzeCommand;
using cli_test::Header;
using cli_test::JsonOk;
using cli_test::JsonOkWithNullFrequency;
using cli_test::Ok1;
using cli_test::Ok2;
using cli_test::Ok3;
using cli_test::Outcome;
using cli_test::Row;

struct BadCase {
  const char* name;
  std::string content;  // written to the file named on the command line
  QStringList options;
  const char* message;  // what the one line on stderr says after the program name
};

TEST_F(AnalyzeCommand, BadFilesAndUsageExitTwoWithOneLine) {
  const std::vector<BadCase> cases = {
      {"empty", "", {}, "empty input"},
      {"blank lines only", "\n \n\r\n", {}, "empty input"},
      {"header only", Header, {}, "no readings after the header"},
      {"bad header", "seq,time,elapsed_s\n1,2,3\n", {}, "line 1: bad header 'seq,time,elapsed_s'"},
      {"header missing", "1,x,0.1,176,0.001,5,5000,1000,ok\n", {}, "line 1: bad header"},
      {"text frequency",
       Header + Ok1 + Row(2, "0.02,176,0.001,1,abc,1000,ok"),
       {},
       "line 3: frequency_hz: not a number: 'abc'"},
      {"nan frequency",
       Header + Row(1, "0.02,176,0.001,1,nan,1000,ok"),
       {},
       "line 2: frequency_hz: not a finite number: 'nan'"},
      {"infinite elapsed",
       Header + Ok1 + Ok2 + Row(3, "inf,176,0.001,1,1000,1000,ok"),
       {},
       "line 4: elapsed_s: not a finite number: 'inf'"},
      {"count not whole",
       Header + Row(1, "0.02,176,0.001,1.5,1500,1000,ok"),
       {},
       "line 2: count: not an integer: '1.5'"},
      {"fields missing",
       Header + Ok1 + Ok2 + "3,t,0.03,176,0.001,1,1000,ok\n",
       {},
       "line 4: expected 9 fields, found 8"},
      {"a gate change leaves runs too short",
       Header + Ok1 + Ok2 + Row(3, "0.033,177,0.01,1,100,100,ok"),
       {},
       "the most readings at one gate (runs end at a gate change) are 2, at gate 0.001 s; at least "
       "3 are needed"},
      {"gate and code disagree",
       Header + Row(1, "0.011,176,0.01,1,100,100,ok"),
       {},
       "line 2: gate_s '0.01' does not match gate_code 176"},
      {"unknown gate code",
       Header + Row(1, "0.011,181,1,1,1,1,ok"),
       {},
       "line 2: gate_code: not one of 176 .. 180: '181'"},
      {"status",
       Header + Row(1, "0.011,176,0.001,1,1000,1000,OK"),
       {},
       "line 2: status: not ok, timeout, overflow or gap: 'OK'"},
      {"ok without frequency",
       Header + Row(1, "0.011,176,0.001,,,1000,ok"),
       {},
       "line 2: status ok needs count and frequency_hz"},
      {"timeout with frequency",
       Header + Ok1 + Row(2, "0.02,176,0.001,1,1000,1000,timeout"),
       {},
       "line 3: status timeout must leave count and frequency_hz empty"},
      // The example rows of the log format: one reading only.
      {"too few readings",
       Header + Row(1, "0.001105,176,0.001,12345,12345000,1000,ok") +
           Row(2, "0.002229,176,0.001,,,1000,timeout") + Row(3, "5.078650,176,0.001,,,1000,gap"),
       {},
       "only 1 ok reading; at least 3 are needed"},
      {"run beyond the last",
       Header + Ok1 + Ok2 + Ok3,
       {"--run", "2"},
       "there is no run 2; the log has 1 run"},
      {"run too short",
       Header + Ok1 + Ok2 + Ok3 + Row(4, "0.04,176,0.001,,,1000,overflow") + Ok1,
       {"--run", "2"},
       "run 2 has only 1 reading; at least 3 are needed"},
      {"times do not increase",
       Header + Ok1 + Row(2, "0.011,176,0.001,1,1000,1000,ok") +
           Row(3, "0.011,176,0.001,1,1000,1000,ok"),
       {},
       "the elapsed times of the analysed run do not increase; give --tau0 SECONDS"},
      {"json missing key", "{\"seq\":1}\n", {}, "line 1: missing key 'time_utc'"},
      {"json NaN",
       JsonOk + "{\"seq\":2,\"frequency_hz\":NaN}\n",
       {},
       "line 2: bad JSON: unexpected 'N' as the value of 'frequency_hz'"},
      {"json number as text", "{\"seq\":\"1\"}\n", {}, "line 1: seq must be a number"},
      {"json null frequency of ok",
       JsonOk + JsonOk + JsonOkWithNullFrequency,
       {},
       "line 3: status ok needs count and frequency_hz"},
      {"json cut short",
       JsonOk + "{\"seq\":2,\"time_utc\":\"t\"\n",
       {},
       "line 2: bad JSON: expected ',' or '}'"},
      {"plain text", "# a list\n1000\n1001\nabc\n", {"--tau0", "1"}, "line 4: not a number: 'abc'"},
      {"plain overflow", "1000\n1e400\n", {"--tau0", "1"}, "line 2: not a finite number: '1e400'"},
      {"plain three numbers",
       "1000 1001 1002\n",
       {"--tau0", "1"},
       "line 1: expected one value, or a time and a value: '1000 1001 1002'"},
      {"plain times then none",
       "0 1000\n1 1001\n1002\n",
       {},
       "line 3: expected a time and a value: '1002'"},
      {"plain times do not increase",
       "0,1000\n1,1001\n1,1002\n",
       {},
       "line 3: time: does not increase: '1'"},
      {"plain time not a number", "0 1000\nx 1001\n", {}, "line 2: time: not a number: 'x'"},
      {"plain without tau0", "1000\n1001\n1002\n", {}, "a plain list of frequencies needs --tau0"},
      {"plain mean zero", "0\n0\n0\n", {"--tau0", "1"}, "the mean frequency is 0 Hz"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList args{Write(QStringLiteral("bad.log"), c.content)};
    args += c.options;
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.out.empty()) << o.out;
    const std::string prefix =
        "tarvo-freq analyze: " + Path(QStringLiteral("bad.log")).toStdString() + ": ";
    EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
}

TEST_F(AnalyzeCommand, BadUsageExitsTwo) {
  const QString log = Write(QStringLiteral("good.csv"), Header + Ok1 + Ok2 + Ok3);
  const std::vector<std::pair<QStringList, const char*>> usage = {
      {{}, "no FILE given"},
      {{log, "-"}, "- (standard input) is read alone, not with other files"},
      {{log, "--tau0", "0"}, "invalid value '0' for --tau0: give a time above 0 s"},
      {{log, "--tau0=-1"}, "invalid value '-1' for --tau0: give a time above 0 s"},
      {{log, "--tau0", "1,5"}, "invalid value '1,5' for --tau0: give a time above 0 s"},
      {{log, "--nominal", "nan"}, "invalid value 'nan' for --nominal: give a frequency above 0 Hz"},
      {{log, "--taus", "weekly"},
       "invalid value 'weekly' for --taus: give octave, decade, many or all"},
      {{log, "--run", "0"}, "invalid value '0' for --run: give a run number (1, 2, ...)"},
      {{log, "--deviations", "adev,allan"},
       "invalid value 'allan' for --deviations: give adev, oadev, mdev, hdev, ohdev, totdev, tdev, "
       "mtie, tierms, mtotdev, ttotdev, htotdev, theo1, theoh or pdev, or all"},
      {{log, "--noise", "pink"},
       "invalid value 'pink' for --noise: give auto, wpm, fpm, wfm, ffm or rwfm"},
      {{log, "--noise", "WFM"},
       "invalid value 'WFM' for --noise: give auto, wpm, fpm, wfm, ffm or rwfm"},
      {{log, "--run", "-1"}, "invalid value '-1' for --run: give a run number (1, 2, ...)"},
      {{log, "--format", "xml"}, "invalid value 'xml' for --format: give text, csv or json"},
      {{log, "--plot", Path("plot.jpg")}, "for --plot: give a file name that ends in .png or .svg"},
      {{log, "--report", Path("report.doc")},
       "for --report: give a file name that ends in .html or .pdf"},
      {{log, "--compare"}, "--compare needs two FILEs or more"},
      {{log, "-", "--compare"}, "--compare reads files, not standard input"},
      {{log, log, "--compare", "--report", Path("r.html")}, "--report covers one FILE"},
      {{log, "--frobnicate"}, "unknown option '--frobnicate'\n"},
      {{log, "--tau0"}, "option '--tau0' requires an argument\n"},
  };
  // Bad usage: the message, then where the help is.
  for (const auto& [args, message] : usage) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind("tarvo-freq analyze: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    const std::string tryHelp = "\nTry 'tarvo-freq analyze --help' for more information.\n";
    EXPECT_EQ(o.err.find('\n'), o.err.size() - tryHelp.size()) << o.err;
    EXPECT_EQ(o.err.substr(o.err.find('\n')), tryHelp) << o.err;
  }
  // Bad input: one line.
  const Outcome missing = Run({Path("missing.csv")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("tarvo-freq analyze: cannot open ", 0), 0u) << missing.err;
  EXPECT_EQ(missing.err.find('\n'), missing.err.size() - 1) << missing.err;
  const Outcome help = Run({QStringLiteral("--help")});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tarvo-freq analyze [options] FILE", 0), 0u);
  EXPECT_NE(help.out.find("(default: the gate\n                        time of the log;"),
            std::string::npos)
      << help.out;
  std::istringstream helpLines(help.out);
  for (std::string line; std::getline(helpLines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// A locale that writes a decimal comma, as German and many others do.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

// The NBS14 frequencies of NIST SP 1065 (Table 30) from standard input. With
// --nominal 1 the fractional frequencies are f - 1: the constant offset leaves
// the deviations those of the data themselves.
TEST_F(AnalyzeCommand, PublishedValuesThroughTheCommandInAnyLocale) {
  const std::string nbs14 = "892\n809\n823\n798\n671\n644\n883\n903\n677\n";
  const std::locale comma(std::locale::classic(), new CommaDecimal);
  struct GlobalLocale {
    explicit GlobalLocale(const std::locale& l) : before(std::locale::global(l)) {}
    ~GlobalLocale() { std::locale::global(before); }
    std::locale before;
  } global(comma);

  const Outcome json = Run(
      {"-", "--tau0", "1", "--nominal", "1", "--format", "json", "--taus", "decade"}, nbs14, comma);
  ASSERT_EQ(json.status, 0) << json.err;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
  const QJsonArray table = doc.object()["table"].toArray();
  // Nine readings: m = 1 and 2 have terms, every one fewer than 10.
  ASSERT_EQ(table.size(), 2);
  const QJsonObject m1 = table[0].toObject();
  EXPECT_EQ(m1["m"].toInt(), 1);
  for (const char* key : {"adev", "oadev", "mdev"}) {
    EXPECT_NEAR(m1[key].toObject()["sigma"].toDouble(), 91.22945, 91.22945e-6) << key;
    EXPECT_EQ(m1[key].toObject()["terms"].toInt(), 8) << key;
    EXPECT_TRUE(m1[key].toObject()["few_terms"].toBool()) << key;
    EXPECT_LT(m1[key].toObject()["low"].toDouble(), 91.22945) << key;
    EXPECT_GT(m1[key].toObject()["high"].toDouble(), 91.22945) << key;
  }
  // The published tau = 2 row (NIST SP 1065, Table 31).
  const QJsonObject m2 = table[1].toObject();
  EXPECT_EQ(m2["m"].toInt(), 2);
  for (const auto& [key, sigma, terms] :
       {std::tuple{"adev", 115.8082, 3}, std::tuple{"oadev", 85.95287, 6},
        std::tuple{"mdev", 74.78849, 5}}) {
    const QJsonObject p = m2[key].toObject();
    EXPECT_NEAR(p["sigma"].toDouble(), sigma, sigma * 1e-6) << key;
    EXPECT_EQ(p["terms"].toInt(), terms) << key;
    EXPECT_TRUE(p["few_terms"].toBool()) << key;
    EXPECT_GT(p["edf"].toDouble(), 0.0) << key;
  }
  EXPECT_NEAR(doc.object()["summary"].toObject()["sd_hz"].toDouble(), 100.9770, 1e-4);

  // The other published NBS14 values at tau = 2, chosen with --deviations.
  const Outcome more = Run({"-", "--tau0", "1", "--nominal", "1", "--format", "json",
                            "--deviations", "totdev,tdev,hdev"},
                           nbs14, comma);
  ASSERT_EQ(more.status, 0) << more.err;
  const QJsonObject moreDoc = QJsonDocument::fromJson(QByteArray::fromStdString(more.out)).object();
  EXPECT_EQ(moreDoc["deviations"].toArray(), (QJsonArray{"totdev", "tdev", "hdev"}));
  const QJsonObject tau2 = moreDoc["table"].toArray()[1].toObject();
  EXPECT_FALSE(tau2.contains("adev"));
  for (const auto& [key, sigma] :
       {std::pair{"totdev", 93.90379}, std::pair{"tdev", 86.35831}, std::pair{"hdev", 116.7980}}) {
    EXPECT_NEAR(tau2[key].toObject()["sigma"].toDouble(), sigma, sigma * 1e-6) << key;
  }

  const Outcome text = Run({"-", "--tau0", "1", "--nominal", "1"}, nbs14, comma);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find(" 788.8888889 Hz\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  1.000e+00       1   9.123e+01       8"), std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("9,123"), std::string::npos);
}

TEST_F(AnalyzeCommand, CsvTableAndTheAnalysedRun) {
  std::string log = Header;
  for (int i = 1; i <= 40; ++i) {
    const std::string status = i == 10 ? "timeout" : "ok";
    const std::string value = status == "ok" ? std::to_string(12345 + i % 3) : "";
    const std::string hz = status == "ok" ? value + "000" : "";
    log += Row(i, std::to_string(0.011 * i) + ",176,0.001," + value + "," + hz + ",1000," + status);
  }
  const Outcome o = Run({Write(QStringLiteral("run.csv"), log), "--format", "csv", "--run", "2"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("# analysed: run 2 of 2, lines 12-41 (30 readings), as asked"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("# dead-time ratio: 11 (median spacing 0.011 s / gate 0.001 s)"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("# warning: dead time: the readings are 11 gate times apart;"),
            std::string::npos)
      << o.out;
  std::istringstream lines(o.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(line);
  }
  // 30 readings: OADEV keeps a term up to m = 15, so m = 1, 2, 4, 8.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0],
            "tau_s,m,adev,adev_terms,adev_edf,adev_low,adev_high,adev_few_terms,oadev,oadev_terms,"
            "oadev_edf,oadev_low,oadev_high,oadev_few_terms,mdev,mdev_terms,mdev_edf,mdev_low,"
            "mdev_high,mdev_few_terms,noise,noise_alpha,noise_method");
  const auto cells = [](const std::string& row) {
    std::vector<std::string> out(1);
    for (const char c : row) {
      if (c == ',') {
        out.emplace_back();
      } else {
        out.back().push_back(c);
      }
    }
    return out;
  };
  // tau0 is the gate time; the spacing beyond it shows as the dead-time ratio.
  EXPECT_EQ(cells(rows[1])[0], "0.001");
  EXPECT_EQ(cells(rows[1])[1], "1");
  // ADEV at m = 4 has 6 terms, MDEV at m = 8 has 8: there, flagged.
  const std::vector<std::string> m4 = cells(rows[3]);
  ASSERT_EQ(m4.size(), 23u) << rows[3];
  EXPECT_EQ(m4[0], "0.004");
  EXPECT_EQ(m4[3], "6");
  EXPECT_EQ(m4[7], "1");
  EXPECT_EQ(m4[9], "23");
  EXPECT_EQ(m4[13], "0");
  const std::vector<std::string> m8 = cells(rows[4]);
  ASSERT_EQ(m8.size(), 23u) << rows[4];
  EXPECT_EQ(m8[15], "8");
  EXPECT_EQ(m8[19], "1");
  EXPECT_GT(std::stod(m8[14]), 0.0);  // sigma
  EXPECT_GT(std::stod(m8[16]), 0.0);  // edf
}

// The intervals follow the noise: found at each tau, or given with --noise.
TEST_F(AnalyzeCommand, IntervalsFollowTheNoiseFoundOrGiven) {
  // A random walk of frequency (RWFM), 2000 readings a second apart.
  std::mt19937_64 rng(3);
  std::normal_distribution<double> step(0, 0.01);
  std::string list;
  double f = 1e7;
  for (int i = 0; i < 2000; ++i) list += std::to_string(f += step(rng)) + "\n";
  const QString path = Write(QStringLiteral("walk.txt"), list);
  for (const auto& [noise, alpha, method] :
       {std::tuple{"auto", -2, "lag-1 ACF"}, std::tuple{"wpm", 2, "given"}}) {
    SCOPED_TRACE(noise);
    const Outcome o = Run({path, "--tau0", "1", "--noise", noise, "--format", "json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
    const QJsonArray table = doc["table"].toArray();
    ASSERT_GE(table.size(), 8);
    for (const int r : {0, 4}) {
      const QJsonObject row = table[r].toObject();
      const auto m = static_cast<std::size_t>(row["m"].toInt());
      EXPECT_EQ(row["noise"].toObject()["alpha"].toInt(), alpha) << m;
      EXPECT_EQ(row["noise"].toObject()["method"].toString().toStdString(), method) << m;
      for (const auto& [key, kind] :
           {std::pair{"oadev", stability::Kind::Oadev}, std::pair{"mdev", stability::Kind::Mdev}}) {
        EXPECT_DOUBLE_EQ(row[key].toObject()["edf"].toDouble(),
                         stability::Edf(kind, alpha, 2001, m))
            << key << " m=" << m;
      }
    }
    const bool given = std::string(noise) != "auto";
    EXPECT_EQ(doc["interval_method"].toString().contains("for WPM noise (given)"), given);
  }
}

}  // namespace
