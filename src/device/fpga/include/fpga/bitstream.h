// Loading the counter's FPGA configuration file into the module.
#pragma once

#include <string_view>

#include "report/report.h"

namespace Freq_Cnt {

inline constexpr std::string_view MissingFileText =
    "Cannot run Frequency Meter -\n\nRBF File not found!\n(Please copy into run directory)";
inline constexpr std::string_view MissingModuleText =
    "Cannot run Frequency Meter -\n\nTarvo-IC-II not found!\n(Please ensure device is attached)";

// Checks the file, finds and opens the module through the programming library
// and loads the file; true on success, otherwise false after one fault to
// `listener`. `serial` chooses the module by its serial number; "" takes the
// library's first module.
bool ConfigureFpga(std::string_view fileName, std::string_view serial, report::Listener* listener);

}  // namespace Freq_Cnt
