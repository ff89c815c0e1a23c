// What stands in the way of a file that a command was given, in the words
// of the command's messages.
#pragma once

#include <string>

namespace engine {

// Why `path` cannot be used as a file to read: "is not there", "is a
// directory" or "is not a regular file"; empty when it is a regular file.
std::string FileProblem(const std::string& path);

}  // namespace engine
