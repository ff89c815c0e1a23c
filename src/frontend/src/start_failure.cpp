/*
 * Words the reasons a start can fail as sentence fragments for the user, without a final period.
 * The configuration file's case asks engine::FileProblem at the time of the call what is wrong
 * with it, and an empty result stands for no failure.
 */
#include "frontend/start_failure.h"

#include <QString>

#include "cmdline/cmdline.h"
#include "engine/file_check.h"

namespace frontend {

std::string StartFailureText(engine::StartFailure failure, const std::string& configurationFile,
                             const std::string& serial, const std::string& chosenBy) {
  switch (failure) {
    case engine::StartFailure::None:
      return {};
    case engine::StartFailure::NoConfigurationFile: {
      std::string problem = engine::FileProblem(configurationFile);
      // The check may find nothing wrong although the start failed, and the sentence still needs
      // an ending.
      if (problem.empty()) problem = "cannot be read";
      std::string text = "the FPGA configuration file '" + configurationFile + "' " + problem;
      if (!chosenBy.empty()) text += " (see " + chosenBy + ")";
      return text;
    }
    case engine::StartFailure::NoModule:
      if (serial.empty()) {
        return "no Tarvo-IC-II module was found, or it could not be configured";
      }
      return "no Tarvo-IC-II module with serial number " + serial +
             " was found, or it could not be configured";
    case engine::StartFailure::ChannelNotFound:
      return "channel A of the module was not found or could not be opened (is another program "
             "measuring with it?)";
  }
  // Reached only by a value that no case above handles.
  return {};
}

std::string ProgrammerMissingText(const std::string& loaderSentence) {
  return cmdline::MessageText(QString::fromStdString(loaderSentence)).toStdString();
}

}  // namespace frontend
