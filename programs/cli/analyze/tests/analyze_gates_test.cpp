// Logs with readings at several gates (the Auto gate, or runs appended at
// another gate): each gate's record is analysed, in every output form.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "analyze_fixture.h"

namespace {

using cli_test::AnalyzeCommand;
using cli_test::GateLog;
using cli_test::Header;
using cli_test::Outcome;
using cli_test::Row;

// Run 1: lines 2-21 at 1 ms; runs 2 (lines 22-61, the longest) and 3
// (lines 63-92) at 10 ms, an overflow between them; run 4: lines 93-97 at 1 ms.
std::string FourRuns() {
  return GateLog().Add(20, true).Add(40, false).Overflow().Add(30, false).Add(5, true).Text();
}

// The lines of a CSV output: its comments, its header and its rows.
struct CsvLines {
  std::vector<std::string> comments;
  std::string header;
  std::vector<std::string> rows;
};
CsvLines SplitCsv(const std::string& csv) {
  CsvLines lines;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) break;  // the spectrum's table follows
    if (line[0] == '#') {
      lines.comments.push_back(line);
    } else if (lines.header.empty()) {
      lines.header = line;
    } else {
      lines.rows.push_back(line);
    }
  }
  return lines;
}

QJsonObject JsonOf(const Outcome& o) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
}

