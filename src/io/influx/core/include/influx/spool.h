// Batches of lines kept on disk while the server cannot take them: one file
// per batch in a folder of its own, oldest first, their total size capped.
// No Qt here.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

namespace influx {

// Lines ready to go in one request, each ending in '\n'.
struct Batch {
  std::string text;
  uint64_t lines = 0;
};

class Spool {
 public:
  // `folder` is created on the first put() and removed again by
  // removeIfEmpty(); batches are kept until `maxBytes` is reached.
  Spool(std::filesystem::path folder, uint64_t maxBytes);

  enum class Put { Stored, Full, Failed };
  // Keeps `batch` after every batch before it. Full: it would pass the cap,
  // nothing is written. Failed: the disk refused it (`error` says why).
  Put put(const Batch& batch, std::string& error);
  // Keeps `batch` before every batch kept so far, whatever the cap (for the
  // older batches still in memory when a sender ends).
  Put putFront(const Batch& batch, std::string& error);

  bool empty() const { return files_.empty(); }
  uint64_t bytes() const { return bytes_; }
  uint64_t lines() const { return lines_; }
  const std::filesystem::path& folder() const { return folder_; }

  // The oldest batch, read back (nothing when empty or unreadable: `error`).
  std::optional<Batch> front(std::string& error) const;
  // Forgets the oldest batch and removes its file.
  void pop();
  // Removes the folder when no batch is left in it.
  void removeIfEmpty();

 private:
  struct File {
    std::filesystem::path path;
    uint64_t bytes = 0;
    uint64_t lines = 0;
  };
  std::filesystem::path folder_;
  uint64_t maxBytes_;
  Put write(const Batch& batch, uint64_t number, std::string& error);

  std::deque<File> files_;
  uint64_t bytes_ = 0;
  uint64_t lines_ = 0;
  // The numbers of the next file at the back and at the front; their names
  // sort as the batches go.
  uint64_t next_ = 1000000000;
  uint64_t first_ = 1000000000;
};

}  // namespace influx
