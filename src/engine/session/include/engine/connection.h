// Bringing a module from unconfigured to an open channel A, without a
// window: what the meter's connection sequence and the terminal programs do.
#pragma once

#include <string_view>

#include "link/module.h"

namespace engine {

// The module-name candidates, in the order they are tried, and the FPGA
// configuration file looked for in the working directory.
inline constexpr std::string_view FirstDeviceName = Freq_Cnt::FirstDeviceName;
inline constexpr std::string_view SecondDeviceName = "Tarvo-IC-II";
inline constexpr std::string_view ThirdDeviceName = "TarvoIC-II";
inline constexpr std::string_view BitstreamFileName = "freq_cnt_top.rbf";

// Configures the module's FPGA from `file`: up to three attempts, stopping at
// the first success. Before the second attempt the module's name candidate
// becomes the second candidate, before the third the third one; the
// candidate plays no part in the configuration itself. Each failed attempt
// reports one fault. Sets and returns the module's configured flag.
bool ConfigureModule(Freq_Cnt::Module& m, std::string_view file);

// Opens channel A: the device described as the name candidate + " A", and
// while no description has matched, as the second and then the third
// candidate (each taken as the candidate before it is tried). Then reads and
// drops what waits in the receive queue, once. True when the channel is open.
bool OpenChannelA(Freq_Cnt::Module& m);

}  // namespace engine
