// The byte channel to a module's channel A: finding and opening it by its
// description (and, when the module asks for one, its serial number),
// queueing and sending bytes, collecting what has arrived, and closing it
// (a "module lost" fault, so that the window offers Connect) after a driver
// failure.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/module.h"

namespace Freq_Cnt {

inline constexpr std::string_view ChannelSuffix = " A";

bool OpenChannelByDescription(Module& m, std::string_view moduleName);
void CloseChannel(Module& m);
void QueueByte(Module& m, uint8_t b);
void SendQueued(Module& m, uint32_t n);
uint32_t ReceiveAvailable(Module& m);

}  // namespace Freq_Cnt
