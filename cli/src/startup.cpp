#include "startup.h"

#include <algorithm>

#include "cli/file_check.h"

namespace cli {
namespace {

class Holder final : public report::Sink {
 public:
  std::vector<std::string> texts;
  void error(std::string_view text) override {
    const std::string line = report::OneLine(text);
    if (std::find(texts.begin(), texts.end(), line) == texts.end()) texts.push_back(line);
  }
};

}  // namespace

StartResult StartSession(engine::Session& session, Console& console) {
  Holder held;
  report::SetSink(&held);
  StartResult result;
  result.failure = session.start();
  report::SetSink(&console);
  if (result.failure == engine::StartFailure::NoModule ||
      result.failure == engine::StartFailure::ChannelNotFound) {
    result.faults = std::move(held.texts);
  }
  return result;
}

std::string StartFailureText(engine::StartFailure failure, const std::string& configurationFile) {
  switch (failure) {
    case engine::StartFailure::None:
      return {};
    case engine::StartFailure::NoConfigurationFile: {
      std::string problem = FileProblem(configurationFile);
      if (problem.empty()) problem = "cannot be read";
      return "cannot start: the FPGA configuration file '" + configurationFile + "' " + problem +
             " (see --rbf)";
    }
    case engine::StartFailure::NoModule:
      return "cannot start: no Tarvo-IC-II module was found, or it could not be configured";
    case engine::StartFailure::ChannelNotFound:
      return "cannot start: channel A of the module was not found or could not be opened";
  }
  return {};
}

void ShowStartFailure(Console& console, const std::string& reason, const StartResult& result) {
  console.note(reason);
  for (const auto& text : result.faults) console.note(text);
}

}  // namespace cli
