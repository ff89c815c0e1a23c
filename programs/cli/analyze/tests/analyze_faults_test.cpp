// What happens to log files in a lab, and what analyze makes of it: a
// recording cut short, a file saved in another encoding, rows that claim
// what cannot be, a wrong reading among good ones, and the runs of a log
// whose gate changes at every row.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analyze_fixture.h"

namespace {

using cli_test::AnalyzeCommand;
using cli_test::Header;
using cli_test::Outcome;
using cli_test::Row;
using cli_test::Words;

// A 10 MHz input at the 10 ms gate: 100000 counts, give or take one (a
// random start phase), 100 Hz a count; `count(i)` may put in another.
template <typename Count>
std::string TenMegahertz(int rows, const Count& count) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> phase(0, 9);
  std::string text = Header;
  for (int i = 1; i <= rows; ++i) {
    const int c = count(i, 100000 + (phase(random) == 0) - (phase(random) == 0));
    text += Row(i, std::to_string(0.0101 * i) + ",177,0.01," + std::to_string(c) + "," +
                       std::to_string(c * 100LL) + ",100,ok");
  }
  return text;
}
std::string TenMegahertz(int rows) {
  return TenMegahertz(rows, [](int, int c) { return c; });
}

std::string JsonRow(int seq, int count) {
  return "{\"seq\":" + std::to_string(seq) +
         ",\"time_utc\":\"t\",\"elapsed_s\":" + std::to_string(seq * 0.0101) +
         ",\"gate_code\":177,\"gate_s\":0.01,\"count\":" + std::to_string(count) +
         ",\"frequency_hz\":" + std::to_string(count * 100LL) +
         ",\"resolution_hz\":100,\"status\":\"ok\"}\n";
}

// Cut anywhere in its last line, a recording analyses with one warning
// naming that line, from a file or standard input; cut lines elsewhere stay
// errors.
TEST_F(AnalyzeCommand, APartialLastLineIsIgnoredWithOneWarning) {
  const std::string csv = TenMegahertz(20);
  std::string jsonl;
  for (int i = 1; i <= 20; ++i) jsonl += JsonRow(i, 100000 + i % 3);
  struct Case {
    const char* name;
    std::string text;
    std::string lineNo;  // of the partial line
    std::string count;   // of the readings before it
  };
  const std::vector<Case> cases = {
      {"csv, fields lost", csv.substr(0, csv.size() - 20), "21", "19"},
      {"csv, status cut", csv.substr(0, csv.size() - 2), "21", "19"},
      {"csv, one field left", csv.substr(0, csv.rfind('\n', csv.size() - 2) + 3), "21", "19"},
      {"json lines, unterminated string", jsonl.substr(0, jsonl.size() - 5), "20", "19"},
      {"json lines, inside the object", jsonl.substr(0, jsonl.size() - 30), "20", "19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Write(QStringLiteral("cut.log"), c.text);
    const std::string message = ": warning: %: line " + c.lineNo +
                                ": partial last line ignored (the recording was cut short?)\n";
    const auto expect = [&](const Outcome& o, const std::string& name) {
      EXPECT_EQ(o.status, 0) << o.err;
      std::string want = message;
      want.replace(want.find('%'), 1, name);
      EXPECT_EQ(o.err, "tarvo-freq analyze" + want);
      EXPECT_NE(o.out.find("\ncount:               " + c.count + "\n"), std::string::npos) << o.out;
    };
    expect(Run({path}), path.toStdString());
    expect(Run({QStringLiteral("-")}, c.text), "standard input");
  }

  // Whole, without a last line feed: no warning.
  const Outcome whole = Run({QStringLiteral("-")}, csv.substr(0, csv.size() - 1));
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "");
  // The same cut in the middle is an error.
  const std::string middle = csv.substr(0, 200) + "\n" + csv.substr(csv.find('\n', 200) + 1);
  const Outcome o = Run({QStringLiteral("-")}, middle);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(": line 3: expected 9 fields, found "), std::string::npos) << o.err;
}

