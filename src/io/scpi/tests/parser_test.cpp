// The parser layer: NR3 numbers, splitting a line into units, what a unit
// parses to, and header lookup in the tree with optional nodes and levels.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "scpi/command_tree.h"
#include "scpi/error_queue.h"
#include "scpi/number.h"
#include "scpi/parser.h"

namespace {

TEST(Nr3, Formats) {
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {12345678, "+1.23456780000000E+07"},
      {0.001, "+1.00000000000000E-03"},
      {0, "+0.00000000000000E+00"},
      {-0.0, "+0.00000000000000E+00"},
      {-2.5, "-2.50000000000000E+00"},
      {16777215000.0, "+1.67772150000000E+10"},
      {1e-300, "+1.00000000000000E-300"},
      {std::numeric_limits<double>::quiet_NaN(), "+9.91000000000000E+37"},
      {std::numeric_limits<double>::infinity(), "+9.90000000000000E+37"},
      {-std::numeric_limits<double>::infinity(), "-9.90000000000000E+37"},
  };
  for (const auto& row : rows) EXPECT_EQ(scpi::FormatNr3(row.value), row.text) << row.text;
}

// A program that switched to a locale with a decimal comma still answers with '.'.
// The test sets the process's locale on purpose, with no other thread running.
// NOLINTBEGIN(concurrency-mt-unsafe)
TEST(Nr3, IgnoresTheLocale) {
#ifdef SCPI_TEST_LOCPATH
  setenv("LOCPATH", SCPI_TEST_LOCPATH, 1);
#endif
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "locale de_DE.UTF-8 not available";
  }
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(scpi::FormatNr3(1.5), "+1.50000000000000E+00");
  scpi::ParseOutcome parsed = scpi::ParseUnit("X 1.5");
  std::setlocale(LC_NUMERIC, before.c_str());
  ASSERT_TRUE(parsed.unit);
  EXPECT_EQ(parsed.unit->parameters.at(0).number, 1.5);
}
// NOLINTEND(concurrency-mt-unsafe)

TEST(SplitUnits, SplitsOutsideQuotes) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(scpi::SplitUnits(""), V{""});
  EXPECT_EQ(scpi::SplitUnits("A;B;"), (V{"A", "B", ""}));
  EXPECT_EQ(scpi::SplitUnits("A 'x;y';B \"p;'q\""), (V{"A 'x;y'", "B \"p;'q\""}));
  EXPECT_EQ(scpi::SplitUnits("A 'it''s;';B"), (V{"A 'it''s;'", "B"}));
}

TEST(ParseUnit, HeaderAndParameters) {
  const scpi::ParseOutcome out =
      scpi::ParseUnit(" :sens:FREQ:gate:TIME?\t-1.5e-3 ms , DEF,'a''b' ");
  ASSERT_EQ(out.error, 0);
  ASSERT_TRUE(out.unit);
  const scpi::ProgramUnit& unit = *out.unit;
  EXPECT_TRUE(unit.absolute);
  EXPECT_TRUE(unit.query);
  EXPECT_FALSE(unit.common);
  EXPECT_EQ(unit.mnemonics, (std::vector<std::string>{"sens", "FREQ", "gate", "TIME"}));
  EXPECT_EQ(unit.headerText, ":sens:FREQ:gate:TIME?");
  ASSERT_EQ(unit.parameters.size(), 3u);
  EXPECT_EQ(unit.parameters[0].kind, scpi::Parameter::Kind::Number);
  EXPECT_DOUBLE_EQ(unit.parameters[0].number, -1.5e-3);
  EXPECT_EQ(unit.parameters[0].suffix, "ms");
  EXPECT_EQ(unit.parameters[1].kind, scpi::Parameter::Kind::Characters);
  EXPECT_EQ(unit.parameters[1].text, "DEF");
  EXPECT_EQ(unit.parameters[2].kind, scpi::Parameter::Kind::String);
  EXPECT_EQ(unit.parameters[2].text, "a'b");
}

TEST(ParseUnit, NumberForms) {
  const struct {
    const char* text;
    double value;
    const char* suffix;
  } rows[] = {
      {"X 5", 5, ""},         {"X +.5", 0.5, ""},  {"X 5.", 5, ""},    {"X 1E3", 1000, ""},
      {"X 1 e-3", 0.001, ""}, {"X 2 EX", 2, "EX"}, {"X 7HZ", 7, "HZ"}, {"X -0", 0, ""},
  };
  for (const auto& row : rows) {
    const scpi::ParseOutcome out = scpi::ParseUnit(row.text);
    ASSERT_TRUE(out.unit) << row.text << " error " << out.error;
    ASSERT_EQ(out.unit->parameters.size(), 1u) << row.text;
    EXPECT_DOUBLE_EQ(out.unit->parameters[0].number, row.value) << row.text;
    EXPECT_EQ(out.unit->parameters[0].suffix, row.suffix) << row.text;
  }
}

