// --config FILE as the programs take it: the file's keys are the command's
// own options, read by the same parser and checks as the command line,
// which wins; every refusal is a usage error that names the file and line.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/options.h"
#include "prog_command_line.h"

namespace {

using frontend_tests::Outcome;

class ConfigFileTest : public testing::Test {
 protected:
  // The path of a file in the scratch folder that holds `text`.
  QString write(const std::string& text, const QString& name = QStringLiteral("lab.toml")) {
    QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }

  // Parses `args` as "prog", which takes the shared options and --config,
  // then reads them as a program does (the first refusal ends it); with
  // --check, the settings are printed instead.
  static Outcome Parse(const QStringList& args) {
    return frontend_tests::ParseProg(args, frontend::CommandLine::kConfigFile,
                                     frontend_tests::Metrics::kNotTaken);
  }

  QTemporaryDir dir_;
};

TEST_F(ConfigFileTest, EveryRefusalNamesTheFileAndLine) {
  struct Case {
    const char* file;
    const char* location;  // after the path: "LINE: " or "LINE:COLUMN: "
    const char* message;
  };
  const std::vector<Case> cases = {
      {"rbf = \"a.rbf\"\nbogus = 1\n", ":2: ", "unknown key 'bogus'"},
      {"config = \"other.toml\"\n", ":1: ", "unknown key 'config'"},
      {"help = true\n", ":1: ", "unknown key 'help'"},
      {"sim = \"yes\"\n", ":1: ", "'sim' takes true or false"},
      {"rbf = true\n", ":1: ", "'rbf' takes a string"},
      {"rbf = [\"a.rbf\", \"b.rbf\"]\n", ":1: ", "'rbf' takes a string"},
      {"serial = { name = \"TV2C0001\" }\n",
       ":1: ", "'serial' takes a string or a list of strings"},
      {"serial = [\"TV2C0001\",\n  true]\n", ":2: ", "'serial' takes a list of strings"},
      {"rbf = \"a.rbf\n", ":1:13: ", "Error while parsing string"},
      {"[[module]]\nlabel = \"left\"\n",
       ":1: ", "[[module]] without its serial number (serial = \"...\")"},
      {"[[module]]\nserial = \"TV2C0001\"\nlabel = \"left\"\n",
       ":3: ", "unknown key 'label' in [[module]]"},
      {"[[module]]\nserial = 7\n", ":2: ", "'serial' takes a string"},
      {"module = \"TV2C0001\"\n", ":1: ", "'module' takes [[module]] tables"},
      // The values are checked where the command line's are, and the
      // message points at the line the value came from.
      {"sim = true\nfrequency = -5\n",
       ":2: ", "invalid value '-5' for --frequency: give a number of hertz from 0 to 1e12"},
      {"rbf = \"a.rbf\"\n\njitter = true\n", ":3: ", "--jitter needs --sim"},
      {"serial = [\"TV2C0001\", \"TV2C 0002\"]\n",
       ":1: ", "invalid value 'TV2C 0002' for --serial"},
      {"[[module]]\nserial = \"TV2C0001\"\n[[module]]\nserial = \"TV2C0001\"\n",
       ":2: ", "--serial TV2C0001 is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = write(c.file);
    const Outcome o = Parse({QStringLiteral("--config"), path});
    EXPECT_EQ(o.exit, 2);
    EXPECT_EQ(o.out, "");
    const std::string head = "prog: " + path.toStdString() + c.location + c.message;
    EXPECT_EQ(o.err.substr(0, head.size()), head) << o.err;
    EXPECT_NE(o.err.find("\nTry 'prog --help' for more information.\n"), std::string::npos);
  }
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadIsAUsageError) {
  const std::string path = dir_.filePath(QStringLiteral("absent.toml")).toStdString();
  const Outcome o = Parse({QStringLiteral("--config"), QString::fromStdString(path)});
  EXPECT_EQ(o.exit, 2);
  EXPECT_EQ(o.err.substr(0, o.err.find('\n')),
            "prog: cannot read " + path + ": No such file or directory");
}

TEST_F(ConfigFileTest, TheCommandLineWinsOverTheFile) {
  const QString path = write(
      "rbf = \"lab.rbf\"\nsim = true\nmodules = 3\nfrequency = 1e6\n"
      "[[module]]\nserial = \"TV2C0001\"\n[[module]]\nserial = \"TV2C0003\"\n");
  Outcome o = Parse({QStringLiteral("--config"), path});
  ASSERT_EQ(o.exit, std::nullopt) << o.err;
  EXPECT_EQ(o.serials, (std::vector<std::string>{"TV2C0001", "TV2C0003"}));
  EXPECT_EQ(o.rbf, "lab.rbf");
  ASSERT_TRUE(o.sim);
  EXPECT_EQ(o.sim->modules, 3);
  EXPECT_EQ(o.sim->frequency, 1e6);

  // A value given again replaces the file's, a list too (all of it); a
  // refused value of the file that the command line replaces is not read.
  const QString bad = write("rbf = \"\"\nserial = [\"TV2C0001\", \"TV2C0002\"]\n", "bad.toml");
  o = Parse({QStringLiteral("--config"), bad, QStringLiteral("--rbf=mine.rbf"),
             QStringLiteral("--serial"), QStringLiteral("TV2C0002")});
  ASSERT_EQ(o.exit, std::nullopt) << o.err;
  EXPECT_EQ(o.rbf, "mine.rbf");
  EXPECT_EQ(o.serials, (std::vector<std::string>{"TV2C0002"}));
  // A refusal of a value on the command line names no file.
  o = Parse({QStringLiteral("--config"), path, QStringLiteral("--rbf=")});
  EXPECT_EQ(o.err.substr(0, o.err.find('\n')),
            "prog: invalid value '' for --rbf: give the path of the FPGA configuration file");
}

TEST_F(ConfigFileTest, CheckPrintsSettingsThatReadBackTheSame) {
  const QString path = write(
      "sim = true\nfrequency = 10000000\njitter = false\nrbf = 'C:\\lab \"A\".rbf'\n"
      "serial = [\"TV2C0001\", \"TV2C0002\"]\n");
  const Outcome first = Parse(
      {QStringLiteral("--config"), path, QStringLiteral("--check"), QStringLiteral("--trace")});
  ASSERT_EQ(first.exit, 0) << first.err;
  EXPECT_EQ(first.err, "");
  for (const char* line :
       {"\nfrequency = \"10000000\"\n", "\njitter = false\n", "\ntrace = true\n",
        "\nrbf = \"C:\\\\lab \\\"A\\\".rbf\"\n", "serial = [\"TV2C0001\", \"TV2C0002\"]\n",
        "\n# modules = \"1\"  (the default)\n", "\n# unplug-after is not set\n"}) {
    EXPECT_NE(first.out.find(line), std::string::npos) << line << " in\n" << first.out;
  }
  EXPECT_EQ(first.out.find("check"), std::string::npos) << first.out;
  const QString again = write(first.out, QStringLiteral("again.toml"));
  const Outcome second = Parse({QStringLiteral("--config"), again, QStringLiteral("--check")});
  ASSERT_EQ(second.exit, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
}

}  // namespace
