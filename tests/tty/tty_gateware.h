// The counter gateware on the far end of an emulated tty: each gate code is
// answered, once its gate time has passed, with the count of `inputHz` in
// four tagged bytes. `onCode` runs as each code comes (the meter's test notes
// what the spinner shows then).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/sim_module.h"

namespace kxlinktest {

class TtyGateware : public QObject {
 public:
  TtyGateware(int fd, double inputHz, std::function<void()> onCode = {})
      : fd_(fd),
        inputHz_(inputHz),
        onCode_(std::move(onCode)),
        notifier_(fd, QSocketNotifier::Read) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    connect(&notifier_, &QSocketNotifier::activated, this, &TtyGateware::receive);
  }
  std::vector<uint8_t> received;
  int writeFailures = 0;

 private:
  void receive() {
    uint8_t buffer[64];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t code = buffer[i];
      received.push_back(code);
      if (onCode_) onCode_();
      const std::optional<timing::Nanos> gate = sim::SimModule::GateTime(code);
      if (!gate) continue;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*gate);
      const auto count = static_cast<uint32_t>(inputHz_ * static_cast<double>(ms.count()) / 1000);
      QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, count] {
        const std::array<uint8_t, 4> reply = sim::SimModule::EncodeReply(count);
        if (::write(fd_, reply.data(), reply.size()) != 4) ++writeFailures;
      });
    }
  }
  int fd_;
  double inputHz_;
  std::function<void()> onCode_;
  QSocketNotifier notifier_;
};

}  // namespace kxlinktest