// A file in another encoding, or no text at all, is refused saying what it is.
TEST_F(AnalyzeCommand, TextThatIsNotUtf8OrBinaryIsNamed) {
  std::string utf16le("\xFF\xFE", 2);
  std::string bare;
  for (const char ch : Header + Row(1, "0.01,177,0.01,5,500,100,ok")) {
    utf16le += std::string{ch, '\0'};
    bare += std::string{'\0', ch};
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {utf16le,
       "UTF-16 text (byte-order mark FF FE); a log is UTF-8 or ASCII text: convert it "
       "first, e.g. iconv -f UTF-16 -t UTF-8"},
      {bare, "UTF-16 text without a byte-order mark (big-endian: every second byte is NUL)"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
       "binary data, not text (byte 26 at offset 6)"},
  };
  for (const auto& [content, message] : cases) {
    SCOPED_TRACE(message);
    const Outcome o = Run({Write(QStringLiteral("odd.csv"), content)});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("odd.csv: " + message), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
}

// Each ok row is checked for what it claims: an error naming its line, or
// with --lenient skipped, counted, and the run ended there.
TEST_F(AnalyzeCommand, RowsThatCannotBeAreErrorsOrSkippedWhenLenient) {
  struct Case {
    const char* name;
    std::string row;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"count beyond 24 bits", "0.055,177,0.01,16777216,1677721600,100,ok",
       "line 6: count '16777216' is not a reading: ok counts are 0 .. 16777214 (16777215, full "
       "scale, is an overflow)"},
      {"full scale as ok", "0.055,177,0.01,16777215,1677721500,100,ok", "line 6: count '16777215'"},
      {"frequency not count / gate", "0.055,177,0.01,100000,0,100,ok",
       "line 6: frequency_hz '0' is not count / gate_s = 100000 / 0.01 = 10000000 Hz"},
      {"off by more than half a count", "0.055,177,0.01,100000,10000051,100,ok",
       "line 6: frequency_hz '10000051'"},
      {"negative count", "0.055,177,0.01,-1,-100,100,ok", "line 6: count '-1' is not a reading"},
  };
  std::string good = Header;
  for (int i = 1; i <= 4; ++i)
    good += Row(i, std::to_string(0.011 * i) + ",177,0.01,100000,10000000,100,ok");
  std::string after;
  for (int i = 6; i <= 12; ++i)
    after += Row(i, std::to_string(0.011 * i) + ",177,0.01,100001,10000100,100,ok");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Write(QStringLiteral("claims.csv"), good + Row(5, c.row) + after);
    const Outcome strict = Run({path});
    EXPECT_EQ(strict.status, 2);
    EXPECT_NE(strict.err.find(c.message), std::string::npos) << strict.err;
    const Outcome lenient = Run({path, QStringLiteral("--lenient")});
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_NE(
        lenient.err.find(": warning: " + path.toStdString() +
                         ": 1 ok row that failed its checks skipped, ending its run: " + c.message),
        std::string::npos)
        << lenient.err;
    EXPECT_NE(Words(lenient.out)
                  .find("12 rows: 11 ok, 0 timeouts, 0 overflows, 0 gaps, 0 gate changes, "
                        "0 restarts, 1 skipped (failed their checks); 2 runs"),
              std::string::npos)
        << lenient.out;
    // The skipped row is a missing reading of the whole record.
    EXPECT_NE(Words(lenient.out)
                  .find("analysed: the whole record at gate 0.01 s: 2 of 2 runs, lines 2-13 (11 "
                        "readings) gaps: 1 (1 reading missing, 0.011 s without readings)"),
              std::string::npos)
        << lenient.out;
    const Outcome second = Run({path, QStringLiteral("--lenient"), "--run", "2"});
    EXPECT_NE(second.out.find("analysed:            run 2 of 2, lines 7-13 (7 readings)"),
              std::string::npos)
        << second.out;
  }
}

double Adev1(const Outcome& o) {
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(o.out)).object();
  return doc["table"].toArray()[0].toObject()["adev"].toObject()["sigma"].toDouble();
}

// One ok row of 0 Hz in a 10 MHz log (count and frequency agree: no row
// check can see it) is flagged where it is; analysed with it, ADEV at 10 ms
// is thousands of times what it is without; --remove-outliers gives the
// figure of the log without it.
TEST_F(AnalyzeCommand, AZeroHertzReadingIsFlaggedAndRemovedOnRequest) {
  const QString clean = Write(QStringLiteral("clean.csv"), TenMegahertz(1000));
  const QString zero = Write(QStringLiteral("zero.csv"),
                             TenMegahertz(1000, [](int i, int c) { return i == 400 ? 0 : c; }));
  const Outcome text = Run({zero});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(Words(text.out).find(" outliers: 1, kept in the analysis (--remove-outliers leaves "
                                 "them out): line 401 at 4.04 s: 0 Hz (rule: more than 5 x 100 Hz "
                                 "(1.4826 MAD) from the median of the 11 readings around) gate: "),
            std::string::npos)
      << text.out;
  const QStringList json{QStringLiteral("--format"), QStringLiteral("json")};
  const double cleanAdev = Adev1(Run(QStringList{clean} + json));
  const Outcome kept = Run(QStringList{zero} + json);
  const Outcome removed = Run(QStringList{zero, QStringLiteral("--remove-outliers")} + json);
  EXPECT_GT(Adev1(kept), 1000 * cleanAdev);
  EXPECT_NEAR(Adev1(removed), cleanAdev, 0.02 * cleanAdev);
  const QJsonObject outliers = QJsonDocument::fromJson(QByteArray::fromStdString(removed.out))
                                   .object()["outliers"]
                                   .toObject();
  EXPECT_EQ(outliers["count"].toInt(), 1);
  EXPECT_TRUE(outliers["removed"].toBool());
  EXPECT_EQ(outliers["first"].toArray()[0].toObject()["line"].toInt(), 401);
  const QJsonObject summary = QJsonDocument::fromJson(QByteArray::fromStdString(removed.out))
                                  .object()["summary"]
                                  .toObject();
  EXPECT_EQ(summary["count"].toInt(), 999);
  EXPECT_EQ(Run({clean}).out.find("outliers:            none"), Run({clean}).out.find("outliers:"));
}

