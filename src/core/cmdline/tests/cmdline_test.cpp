#include "cmdline/cmdline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Duration, UnitsAndRefusals) {
  struct Case {
    const char* text;
    std::optional<std::chrono::nanoseconds> want;
  };
  const std::vector<Case> cases = {
      {"90s", 90s}, {"10m", 10min}, {"2h", 2h},     {"250ms", 250ms}, {"1.5s", 1500ms},
      {"3", 3s},    {"0", 0s},      {" 5s ", 5s},   {"", {}},         {"s", {}},
      {"-1s", {}},  {"10x", {}},    {"1e400s", {}}, {"nan", {}},      {"9000h", {}},
      {"5 s", 5s},  {"1,5s", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmdline::ParseDuration(QString::fromLatin1(c.text)), c.want) << c.text;
  }
}

TEST(Message, LowerCaseWithoutFullStop) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Unknown option 'bogus'.", "unknown option 'bogus'"},
      {"Missing value after '--gate'.", "missing value after '--gate'"},
      {"already fine", "already fine"},
      {"USB device gone.", "USB device gone"},
      {"FPGA", "FPGA"},
      {"A", "A"},
      {"", ""},
      {"wait...", "wait..."},
      {" Trailing blank. ", "trailing blank"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(cmdline::MessageText(QString::fromLatin1(in)), QString::fromLatin1(want)) << in;
  }
}

TEST(Help, OptionsInAColumnWithValuesAndDefaults) {
  const QString text = cmdline::HelpText(
      QStringLiteral("prog [options]"),
      QStringLiteral("Does things, and says so in a sentence long enough to be wrapped at the "
                     "end of a line.\n  kept  as  it  is"),
      {cmdline::HelpOption(),
       QCommandLineOption(QStringLiteral("gate"), QStringLiteral("Gate time."),
                          QStringLiteral("GATE"), QStringLiteral("auto")),
       QCommandLineOption(QStringLiteral("a-very-long-option-name"), QStringLiteral("Long."),
                          QStringLiteral("VALUE")),
       QCommandLineOption(QStringLiteral("wordy"),
                          QStringLiteral("A description long enough to need a second line in "
                                         "the help text of a terminal."))},
      QStringLiteral("Exit status: 0.\n"));
  EXPECT_EQ(text.toStdString(),
            "Usage: prog [options]\n"
            "Does things, and says so in a sentence long enough to be wrapped at the end of\n"
            "a line.\n"
            "  kept  as  it  is\n"
            "\n"
            "Options:\n"
            "  -h, --help                  Show this help and exit.\n"
            "  --gate GATE                 Gate time. (default auto)\n"
            "  --a-very-long-option-name VALUE\n"
            "                              Long.\n"
            "  --wordy                     A description long enough to need a second line\n"
            "                              in the help text of a terminal.\n"
            "\n"
            "Exit status: 0.\n");
  EXPECT_EQ(cmdline::VersionText(QStringLiteral("prog")),
            QStringLiteral("prog ") + cmdline::Version() + QLatin1Char('\n'));
  EXPECT_FALSE(cmdline::Version().isEmpty());
}

TEST(QtOptions, AreLeftToQtAndTheRestParsed) {
  struct Case {
    QStringList in;
    QStringList out;
  };
  const std::vector<Case> cases = {
      {{"meter", "-platform", "offscreen", "--serial", "S1"}, {"meter", "--serial", "S1"}},
      {{"meter", "--platform", "xcb", "-display", ":1", "-style=fusion"}, {"meter"}},
      {{"meter", "-reverse", "--help"}, {"meter", "--help"}},
      {{"meter", "--frequency", "5", "-geometry", "+10+10"}, {"meter", "--frequency", "5"}},
      // Our own options and what follows "--" are kept as they stand.
      {{"meter", "--", "-platform", "x"}, {"meter", "--", "-platform", "x"}},
      {{"meter", "--platforms"}, {"meter", "--platforms"}},
      // A value-taking option at the end takes nothing more.
      {{"meter", "-style"}, {"meter"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmdline::WithoutQtOptions(c.in), c.out) << c.in.join(' ').toStdString();
  }
}

}  // namespace