// An Auto-gate log at 1 MHz: the 1 ms and 10 ms gates in turn, an overflow
// among them. Each gate is a run of its own; the record at one gate is analysed.
TEST_F(AnalyzeCommand, AutoGateLogIsSplitAtEachGateChange) {
  const QString path = Write(QStringLiteral("auto.csv"), FourRuns());

  const Outcome list = Run({path, "--list-runs"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "run  lines              readings  gate (s)  ended by\n"
            "  1  2-21                    20  0.001     gate change\n"
            "  2  22-61                   40  0.01      overflow  (the longest)\n"
            "  3  63-92                   30  0.01      gate change\n"
            "  4  93-97                    5  0.001     end of input\n");

  // The gate with the most readings, 0.01 s: runs 2 and 3 with the overflow
  // between them; --gate 0.001 the first and last runs, the 10 ms readings
  // between them missing: 0.7253 s between the runs, 659.4 spacings of 1.1 ms.
  const Outcome most = Run({path});
  ASSERT_EQ(most.status, 0) << most.err;
  // The summary wraps within 80 columns, its values under each other.
  EXPECT_EQ(most.out.rfind(
                "input:               CSV, 96 rows: 95 ok, 0 timeouts, 1 overflow, 0 gaps, 2 gate\n"
                "                     changes, 0 restarts; 4 runs\n"
                "analysed:            the whole record at gate 0.01 s (the most readings of the\n"
                "                     log's 2 gates; --gate G for one alone): 2 of 4 runs, lines\n"
                "                     22-92 (70 readings)\n"
                "gaps:                1 (1 reading missing, 0.0102 s without readings); the\n"
                "                     deviations leave out every term that spans a gap\n",
                0),
            0u)
      << most.out;
  EXPECT_NE(most.out.find("\ngate:                0.01 s\n"), std::string::npos);
  // The text goes on with the record at the other gate, a table of its own.
  const std::size_t second = most.out.find(
      "\n\ninput:               CSV, 96 rows: 95 ok, 0 timeouts, 1 overflow, 0 gaps, 2 gate\n"
      "                     changes, 0 restarts; 4 runs\n"
      "analysed:            the whole record at gate 0.001 s (of the log's 2 gates): 2\n"
      "                     of 4 runs, lines 2-97 (25 readings)\n");
  EXPECT_NE(second, std::string::npos) << most.out;
  EXPECT_NE(most.out.find("\ngate:                0.001 s\n", second), std::string::npos);
  EXPECT_NE(most.out.find("  1.000e-03       1  ", second), std::string::npos);
  const Outcome fast = Run({path, "--gate", "0.001", "--format", "json"});
  ASSERT_EQ(fast.status, 0) << fast.err;
  const QJsonObject record =
      QJsonDocument::fromJson(QByteArray::fromStdString(fast.out)).object()["record"].toObject();
  EXPECT_EQ(record["runs"].toArray(), (QJsonArray{1, 4}));
  EXPECT_EQ(record["readings"].toInt(), 25);
  EXPECT_EQ(record["gaps"].toInt(), 1);
  EXPECT_EQ(record["missing_readings"].toInt(), 658);
  const Outcome none = Run({path, "--gate", "0.1"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("the log has no readings at gate 0.1 s; its gates: 0.001, 0.01 s"),
            std::string::npos)
      << none.err;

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

// Without --gate, CSV and JSON carry every gate: the CSV one table whose rows
// are those of each gate alone after a gate_s cell, the JSON the gate of the
// most readings at the top and every gate, in order, under "gates".
TEST_F(AnalyzeCommand, CsvAndJsonCarryEveryGate) {
  const QString path = Write(QStringLiteral("auto.csv"), FourRuns());
  const Outcome csv = Run({path, "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const CsvLines all = SplitCsv(csv.out);
  ASSERT_FALSE(all.comments.empty());
  EXPECT_EQ(all.comments[0],
            "# gates: 0.001, 0.01 s; the record at each in one table, gate_s its first column "
            "(--gate G for one alone)");
  std::vector<std::string> rows;
  std::vector<std::string> summaries;  // of each gate alone, without its method lines
  std::string header;
  for (const char* gate : {"0.001", "0.01"}) {
    const Outcome alone = Run({path, "--gate", gate, "--format", "csv"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const CsvLines lines = SplitCsv(alone.out);
    header = lines.header;
    for (const std::string& row : lines.rows) rows.push_back(gate + ("," + row));
    summaries.push_back("# gate_s = " + std::string(gate));
    for (const std::string& comment : lines.comments) {
      if (comment.rfind("# 68 %", 0) == 0) break;
      summaries.push_back(comment);
    }
  }
  EXPECT_EQ(all.header, "gate_s," + header);
  EXPECT_EQ(all.rows, rows);
  // The summary of the 1 ms gate as it reads alone; then the 10 ms one's, the
  // gate of the most readings.
  const auto at = [&](const std::string& line) {
    return std::find(all.comments.begin(), all.comments.end(), line) - all.comments.begin();
  };
  const std::ptrdiff_t slow = at("# gate_s = 0.01");
  ASSERT_LT(slow, static_cast<std::ptrdiff_t>(all.comments.size()));
  const std::ptrdiff_t fastLines =
      std::find(summaries.begin(), summaries.end(), "# gate_s = 0.01") - summaries.begin();
  EXPECT_EQ(std::vector<std::string>(all.comments.begin() + 1, all.comments.begin() + slow),
            std::vector<std::string>(summaries.begin(), summaries.begin() + fastLines));
  EXPECT_NE(all.comments[static_cast<std::size_t>(slow) + 2].find("(the most readings of the "),
            std::string::npos);

  const Outcome json = Run({path, "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  QJsonObject top = JsonOf(json);
  const QJsonArray gates = top["gates"].toArray();
  top.remove("gates");
  ASSERT_EQ(gates.size(), 2);
  EXPECT_EQ(top["gate_s"].toDouble(), 0.01);
  EXPECT_EQ(gates[1].toObject(), top);
  EXPECT_EQ(gates[0].toObject(), JsonOf(Run({path, "--gate", "0.001", "--format", "json"})));

  // One gate asked for, or one run: the output of one gate, as ever.
  for (const QStringList& one : {QStringList{"--gate", "0.01"}, QStringList{"--run", "2"}}) {
    SCOPED_TRACE(one.join(' ').toStdString());
    const Outcome c = Run(QStringList{path, "--format", "csv"} + one);
    EXPECT_EQ(SplitCsv(c.out).header.rfind("tau_s,m,", 0), 0u) << c.out;
    EXPECT_FALSE(JsonOf(Run(QStringList{path, "--format", "json"} + one)).contains("gates"));
  }
  // --compare gives each log what it gives alone.
  const QString single = Write(QStringLiteral("slow.csv"), GateLog().Add(40, false).Text());
  const Outcome compared = Run({"--compare", path, single, "--format", "json"});
  ASSERT_EQ(compared.status, 0) << compared.err;
  const std::string second = "==> " + single.toStdString() + " <==\n";
  ASSERT_NE(compared.out.find(second), std::string::npos) << compared.out;
  EXPECT_EQ(compared.out.substr(compared.out.find('\n') + 1,
                                compared.out.find(second) - compared.out.find('\n') - 2),
            json.out);
}

// The spectrum of each gate: one more table, gate_s first.
TEST_F(AnalyzeCommand, CsvSpectrumOfEveryGate) {
  const std::string log = GateLog().Add(300, true).Add(300, false).Add(300, true).Text();
  const Outcome o = Run({Write(QStringLiteral("psd.csv"), log), "--psd", "--format", "csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::size_t spectra = o.out.find("\n\n");
  ASSERT_NE(spectra, std::string::npos) << o.out;
  std::istringstream in(o.out.substr(spectra + 2));
  std::vector<std::string> notes;
  std::string header;
  std::vector<std::string> gates;  // the first cell of each row, once each
  for (std::string line; std::getline(in, line);) {
    if (line[0] == '#') {
      notes.push_back(line.substr(0, line.find(':')));
    } else if (header.empty()) {
      header = line;
    } else if (const std::string gate = line.substr(0, line.find(','));
               gates.empty() || gates.back() != gate) {
      gates.push_back(gate);
    }
  }
  EXPECT_EQ(header, "gate_s,f_hz,s_y_per_hz,s_x_s2_per_hz");
  EXPECT_EQ(gates, (std::vector<std::string>{"0.001", "0.01"}));
  ASSERT_GE(notes.size(), 4u);
  EXPECT_EQ(notes.front(), "# gate_s = 0.001");
  EXPECT_EQ(notes.back(), "# gate_s = 0.01");
}

// A gate whose record cannot be analysed is named with the reason in each
// form; the others are analysed.
TEST_F(AnalyzeCommand, AGateThatCannotBeAnalysedIsNamedInEachForm) {
  const QString path =
      Write(QStringLiteral("short.csv"), GateLog().Add(40, false).Add(2, true).Text());
  const std::string why = "the record at gate 0.001 s has only 2 readings; at least 3 are needed";
  const Outcome text = Run({path});
  ASSERT_EQ(text.status, 0) << text.err;
  // Wrapped within 80 columns, as all prose is.
  EXPECT_NE(text.out.find("\n\ngate 0.001 s: the record at gate 0.001 s has only 2 readings; at "
                          "least 3 are\n  needed\n"),
            std::string::npos)
      << text.out;
  const Outcome csv = Run({path, "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const CsvLines lines = SplitCsv(csv.out);
  EXPECT_EQ(lines.comments[1], "# gate_s = 0.001: " + why);
  ASSERT_FALSE(lines.rows.empty());
  for (const std::string& row : lines.rows) EXPECT_EQ(row.rfind("0.01,", 0), 0u) << row;
  const QJsonArray gates = JsonOf(Run({path, "--format", "json"}))["gates"].toArray();
  ASSERT_EQ(gates.size(), 2);
  EXPECT_EQ(gates[0].toObject(),
            (QJsonObject{{"gate_s", 0.001}, {"error", QString::fromStdString(why)}}));
  EXPECT_EQ(gates[1].toObject()["gate_s"].toDouble(), 0.01);
}

}  // namespace
