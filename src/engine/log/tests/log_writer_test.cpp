/*
 * Checks a log writer against real files: which existing contents each open mode accepts, and what
 * is on disk after a good, a failed or an absent write. The fixture gives a test its own folder
 * and removes it afterwards. Contents are read back by path while the writer is still open, so the
 * comparisons hold only if a line has reached the file when write returns.
 */
#include "engine/log_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace engine {
namespace {

namespace fs = std::filesystem;

using Mode = LogWriter::Mode;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogWriterTest : public ::testing::Test {
 protected:
  LogWriterTest() { fs::create_directories(dir); }
  ~LogWriterTest() override { fs::remove_all(dir); }
  // One folder per test: ctest runs the tests side by side in separate
  // processes.
  fs::path dir = fs::path(::testing::TempDir()) /
                 (std::string("log_writer_test_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = dir / "run.csv";
};

TEST_F(LogWriterTest, NeverReplacesAFileUnlessAsked) {
  std::ofstream(file) << "precious\n";
  std::string error;
  EXPECT_FALSE(LogWriter::Open(file, Mode::New, LogFormat::Csv, error));
  EXPECT_NE(error.find("--overwrite"), std::string::npos) << error;
  EXPECT_EQ(Slurp(file), "precious\n");

  auto log = LogWriter::Open(file, Mode::Overwrite, LogFormat::Csv, error);
  ASSERT_TRUE(log) << error;
  EXPECT_TRUE(log->headerNeeded());
  EXPECT_TRUE(log->write("a\n", error));
  EXPECT_EQ(Slurp(file), "a\n");
}

TEST_F(LogWriterTest, AppendContinuesOnlyACompleteLogOfTheSameFormat) {
  struct Case {
    const char* content;
    LogFormat format;
    bool accepted;
    bool header;
  };
  const std::vector<Case> cases = {
      {"", LogFormat::Csv, true, true},
      {"HEADER\n1,ok\n", LogFormat::Csv, true, false},
      {"HEADER\n1,ok", LogFormat::Csv, false, false},  // ends in half a line
      {"{\"seq\":1}\n", LogFormat::Csv, false, false},
      {"{\"seq\":1}\n", LogFormat::Jsonl, true, false},
      {"HEADER", LogFormat::Jsonl, false, false},
      {"notes\n", LogFormat::Csv, false, false},
  };
  for (const auto& c : cases) {
    std::string content = c.content;
    // The header text comes from a call, so the six letters of HEADER are swapped for it here;
    // rows without the word are written as they stand.
    if (const auto at = content.find("HEADER"); at != std::string::npos) {
      content.replace(at, 6, std::string(engine::CsvHeader()));
    }
    std::ofstream(file, std::ios::trunc) << content;
    std::string error;
    auto log = LogWriter::Open(file, Mode::Append, c.format, error);
    ASSERT_EQ(log != nullptr, c.accepted) << c.content << ": " << error;
    if (!log) continue;
    EXPECT_EQ(log->headerNeeded(), c.header) << c.content;
    ASSERT_TRUE(log->write("next\n", error));
    EXPECT_EQ(Slurp(file), content + "next\n");
  }
}

TEST_F(LogWriterTest, AFailedWriteLeavesOnlyCompleteLines) {
  std::string error;
  auto log = LogWriter::Open(file, Mode::New, LogFormat::Csv, error);
  ASSERT_TRUE(log);
  ASSERT_TRUE(log->write("0123456789\n", error));
  // A file size limit of 16 bytes: the next line gets only 5 of its bytes out.
  std::signal(SIGXFSZ, SIG_IGN);
  // With the signal ignored, a write past the limit fails with an error instead of ending the
  // process.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool written = log->write("abcdefghijklmn\n", error);
  // The limit holds for the whole process, so it is lifted before the checks below print or write
  // anything.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("cannot write to"), std::string::npos) << error;
  // The first line's 11 bytes leave room for 5 of the next 15, and that partial abcde must be gone
  // again.
  EXPECT_EQ(Slurp(file), "0123456789\n");
  EXPECT_TRUE(log->write("ok\n", error));
  EXPECT_EQ(Slurp(file), "0123456789\nok\n");
}

TEST_F(LogWriterTest, FullDeviceIsReported) {
  std::string error;
  // This device opens normally but refuses writes for lack of space, so the error is due from
  // write, not from Open.
  auto log = LogWriter::Open("/dev/full", Mode::Overwrite, LogFormat::Csv, error);
  ASSERT_TRUE(log) << error;
  EXPECT_FALSE(log->write("line\n", error));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
}

TEST_F(LogWriterTest, AnUnusedNewFileIsRemovedAgain) {
  std::string error;
  auto log = LogWriter::Open(file, Mode::New, LogFormat::Csv, error);
  ASSERT_TRUE(log);
  log->discardIfUnused();
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace engine
