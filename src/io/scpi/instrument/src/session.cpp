/*
 * Queues errors, records their class in the sticky event status bits and derives the status byte
 * from both on demand.
 */
#include "scpi/session.h"

namespace scpi {

void Session::report(int code, std::string_view detail) {
  errors.push(code, detail);
  if (code <= -100 && code > -200) {
    eventStatus |= esr::CommandError;
  } else if (code <= -200 && code > -300) {
    eventStatus |= esr::ExecutionError;
  } else if (code <= -400 && code > -500) {
    eventStatus |= esr::QueryError;
  } else {
    // Positive device errors such as 100 land here, and so does -350.
    eventStatus |= esr::DeviceError;
  }
}

uint8_t Session::statusByte(bool messageAvailable) const {
  uint8_t status = 0;
  if (!errors.empty()) status |= stb::ErrorQueueNotEmpty;
  if (messageAvailable) status |= stb::MessageAvailable;
  if ((eventStatus & eventStatusEnable) != 0) status |= stb::EventStatus;
  // Must come last, since it summarises the bits set above; its own enable bit is masked out.
  if ((status & serviceRequestEnable & ~stb::MasterSummary) != 0) status |= stb::MasterSummary;
  return status;
}

void Session::clearStatus() {
  errors.clear();
  eventStatus = 0;
}

}  // namespace scpi
