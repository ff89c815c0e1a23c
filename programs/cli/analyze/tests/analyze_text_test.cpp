// The text form: within 80 columns, prose wrapped and tables whole, and the
// same figures `measure --stats` prints from readings held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "analyze_fixture.h"
#include "engine/log_reader.h"
#include "stability/analysis.h"
#include "stability/deviation.h"

namespace {

using cli_test::AnalyzeCommand;
using cli_test::Header;
using cli_test::Outcome;
using cli_test::Row;
using cli_test::Words;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the deviation tables: from the line after the method's
// "n: terms averaged" to the next blank line.
std::vector<std::string> TableLines(const std::vector<std::string>& lines) {
  std::vector<std::string> table;
  bool in = false;
  for (const std::string& line : lines) {
    if (line.empty()) in = false;
    if (in) table.push_back(line);
    if (line.rfind("n: terms averaged", 0) == 0) in = true;
  }
  return table;
}

// A 10 MHz log with what makes the longest lines: a gap (a timeout), an
// outlier (a 0 Hz reading), a run appended at another gate; analysed with a
// drift removed, and with the spectrum and L(f).
TEST_F(AnalyzeCommand, TextKeepsWithin80ColumnsButForItsTables) {
  std::string log = Header;
  for (int i = 1; i <= 600; ++i) {
    const bool timeout = i == 300;
    const int count = i == 400 ? 0 : 100000 + (i * 7) % 3 - 1;
    log += Row(
        i, std::to_string(0.0101 * i) + ",177,0.01," +
               (timeout ? ",,100,timeout"
                        : std::to_string(count) + "," + std::to_string(count * 100LL) + ",100,ok"));
  }
  for (int i = 601; i <= 700; ++i) {
    log += Row(i, std::to_string(6.1 + 0.101 * (i - 600)) + ",178,0.1,1000000,10000000,10,ok");
  }
  const QString path = Write(QStringLiteral("long.csv"), log);
  for (const QStringList& options : {QStringList{"--remove-drift", "log"},
                                     QStringList{"--remove-drift", "linear", "--deviations",
                                                 "oadev", "--psd", "--carrier", "10000000"}}) {
    SCOPED_TRACE(options.join(' ').toStdString());
    const Outcome o = Run(QStringList{path} + options);
    ASSERT_EQ(o.status, 0) << o.err;
    // The same text without a limit: from the analyses the command makes.
    std::istringstream in(log);
    const engine::LogResult read = engine::ReadLog(in, {});
    ASSERT_TRUE(read.ok()) << read.error;
    stability::AnalysisOptions analysis;
    analysis.removeDrift =
        options[1] == "log" ? stability::DriftModel::Log : stability::DriftModel::Linear;
    if (options.size() > 2) {
      analysis.kinds = {stability::Kind::Oadev};
      analysis.psd = true;
      analysis.spectrum.carrier = 1e7;
    }
    const stability::AnalysisResult shown = stability::Analyze(read.log, analysis);
    ASSERT_TRUE(shown.ok()) << shown.error;
    const std::vector<stability::GateAnalysis> others =
        stability::OtherGates(read.log, shown.analysis, analysis);
    ASSERT_EQ(others.size(), 1u);
    const std::string unlimited =
        stability::FormatText(shown.analysis, others, 0, stability::TableLayout::Whole);

    // Only line ends moved; the tables are as they are without a limit.
    EXPECT_EQ(Words(o.out), Words(unlimited));
    const std::vector<std::string> lines = Lines(o.out);
    const std::vector<std::string> table = TableLines(lines);
    EXPECT_EQ(table, TableLines(Lines(unlimited)));
    ASSERT_FALSE(table.empty());
    const auto isTable = [&table](const std::string& line) {
      return std::find(table.begin(), table.end(), line) != table.end();
    };
    // Without the limit the summary, the method and the spectrum run wider.
    std::size_t wide = 0;
    for (const std::string& line : Lines(unlimited)) wide += !isTable(line) && line.size() > 80;
    EXPECT_GE(wide, options.size() > 2 ? 12u : 10u) << unlimited;
    for (const std::string& line : lines) {
      if (!isTable(line)) {
        EXPECT_LE(line.size(), 80u) << line;
      }
    }
  }
}

// `measure --stats` prints the same figures from readings held in memory.
TEST_F(AnalyzeCommand, ReportOfReadingsInMemoryMatchesTheCommand) {
  std::string log = Header;
  std::vector<double> frequency;
  std::vector<double> elapsed;
  for (int i = 1; i <= 64; ++i) {
    const int count = 12345 + (i * i) % 7;
    frequency.push_back(count * 1000.0);
    elapsed.push_back(0.0112 * i + 0.0001 * (i % 3));
    log += Row(i, std::to_string(elapsed.back()) + ",176,0.001," + std::to_string(count) + "," +
                      std::to_string(count) + "000,1000,ok");
  }
  const Outcome o = Run({Write(QStringLiteral("stats.csv"), log)});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string report = stability::FormatStabilityReport(frequency, elapsed, 0.001);
  EXPECT_EQ(report.rfind("analysed:            run 1 of 1 (64 readings)\n", 0), 0u) << report;
  // Within 80 columns on a terminal: the summary wrapped, a table a deviation.
  std::vector<std::string> lines;
  std::istringstream split(report);
  for (std::string line; std::getline(split, line);) {
    EXPECT_LE(line.size(), stability::StatsColumns) << line;
    lines.push_back(line);
  }
  // The same figures as the command's from the gate on (the command also
  // names the input and its lines): the summary's words, and each table the
  // tau and m, one deviation's columns and the noise of the command's rows.
  const auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::string all, word;
    while (in >> word) all += word + ' ';
    return all;
  };
  const std::size_t table = o.out.find("\n                           ");
  const std::size_t reportTable = report.find("\n                           ");
  ASSERT_NE(table, std::string::npos);
  EXPECT_EQ(words(report.substr(report.find("gate:"), reportTable - report.find("gate:"))),
            words(o.out.substr(o.out.find("gate:"), table - o.out.find("gate:"))));
  std::vector<std::string> rows;  // the command's table, headings included
  std::istringstream command(o.out.substr(table + 1));
  for (std::string line; std::getline(command, line) && !line.empty();) rows.push_back(line);
  const std::size_t kinds = stability::DefaultKinds.size();
  ASSERT_GT(rows.size(), 2u);
  std::size_t at = reportTable + 1;
  for (std::size_t k = 0; k < kinds; ++k) {
    for (const std::string& row : rows) {
      std::size_t end = report.find('\n', at);
      std::string got = report.substr(at, end - at);
      at = end + 1;
      // How the noise was told, on the next line where the row is too long.
      if (report.compare(at, 22, std::string(21, ' ') + '(') == 0) {
        end = report.find('\n', at);
        got += ' ' + report.substr(at + 21, end - at - 21);
        at = end + 1;
      }
      const std::size_t noise = 19 + 42 * kinds;
      EXPECT_EQ(got, row.substr(0, 19) + row.substr(19 + 42 * k, 42) + row.substr(noise)) << k;
    }
    at += 1;  // the blank line between tables
  }

  EXPECT_EQ(stability::FormatStabilityReport(std::vector<double>{1, 2}, {}, 0.001),
            "no stability figures: only 2 readings; at least 3 are needed\n");
}

}  // namespace
