// The front-end kit as the programs use it: a command line with the shared
// options, parsed and read, every refusal in the one usage-error form; and
// the backends it installs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "frontend/backends.h"
#include "frontend/command_line.h"
#include "frontend/devices.h"
#include "frontend/options.h"
#include "kxlink/kxlink.h"
#include "prog_command_line.h"

namespace {

using frontend_tests::Outcome;

// Parses `args` as program "prog" that takes the shared options, then reads
// them as a program does, the first refusal ending it.
Outcome Parse(const QStringList& args, int flags = frontend::CommandLine::kVersion) {
  return frontend_tests::ParseProg(args, flags, frontend_tests::Metrics::kTaken);
}

TEST(UsageError, EveryRefusalInTheOneFormWithStatus2) {
  struct Case {
    QStringList args;
    const char* message;  // the first line after "prog: "
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--sim", "--nope", "--neither"}, "unknown option '--nope'"},
      {{"--", "--bogus"}, "unexpected argument '--bogus'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--serial"}, "option '--serial' requires an argument"},
      {{"--sim=yes"}, "option '--sim' doesn't allow an argument"},
      {{"--serial", ""},
       "invalid value '' for --serial: give a serial number as scan shows it, "
       "with or without the channel's letter (e.g. TV2C0001A or TV2C0001)"},
      {{"--serial", "TV2C 0001"},
       "invalid value 'TV2C 0001' for --serial: give a serial number as scan shows it, "
       "with or without the channel's letter (e.g. TV2C0001A or TV2C0001)"},
      {{"--serial", "../TV2C0001"},
       "invalid value '../TV2C0001' for --serial: give a serial number as scan shows it, "
       "with or without the channel's letter (e.g. TV2C0001A or TV2C0001)"},
      {{"--serial=TV2C0001", "--serial", "TV2C0001"}, "--serial TV2C0001 is given twice"},
      {{"--rbf", ""}, "invalid value '' for --rbf: give the path of the FPGA configuration file"},
      {{"--metrics", "host.example:9100"},
       "invalid value 'host.example:9100' for --metrics: give e.g. 9100, 127.0.0.1:9100, "
       "0.0.0.0:9100 or [::1]:9100"},
      {{"--jitter"}, "--jitter needs --sim"},
      {{"--modules", "2"}, "--modules needs --sim"},
      {{"--sim", "--modules", "17"},
       "invalid value '17' for --modules: give a whole number from 1 to 16"},
      // Qt's options belong to a window program only; one dash and several
      // letters are short options, the first unknown one named.
      {{"-platform", "offscreen"}, "unknown option '-p'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const Outcome o = Parse(c.args);
    EXPECT_EQ(o.exit, frontend::kExitUsage);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              std::string("prog: ") + c.message + "\nTry 'prog --help' for more information.\n");
  }
}

TEST(UsageError, ACommandIsNamedByItsWords) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(frontend::UsageError(QStringLiteral("tarvo-freq measure"), "unknown option '--x'"), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarvo-freq measure: unknown option '--x'\n"
            "Try 'tarvo-freq measure --help' for more information.\n");
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  const Outcome help =
      Parse({QStringLiteral("--serial"), QStringLiteral("X"), QStringLiteral("-h")});
  EXPECT_EQ(help.exit, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: prog [options]\nDoes it.\n\nOptions:\n  --serial SERIAL", 0), 0u)
      << help.out;
  EXPECT_NE(help.out.find("  -h, --help"), std::string::npos) << help.out;

  const Outcome version = Parse({QStringLiteral("--version")});
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out, "prog " + cmdline::Version().toStdString() + "\n");
  // A command takes no --version of its own.
  const Outcome command = Parse({QStringLiteral("--version")}, 0);
  EXPECT_EQ(command.exit, 2);
  EXPECT_EQ(command.err.substr(0, command.err.find('\n')), "prog: unknown option '--version'");
}

TEST(CommandLine, SharedOptionsAreReadWhenAcceptable) {
  const Outcome none = Parse({});
  EXPECT_EQ(none.exit, std::nullopt) << none.err;
  EXPECT_TRUE(none.serials.empty());
  EXPECT_EQ(none.rbf, frontend::kDefaultRbf);
  EXPECT_EQ(none.metrics, "");
  EXPECT_FALSE(none.sim);

  const Outcome all = Parse({"--serial", "TV2C0002", "--serial=TV2C0001", "--rbf", "my.rbf",
                             "--metrics", ":9100", "--sim", "--modules", "2", "--jitter"});
  EXPECT_EQ(all.exit, std::nullopt) << all.err;
  EXPECT_EQ(all.serials, (std::vector<std::string>{"TV2C0002", "TV2C0001"}));
  EXPECT_EQ(all.rbf, "my.rbf");
  EXPECT_EQ(all.metrics, ":9100");
  ASSERT_TRUE(all.sim);
  EXPECT_EQ(all.sim->modules, 2u);
  EXPECT_TRUE(all.sim->jitter);

  // A window program hands Qt's options to Qt and reads the rest.
  const Outcome window = Parse({"-platform", "offscreen", "--style=fusion", "--serial", "TV2C0001"},
                               frontend::CommandLine::kQtOptions);
  EXPECT_EQ(window.exit, std::nullopt) << window.err;
  EXPECT_EQ(window.serials, std::vector<std::string>{"TV2C0001"});
}

