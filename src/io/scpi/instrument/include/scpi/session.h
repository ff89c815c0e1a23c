// What each client of the instrument has for itself: its error queue and the
// IEEE 488.2 status registers (*ESR, *ESE, *SRE, *STB).
#pragma once

#include <cstdint>
#include <string_view>

#include "scpi/error_queue.h"

namespace scpi {

// Bits of the standard event status register (*ESR?).
namespace esr {
inline constexpr uint8_t OperationComplete = 0x01;
inline constexpr uint8_t QueryError = 0x04;
inline constexpr uint8_t DeviceError = 0x08;
inline constexpr uint8_t ExecutionError = 0x10;
inline constexpr uint8_t CommandError = 0x20;
}  // namespace esr

// Bits of the status byte (*STB?).
namespace stb {
inline constexpr uint8_t ErrorQueueNotEmpty = 0x04;
inline constexpr uint8_t MessageAvailable = 0x10;
inline constexpr uint8_t EventStatus = 0x20;
inline constexpr uint8_t MasterSummary = 0x40;
}  // namespace stb

struct Session {
  ErrorQueue errors;
  uint8_t eventStatus = 0;           // *ESR?
  uint8_t eventStatusEnable = 0;     // *ESE
  uint8_t serviceRequestEnable = 0;  // *SRE

  // Queues error `code` and sets its event bit: -1xx command, -2xx execution,
  // -3xx and positive device-specific, -4xx query error.
  void report(int code, std::string_view detail = {});
  // The status byte; `messageAvailable` when answers wait in the output.
  uint8_t statusByte(bool messageAvailable) const;
  // *CLS: empties the error queue and clears the event status register.
  void clearStatus();
};

}  // namespace scpi
