// Where the monitor finds the FPGA configuration file: in the working
// directory, as the meter finds it, and otherwise where the user last chose
// it. Plain C++, no Qt.
#pragma once

#include <optional>
#include <string>

namespace monitor_app {

// `workingDirectory`/freq_cnt_top.rbf when it is a file there, else
// `lastChosen` when that is a file; nothing when neither is.
std::optional<std::string> FindConfigurationFile(const std::string& workingDirectory,
                                                 const std::string& lastChosen);

}  // namespace monitor_app