TEST(CommandLine, OneModuleProgramTakesOneSerial) {
  QCommandLineParser parser;
  parser.addOption(frontend::SerialOption({}));
  std::string serial = "unchanged";
  ASSERT_TRUE(parser.parse({"prog"}));
  EXPECT_EQ(frontend::ReadSerial(parser, serial), "");
  EXPECT_EQ(serial, "");
  ASSERT_TRUE(parser.parse({"prog", "--serial", "TV2C0003"}));
  EXPECT_EQ(frontend::ReadSerial(parser, serial), "");
  EXPECT_EQ(serial, "TV2C0003");
  ASSERT_TRUE(parser.parse({"prog", "--serial", "TV2C0003", "--serial", "TV2C0004"}));
  EXPECT_EQ(frontend::ReadSerial(parser, serial),
            "--serial is given more than once (this program measures one module)");
}

uint32_t DeviceCount() {
  uint32_t count = 99;
  EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_OK);
  return count;
}

TEST(Backends, SimulatedModulesAreWhatTheChannelLibrarySeesWhileInstalled) {
  sim::SimOptions options;
  options.modules = 2;
  std::string problem = "stale";
  {
    const auto backends =
        frontend::Backends::Install(options, frontend::Backends::Programmer::kNeeded, problem);
    ASSERT_NE(backends, nullptr);
    EXPECT_TRUE(backends->simulated());
    EXPECT_EQ(problem, "");
    EXPECT_EQ(DeviceCount(), 4u);  // channels A and B of each
  }
  EXPECT_EQ(DeviceCount(), 0u);
}

// The maker's library is not on this machine's search path (as in the
// programming library's own "absent" test).
TEST(Backends, WithoutTheMakersLibraryOnlyWhatCanDoWithoutIt) {
  std::string problem;
  EXPECT_EQ(frontend::Backends::Install({}, frontend::Backends::Programmer::kNeeded, problem),
            nullptr);
  EXPECT_NE(problem.find("libtarvoprg.so"), std::string::npos) << problem;

  const auto monitor =
      frontend::Backends::Install({}, frontend::Backends::Programmer::kIfThere, problem);
  ASSERT_NE(monitor, nullptr);
  EXPECT_FALSE(monitor->simulated());
  EXPECT_NE(problem.find("libtarvoprg.so"), std::string::npos) << problem;

  const auto scan =
      frontend::Backends::Install({}, frontend::Backends::Programmer::kNotNeeded, problem);
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(problem, "");
}

}  // namespace

// A --serial names a module by its own serial number or by one of its
// channels' as scan lists them; the simulated modules are listed as a real
// module's channels are.
TEST(Devices, SerialAsScanShowsItNamesTheModule) {
  sim::SimOptions options;
  options.modules = 2;
  std::string problem;
  const auto backends =
      frontend::Backends::Install(options, frontend::Backends::Programmer::kNeeded, problem);
  ASSERT_NE(backends, nullptr);
  std::string error;
  const std::vector<frontend::Device> devices = frontend::ListDevices(error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[1].serial, "TV2C0001B");
  const std::vector<std::string> here = frontend::ModuleSerials(devices);
  EXPECT_EQ(here, (std::vector<std::string>{"TV2C0001", "TV2C0002"}));
  const struct {
    const char* given;
    const char* module;
  } cases[] = {
      {"TV2C0001", "TV2C0001"},   {"TV2C0001A", "TV2C0001"}, {"TV2C0002B", "TV2C0002"},
      {"TV2C0001a", "TV2C0001a"},  // not a channel's letter: left for "not here"
      {"TV2C0009A", "TV2C0009A"}, {"TV2C000", "TV2C000"},    {"A", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(frontend::ModuleNamed(c.given, here), c.module) << c.given;
  EXPECT_EQ(frontend::MissingSerialText("TV2C0009", here, ""),
            "no module with serial number TV2C0009 is here (modules here: TV2C0001 TV2C0002)");
  EXPECT_EQ(frontend::MissingSerialText("TV2C0009", {}, ""),
            "no module with serial number TV2C0009 is here (no module is)");
}
