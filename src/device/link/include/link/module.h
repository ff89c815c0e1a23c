// One module as the program sees it: the driver wrapper's handle, transfer
// buffers, counts and last status, the channel's open flag and transmit
// count, the module-name candidate and whether its FPGA is configured, and
// the listener its faults go to. Each open module has its own, so that
// several can be measured in one process; nothing here is shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kxlink/kxlink.h"
#include "report/report.h"

namespace KXLinkUnit {

inline constexpr std::size_t TxBufferSize = 32768;
inline constexpr std::size_t RxBufferSize = 1048576;
inline constexpr std::size_t NameBufferSize = 50;

}  // namespace KXLinkUnit

namespace Freq_Cnt {

// The first module-name candidate, tried before the module's own names.
inline constexpr std::string_view FirstDeviceName = "<User_Defined>";

struct Module {
  explicit Module(report::Listener* faultListener = nullptr) : listener(faultListener) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Where this module's faults go (nullptr: nowhere).
  report::Listener* listener = nullptr;
  // The serial number (without the channel's letter) channel A must have; ""
  // takes the first module whose description matches.
  std::string WantedSerial;

  // The driver wrapper's state.
  KX_HANDLE DeviceHandle = 0;
  bool ErrorReportEnabled = true;
  KX_STATUS LastIoStatus = 0;
  uint32_t RxQueueCount = 0;
  std::vector<uint8_t> RxBuffer = std::vector<uint8_t>(KXLinkUnit::RxBufferSize);
  std::vector<uint8_t> TxBuffer = std::vector<uint8_t>(KXLinkUnit::TxBufferSize);
  int32_t DeviceCount = 0;
  std::array<char, KXLinkUnit::NameBufferSize> NameBuffer{};

  // The channel's state.
  bool ChannelOpen = false;
  bool DescriptionMatched = false;
  int32_t TxCount = 0;
  // A device opened by OpenChannelByDescription and not yet closed
  // successfully, whether or not the channel is usable.
  bool DeviceLeftOpen = false;
  // The serial number channel A was opened by, without its letter ("" before).
  std::string OpenSerial;

  // The connection: the module-name candidate and the FPGA's state.
  std::string DeviceName{FirstDeviceName};
  bool FpgaConfigured = false;

  // True while a measurement cycle runs on this module (its event handlers
  // may be nested inside it).
  bool CycleRunning = false;

  void report(const report::Fault& fault) const { report::Deliver(listener, fault); }
};

}  // namespace Freq_Cnt