// MTIE and TIE rms are a maximum and an rms: no interval in any form.
TEST_F(AnalyzeCommand, TimeErrorsHaveNoInterval) {
  const QString path = Write(QStringLiteral("te.csv"), TenMegahertz(200));
  const QStringList kinds{path, QStringLiteral("--deviations"), QStringLiteral("adev,mtie,tierms")};
  const Outcome text = Run(kinds);
  const std::string first = text.out.substr(text.out.find("\n  1.000e-02"), 140);
  EXPECT_EQ(first.find("0.000e+00"), std::string::npos) << first;
  const QJsonObject row =
      QJsonDocument::fromJson(
          QByteArray::fromStdString(Run(kinds + QStringList{"--format", "json"}).out))
          .object()["table"]
          .toArray()[0]
          .toObject();
  for (const char* kind : {"mtie", "tierms"}) {
    const QJsonObject p = row[kind].toObject();
    EXPECT_GT(p["sigma"].toDouble(), 0) << kind;
    for (const char* key : {"edf", "low", "high"}) EXPECT_TRUE(p[key].isNull()) << kind << key;
  }
  EXPECT_GT(row["adev"].toObject()["low"].toDouble(), 0);
  const std::string csv = Run(kinds + QStringList{"--format", "csv"}).out;
  const std::size_t at = csv.find("\n0.01,1,");
  ASSERT_NE(at, std::string::npos) << csv;
  const std::string line = csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
  // adev's six cells, then mtie: sigma, terms, three empty cells, few_terms.
  EXPECT_NE(line.find(",,,0,"), std::string::npos) << line;
}

// A log whose gate changes at every row has runs of one reading: listed all
// the same, though none can be analysed.
TEST_F(AnalyzeCommand, ListRunsListsRunsHoweverShort) {
  std::string text = Header;
  for (int i = 1; i <= 4; ++i) {
    text += Row(i, std::to_string(0.02 * i) + (i % 2 ? ",176,0.001,10000,10000000,1000,ok"
                                                     : ",177,0.01,100000,10000000,100,ok"));
  }
  const QString path = Write(QStringLiteral("auto.csv"), text);
  const Outcome list = Run({path, QStringLiteral("--list-runs")});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "run  lines              readings  gate (s)  ended by\n"
            "  1  2-2                      1  0.001     gate change  (the longest)\n"
            "  2  3-3                      1  0.01      gate change\n"
            "  3  4-4                      1  0.001     gate change\n"
            "  4  5-5                      1  0.01      end of input\n");
  const Outcome analysed = Run({path});
  EXPECT_EQ(analysed.status, 2);
  EXPECT_NE(analysed.err.find("the most readings at one gate (runs end at a gate change) are 2, "
                              "at gate 0.001 s; at least 3 are needed"),
            std::string::npos)
      << analysed.err;
}

// Runs of two readings, a time-out after each: no run is long enough alone,
// the whole record is (as is a gap row's restart of the times); --run N on
// one of them is still refused.
TEST_F(AnalyzeCommand, RecordOfShortRunsIsAnalysedWhole) {
  std::string text = Header;
  for (int i = 1; i <= 60; ++i) {
    const std::string count = std::to_string(100000 + i % 3);
    text += Row(i, std::to_string(0.0101 * i) + ",177,0.01," +
                       (i % 3 == 0 ? ",,100,timeout" : count + "," + count + "00,100,ok"));
  }
  const QString path = Write(QStringLiteral("short.csv"), text);
  const Outcome whole = Run({path});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_NE(Words(whole.out).find("the whole record at gate 0.01 s: 20 of 20 runs, lines 2-60 (40 "
                                  "readings)"),
            std::string::npos)
      << whole.out;
  const Outcome restarted = Run({QStringLiteral("-")}, Header + cli_test::Ok1 + cli_test::Ok2 +
                                                           Row(3, "0.03,176,0.001,,,1000,gap") +
                                                           cli_test::Ok1 + cli_test::Ok2);
  EXPECT_EQ(restarted.status, 0) << restarted.err;
  const Outcome one = Run({path, QStringLiteral("--run"), QStringLiteral("2")});
  EXPECT_EQ(one.status, 2);
  EXPECT_NE(one.err.find("run 2 has only 2 readings; at least 3 are needed"), std::string::npos)
      << one.err;
}

}  // namespace
