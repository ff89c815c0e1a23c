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
      {"90s", 90s},
      {"10m", 10min},
      {"2h", 2h},
      {"250ms", 250ms},
      {"1.5s", 1500ms},
      {"3", 3s},
      {"0", 0s},
      {" 5s ", 5s},
      {"", {}},
      {"s", {}},
      {"-1s", {}},
      {"10x", {}},
      {"1e400s", {}},
      {"nan", {}},
      {"9000h", {}},
      {"5 s", 5s},
      {"1,5s", {}},
      // The other spellings of each unit, and several terms summed.
      {"10min", 10min},
      {"1minute", 1min},
      {"2minutes", 2min},
      {"30sec", 30s},
      {"1second", 1s},
      {"2seconds", 2s},
      {"3hr", 3h},
      {"1hour", 1h},
      {"2hours", 2h},
      {"2d", 48h},
      {"1day", 24h},
      {"2days", 48h},
      {"1w", 168h},
      {"1week", 168h},
      {"2weeks", 336h},
      {"20msec", 20ms},
      {"500us", 500us},
      {"5usec", 5us},
      {"7\u00b5s", 7us},
      {"7\u03bcs", 7us},
      {".5s", 500ms},
      {"1.5h", 90min},
      {"1h30min", 90min},
      {"1h 30m", 90min},
      {"2min 5s 250ms", 125250ms},
      {"1d12h", 36h},
      // What a user might mean otherwise, or nothing at all: refused.
      {"1M", {}},
      {"1month", {}},
      {"1y", {}},
      {"1year", {}},
      {"10mins", {}},
      {"10MIN", {}},
      {"1h30", {}},
      {"1 30min", {}},
      {"1h-30min", {}},
      {"min", {}},
      {"1.5.5s", {}},
      {".s", {}},
      {"53w", {}},
      {"366d", 366 * 24h},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmdline::ParseDuration(QString::fromUtf8(c.text)), c.want) << c.text;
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
