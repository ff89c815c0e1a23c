#include "engine/file_check.h"

#include <sys/stat.h>

namespace engine {

std::string FileProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "is not there";
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (!S_ISREG(info.st_mode)) return "is not a regular file";
  return {};
}

}  // namespace engine