TEST(ParseUnit, Errors) {
  const struct {
    const char* text;
    int error;
  } rows[] = {
      {"*", scpi::err::CommandError},
      {"A:", scpi::err::CommandError},
      {"A::B", scpi::err::CommandError},
      {"?", scpi::err::CommandError},
      {"A?B", scpi::err::SyntaxError},
      {"A 1 2", scpi::err::SyntaxError},
      {"A ,1", scpi::err::SyntaxError},
      {"A #H1F", scpi::err::SyntaxError},
      {"A -", scpi::err::SyntaxError},
      {"A \"abc", scpi::err::SyntaxError},
      {"\x80", scpi::err::InvalidCharacter},
      {"ABCDEFGHIJKLM", scpi::err::ProgramMnemonicTooLong},
      {"A 1e400", scpi::err::NumericDataError},
  };
  for (const auto& row : rows) {
    const scpi::ParseOutcome out = scpi::ParseUnit(row.text);
    EXPECT_FALSE(out.unit) << row.text;
    EXPECT_EQ(out.error, row.error) << row.text;
  }
  const scpi::ParseOutcome empty = scpi::ParseUnit(" \t ");
  EXPECT_FALSE(empty.unit);
  EXPECT_EQ(empty.error, 0);
}

TEST(Mnemonic, ShortOrLongFormOnly) {
  EXPECT_TRUE(scpi::MnemonicMatches("FREQuency", "freq"));
  EXPECT_TRUE(scpi::MnemonicMatches("FREQuency", "FREQUENCY"));
  EXPECT_FALSE(scpi::MnemonicMatches("FREQuency", "FREQU"));
  EXPECT_FALSE(scpi::MnemonicMatches("FREQuency", "FRE"));
  EXPECT_TRUE(scpi::MnemonicMatches("GATE", "gate"));
}

class Tree : public testing::Test {
 protected:
  Tree() {
    time = tree.add("[SENSe]:FREQuency:GATE:TIME");
    next = tree.add("SYSTem:ERRor:[NEXT]");
    measure = tree.add("MEASure:[SCALar]:FREQuency");
  }
  using Path = std::vector<std::string>;
  scpi::CommandTree tree;
  int time = -1;
  int next = -1;
  int measure = -1;
};

TEST_F(Tree, FindsWithAndWithoutOptionalNodes) {
  const struct {
    Path current;
    bool absolute;
    Path header;
    int id;
    Path after;
  } rows[] = {
      {{}, false, {"SENS", "FREQ", "GATE", "TIME"}, time, {"SENSE", "FREQUENCY", "GATE"}},
      {{}, false, {"FREQ", "GATE", "TIME"}, time, {"SENSE", "FREQUENCY", "GATE"}},
      {{"SENSE", "FREQUENCY", "GATE"}, false, {"TIME"}, time, {"SENSE", "FREQUENCY", "GATE"}},
      {{"SENSE", "FREQUENCY"}, false, {"GATE", "TIME"}, time, {"SENSE", "FREQUENCY", "GATE"}},
      {{"SENSE", "FREQUENCY", "GATE"},
       true,
       {"FREQ", "GATE", "TIME"},
       time,
       {"SENSE", "FREQUENCY", "GATE"}},
      {{}, false, {"SYST", "ERR"}, next, {"SYSTEM"}},
      {{}, false, {"SYST", "ERR", "NEXT"}, next, {"SYSTEM", "ERROR"}},
      {{"SYSTEM"}, false, {"ERR"}, next, {"SYSTEM"}},
      {{}, false, {"MEAS", "FREQ"}, measure, {"MEASURE", "SCALAR"}},
      {{}, false, {"MEAS", "SCAL", "FREQ"}, measure, {"MEASURE", "SCALAR"}},
  };
  for (const auto& row : rows) {
    const auto match = tree.find(row.current, row.absolute, row.header);
    ASSERT_TRUE(match) << row.header.back();
    EXPECT_EQ(match->id, row.id);
    EXPECT_EQ(match->path, row.after);
  }
}

TEST_F(Tree, RefusesWhatIsNotThere) {
  const struct {
    Path current;
    Path header;
  } rows[] = {
      {{}, {"TIME"}},                                  // leaf without its parents
      {{"SYSTEM"}, {"FREQ", "GATE", "TIME"}},          // another subsystem, no ':'
      {{}, {"SENS", "FREQ", "GATE", "TIME", "TIME"}},  // too deep
      {{}, {"SENS", "SENS", "FREQ", "GATE", "TIME"}},
      {{}, {"SYST"}},  // a node that is not a leaf
      {{}, {}},
  };
  for (const auto& row : rows) EXPECT_FALSE(tree.find(row.current, false, row.header));
}

TEST(ErrorQueue, FormatsAndOverflows) {
  scpi::ErrorQueue queue;
  queue.push(scpi::err::UndefinedHeader, "A\"B\x01");
  EXPECT_EQ(scpi::FormatError(queue.pop()), "-113,\"Undefined header;A'B?\"");
  EXPECT_EQ(scpi::FormatError(queue.pop()), "0,\"No error\"");
  for (int i = 0; i < 40; ++i) queue.push(-100 - i % 3);
  EXPECT_EQ(queue.size(), scpi::ErrorQueue::Capacity);
  for (std::size_t i = 0; i + 1 < scpi::ErrorQueue::Capacity; ++i) {
    EXPECT_EQ(queue.pop().code, -100 - static_cast<int>(i % 3));
  }
  EXPECT_EQ(queue.pop().code, scpi::err::QueueOverflow);
  EXPECT_TRUE(queue.empty());
  queue.push(1, std::string(400, 'x'));
  EXPECT_EQ(scpi::FormatError(queue.pop()).size(), std::string("1,\"\"").size() + 255);
}

}  // namespace
