#include "monitor_app/configuration_file.h"

#include <filesystem>
#include <system_error>

#include "engine/connection.h"

namespace monitor_app {
namespace {

bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::string> FindConfigurationFile(const std::string& workingDirectory,
                                                 const std::string& lastChosen) {
  const std::filesystem::path here =
      std::filesystem::path(workingDirectory) / std::string(engine::BitstreamFileName);
  if (IsFile(here)) return here.string();
  if (!lastChosen.empty() && IsFile(lastChosen)) return lastChosen;
  return std::nullopt;
}

}  // namespace monitor_app
