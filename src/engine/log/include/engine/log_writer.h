// The log file of a recording run: opened without ever replacing a file by
// mistake, written a whole line at a time, cut back to its last complete line
// when a write fails (a full disk, say), so that the file never ends in half
// a line.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/reading.h"

namespace engine {

class LogWriter {
 public:
  // New: the file must not exist yet. Overwrite: an existing file is emptied.
  // Append: an existing log of the same format is continued (a CSV log keeps
  // its one header), any other file is refused.
  enum class Mode { New, Overwrite, Append };

  // Opens `path`; "-" is standard output. Null and a message on failure.
  static std::unique_ptr<LogWriter> Open(const std::string& path, Mode mode,
                                         engine::LogFormat format, std::string& error);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // True for a CSV log that has no line yet.
  bool headerNeeded() const { return headerNeeded_; }
  bool isTerminal() const { return terminal_; }
  const std::string& name() const { return name_; }

  // Writes the whole line (ending in '\n') before returning. On failure the
  // file is cut back to its last complete line and `error` says why.
  bool write(std::string_view line, std::string& error);

  // Removes the file again if this writer created it and wrote nothing (a
  // run that could not start leaves nothing behind).
  void discardIfUnused();

 private:
  LogWriter(int fd, bool owned, std::string name);

  int fd_;
  bool owned_;
  std::string name_;
  bool headerNeeded_ = false;
  bool terminal_ = false;
  bool regular_ = false;
  bool created_ = false;  // by this writer, as a new file
  bool written_ = false;
  std::string path_;
  long long complete_ = 0;  // size of the file up to its last complete line
};

}  // namespace engine
