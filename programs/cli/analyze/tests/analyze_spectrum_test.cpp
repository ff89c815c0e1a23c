// analyze --psd and the long-tau and parabolic deviations through the
// command: the spectrum in each form, its usage errors, and those kinds in
// the table.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analyze_fixture.h"

namespace {

using cli_test::AnalyzeCommand;
using cli_test::Outcome;
using cli_test::Words;

// Frequencies about 10 MHz with white FM of sigma_y = 1e-10, one a line.
std::string WhiteFm(std::size_t n) {
  // The fixed seed gives the same noise on each run. The standard leaves the algorithm of
  // normal_distribution to the library, so the values may differ between libraries and suit checks
  // with a tolerance.
  std::mt19937_64 rng(8);
  std::normal_distribution<double> normal(0, 1e-10);
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    char line[64];
    // 17 significant digits carry a double through text unchanged. One sigma is only 1e-3 Hz on 10
    // MHz, so a shorter format such as %g would round the noise away.
    std::snprintf(line, sizeof line, "%.17g\n", 10e6 * (1 + normal(rng)));
    text += line;
  }
  return text;
}

// Output that does not parse gives an empty object, whose members then read as zero or empty
// instead of crashing the test.
QJsonObject Json(const Outcome& o) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
}

TEST_F(AnalyzeCommand, SpectrumInEachForm) {
  const std::string input = WhiteFm(4096);
  // The carrier is what adds L(f): l_dbc is expected here, and the text run below, without a
  // carrier, must not mention it.
  const Outcome json =
      Run({"-", "--tau0", "0.01", "--psd", "--carrier", "10e6", "--format", "json"}, input);
  ASSERT_EQ(json.status, 0) << json.err;
  const QJsonObject psd = Json(json)["psd"].toObject();
  EXPECT_EQ(psd["segment"].toInt(), 512);
  // Half-overlapping segments of 512 start every 256 readings: (4096 - 512) / 256 + 1 = 15.
  EXPECT_EQ(psd["segments"].toInt(), 15);
  EXPECT_DOUBLE_EQ(psd["resolution_hz"].toDouble(), 1 / 5.12);
  // A segment of 512 has 257 one-sided frequencies; 512 / 2 - 1 = 255 remain without zero and the
  // Nyquist frequency.
  EXPECT_EQ(psd["f_hz"].toArray().size(), 255);
  EXPECT_EQ(psd["s_y"].toArray().size(), 255);
  EXPECT_EQ(psd["l_dbc"].toArray().size(), 255);
  // White FM of sigma_y over tau0: h0 = 2 sigma_y^2 tau0, across the spectrum.
  const QJsonArray noise = psd["noise"].toArray();
  ASSERT_FALSE(noise.isEmpty());
  // The spectrum may be split into several noise regions, and a narrow one can be misjudged by
  // chance, so only the region with the most bins is held to white FM.
  QJsonObject widest = noise[0].toObject();
  for (const auto& r : noise) {
    if (r.toObject()["bins"].toInt() > widest["bins"].toInt()) widest = r.toObject();
  }
  EXPECT_EQ(widest["name"].toString(), "WFM");
  // More than 127 of 255 bins means that white FM covers over half of the spectrum.
  EXPECT_GT(widest["bins"].toInt(), 127);
  // The expected h0 is 2 x (1e-10)^2 x 0.01 = 2e-22; the estimate from random data may be 10 %
  // off.
  EXPECT_NEAR(widest["h"].toDouble() / (2 * 1e-20 * 0.01), 1, 0.1);

  const Outcome text = Run({"-", "--tau0", "0.01", "--psd"}, input);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(Words(text.out).find("power spectral density of y: Welch's method: 15 segments of 512 "
                                 "readings, Hann window, 50 % overlap"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("WFM  slope"), std::string::npos);
  EXPECT_EQ(text.out.find("L(f)"), std::string::npos);  // no carrier, no L(f)

  const Outcome csv =
      Run({"-", "--tau0", "0.01", "--psd", "--psd-segment", "1024", "--format", "csv"}, input);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::size_t header = csv.out.find("\nf_hz,s_y_per_hz,s_x_s2_per_hz\n");
  ASSERT_NE(header, std::string::npos);
  // 31 is the length of the header text searched for, both line breaks included, so bins starts at
  // the first data row.
  const std::string bins = csv.out.substr(header + 31);
  // One row per frequency, 1024 / 2 - 1 = 511; the exact count also shows that nothing follows the
  // spectrum.
  EXPECT_EQ(std::count(bins.begin(), bins.end(), '\n'), 511);
  EXPECT_EQ(bins.substr(0, bins.find(',')), "0.09765625");  // 1 / (1024 x 0.01 s)
  // Without --psd no trace of it.
  EXPECT_FALSE(Json(Run({"-", "--tau0", "0.01", "--format", "json"}, input)).contains("psd"));
}

TEST_F(AnalyzeCommand, SpectrumUsageAndInputErrors) {
  const std::string input = WhiteFm(100);
  // Each case pairs the extra arguments with a part of the message expected. The first two give an
  // option that needs --psd without it.
  const std::vector<std::pair<QStringList, std::string>> cases = {
      {{"--carrier", "10e6"}, "--carrier is for --psd"},
      {{"--psd-segment", "64"}, "--psd-segment is for --psd"},
      {{"--psd", "--psd-segment", "15"},
       "invalid value '15' for --psd-segment: give an even number of readings, 16 or more"},
      {{"--psd", "--carrier", "0"}, "invalid value '0' for --carrier: give a frequency above 0 Hz"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome o = Run(QStringList{"-", "--tau0", "1"} + args, input);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
  }
  // The segment length is valid in itself, but the input has only 100 readings. The message is
  // compared whole, so nothing else may be on the error stream.
  const Outcome shortInput = Run({"-", "--tau0", "1", "--psd", "--psd-segment", "128"}, input);
  EXPECT_EQ(shortInput.status, 2);
  EXPECT_EQ(shortInput.err,
            "tarvo-freq analyze: standard input: a spectrum with segments of 128 points needs 128 "
            "readings or more\n");
}

// The 1000-point set of NIST SP 1065 through the command: MTOTDEV at m = 10
// as an independent program gives it, and the Theo rows at 0.75 m tau0.
TEST_F(AnalyzeCommand, NewDeviationsThroughTheCommand) {
  std::string input;
  // The generator needs 64 bits: 16807 times a value near 2^31 is about 3.6e13. Each value is
  // written before the step, so the first reading is 1234567890 / 2147483647, written as 0.574890.
  std::uint64_t n = 1234567890;
  for (int i = 0; i < 1000; ++i) {
    input += std::to_string(static_cast<double>(n) / 2147483647.0) + "\n";
    n = (16807 * n) % 2147483647;
  }
  const Outcome o =
      Run({"-", "--tau0", "1", "--input", "fractional", "--taus", "decade", "--deviations",
           "mtotdev,ttotdev,htotdev,theo1,theoh,pdev", "--format", "json"},
          input);
  ASSERT_EQ(o.status, 0) << o.err;
  const QJsonObject doc = Json(o);
  EXPECT_EQ(doc["deviations"].toArray(),
            (QJsonArray{"mtotdev", "ttotdev", "htotdev", "theo1", "theoh", "pdev"}));
  // Stays false if no row holds Theo1, which would otherwise let the checks in the loop pass
  // without running.
  bool theoRow = false;
  for (const auto& value : doc["table"].toArray()) {
    const QJsonObject row = value.toObject();
    const double m = row["m"].toDouble();
    // A row belongs to one kind of tau. With m = 10, MTOTDEV stands at 10 s and Theo1 at 7.5 s, so
    // each must be null in the other's row; isNull is false for a key left out, so the key has to
    // be there.
    if (row["mtotdev"].isObject()) {
      EXPECT_DOUBLE_EQ(row["tau_s"].toDouble(), m);
      if (m == 10) {
        EXPECT_NEAR(row["mtotdev"].toObject()["sigma"].toDouble(), 5.55289e-02, 1e-7);
      }
      EXPECT_TRUE(row["theo1"].isNull());
    }
    if (row["theo1"].isObject()) {
      theoRow = true;
      EXPECT_DOUBLE_EQ(row["tau_s"].toDouble(), 0.75 * m);
      EXPECT_TRUE(row["mtotdev"].isNull());
      EXPECT_GT(row["theo1"].toObject()["edf"].toDouble(), 0);
    }
  }
  EXPECT_TRUE(theoRow);
}

// A log whose time-outs split it into stretches of 1000, 998 and 999
// readings: Welch's segments of 256 stay inside them (6 each, where the 2997
// readings closed up would give 22), and Theo1 has rows, its terms those
// the stretches hold (m = 2: 999 + 997 + 998).
TEST_F(AnalyzeCommand, SpectrumAndTheo1OverALogWithTimeouts) {
  std::mt19937_64 rng(4);
  std::normal_distribution<double> noise;
  std::string log = cli_test::Header;
  for (int i = 1; i <= 3000; ++i) {
    // Readings 1 to 1000, 1003 to 2000 and 2002 to 3000 remain; the two adjacent time-outs make a
    // single gap.
    const bool timeout = i == 1001 || i == 1002 || i == 2001;
    // Counts over a 0.01 s gate: 100003 counts are 10000300 Hz, hence the "00" appended for the
    // frequency. A time-out leaves both fields empty.
    const std::string count = std::to_string(100000 + std::llround(3 * noise(rng)));
    log += cli_test::Row(i, std::to_string(0.01 * i) + ",177,0.01," +
                                (timeout ? ",,100,timeout" : count + "," + count + "00,100,ok"));
  }
  const QString input = Write(QStringLiteral("timeouts.csv"), log);
  const Outcome json = Run(
      {input, "--psd", "--psd-segment", "256", "--deviations", "oadev,theo1", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const QJsonObject doc = Json(json);
  // Segments start every 128 readings, so the 998 stretch holds (998 - 256) / 128 + 1 = 6, rounded
  // down, and so do the other two: 18 in all.
  EXPECT_EQ(doc["psd"].toObject()["segments"].toInt(), 18);
  std::size_t theoRows = 0;
  for (const auto& value : doc["table"].toArray()) {
    const QJsonObject theo1 = value.toObject()["theo1"].toObject();
    // A null or absent theo1 converts to an empty object, so rows of other deviations are passed
    // over.
    if (theo1.isEmpty()) continue;
    ++theoRows;
    if (value.toObject()["m"].toInt() == 2) {
      // Each stretch loses one term at m = 2. Joined across the gaps, the 2997 readings would lose
      // only one and give 2996.
      EXPECT_EQ(theo1["terms"].toInt(), 2994);
    }
  }
  EXPECT_GE(theoRows, 8u);  // m = 2 .. 256 at least, as in one stretch alone
  const Outcome text = Run({input, "--psd", "--psd-segment", "256"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(Words(text.out).find("Welch's method: 18 segments of 256 readings within 3 of the 3 "
                                 "stretches between gaps (none spans a gap)"),
            std::string::npos)
      << text.out;
  // The 2997 readings together would be enough for 1024; the refusal shows that the longest
  // unbroken stretch is what counts.
  const Outcome tooLong = Run({input, "--psd", "--psd-segment", "1024"});
  EXPECT_EQ(tooLong.status, 2);
  EXPECT_NE(tooLong.err.find("needs 1024 readings or more in a row without a gap; the longest "
                             "stretch has 1000"),
            std::string::npos)
      << tooLong.err;
}

}  // namespace
