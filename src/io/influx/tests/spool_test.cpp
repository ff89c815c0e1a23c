// The spool on disk: batches come back in order, the cap refuses the newest
// batch and writes nothing of it, the folder goes when it is empty; gzip.
#include "influx/spool.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "influx/gzip.h"

namespace {

namespace fs = std::filesystem;

std::size_t FilesIn(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(Spool, BatchesComeBackInOrderAndTheCapRefusesTheNewest) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path folder = fs::path(dir.path().toStdString()) / "spool" / "run";
  influx::Spool spool(folder, 20);
  EXPECT_FALSE(fs::exists(folder)) << "made only when needed";
  std::string error;
  EXPECT_EQ(spool.put({"a 1\nb 2\n", 2}, error), influx::Spool::Put::Stored);
  EXPECT_EQ(spool.put({"c 3\n", 1}, error), influx::Spool::Put::Stored);
  EXPECT_EQ(spool.put({"d 4\ne 5\nf 6\n", 3}, error), influx::Spool::Put::Full);
  EXPECT_EQ(FilesIn(folder), 2u) << "nothing of a refused batch is written";
  EXPECT_EQ(spool.lines(), 3u);
  EXPECT_EQ(spool.bytes(), 12u);

  auto first = spool.front(error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first->text, "a 1\nb 2\n");
  EXPECT_EQ(first->lines, 2u);
  spool.pop();
  EXPECT_EQ(spool.put({"g 7\n", 1}, error), influx::Spool::Put::Stored) << "room again";
  spool.removeIfEmpty();
  EXPECT_TRUE(fs::exists(folder)) << "a folder with batches stays";
  // Older lines put back in front go first, past the cap if need be.
  EXPECT_EQ(spool.putFront({"older 0\nolder 1\n", 2}, error), influx::Spool::Put::Stored);
  EXPECT_EQ(spool.bytes(), 8u + 16u);
  for (const char* expected : {"older 0\nolder 1\n", "c 3\n", "g 7\n"}) {
    auto batch = spool.front(error);
    ASSERT_TRUE(batch) << error;
    EXPECT_EQ(batch->text, expected);
    spool.pop();
  }
  EXPECT_TRUE(spool.empty());
  EXPECT_FALSE(spool.front(error));
  spool.removeIfEmpty();
  EXPECT_FALSE(fs::exists(folder));
}

TEST(Spool, AFolderThatCannotBeMadeIsAFailureWithAReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path file = fs::path(dir.path().toStdString()) / "plain-file";
  { std::ofstream(file) << "x"; }
  influx::Spool spool(file / "run", 1000);
  std::string error;
  EXPECT_EQ(spool.put({"a 1\n", 1}, error), influx::Spool::Put::Failed);
  EXPECT_NE(error.find("cannot create the spool folder"), std::string::npos) << error;
}

TEST(Gzip, IsAGzipMemberThatInflatesToTheInput) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "frequency,serial=S1 frequency_hz=" + std::to_string(i) + "\n";
  const std::string packed = influx::Gzip(text);
  ASSERT_GE(packed.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
  EXPECT_LT(packed.size(), text.size() / 4);
  z_stream stream{};
  ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out(text.size() + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(out, text);
}

}  // namespace
