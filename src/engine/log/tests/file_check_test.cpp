#include "engine/file_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/log_writer.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class FileCheckTest : public ::testing::Test {
 protected:
  FileCheckTest() { fs::create_directories(dir / "folder"); }
  ~FileCheckTest() override { fs::remove_all(dir); }
  // One folder per test: ctest runs the tests side by side in separate
  // processes.
  fs::path dir = fs::path(::testing::TempDir()) /
                 (std::string("file_check_test_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(FileCheckTest, SaysWhatStandsInTheWay) {
  std::ofstream(dir / "file.rbf") << "gateware";
  fs::create_symlink(dir / "folder", dir / "link");
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir / "file.rbf", ""},
      {dir / "folder", "is a directory"},
      {dir / "link", "is a directory"},
      {dir / "missing.rbf", "is not there"},
      {dir / "file.rbf" / "below", "is not there"},
      {"/dev/null", "is not a regular file"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(FileProblem(path), want) << path;
}

// A log named after a folder is refused as one, whatever the mode.
TEST_F(FileCheckTest, ALogIsNoDirectory) {
  for (const auto mode :
       {LogWriter::Mode::New, LogWriter::Mode::Overwrite, LogWriter::Mode::Append}) {
    std::string error;
    EXPECT_FALSE(LogWriter::Open(dir / "folder", mode, engine::LogFormat::Csv, error));
    EXPECT_EQ(error, "'" + (dir / "folder").string() + "' is a directory");
  }
}

}  // namespace
}  // namespace engine
