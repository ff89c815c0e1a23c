// Shared set-up of the link tests: the simulated module behind kxlink, seen
// through a thin pass-through that notes how many bytes each transfer asked for.
#pragma once

#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "kxlink/backend.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "report/report.h"
#include "sim/sim_module.h"
#include "timing/clock.h"

namespace linktest {

// Passes every call on to the simulated module and keeps the counts that the
// last write and read asked for. `overReportRead` makes the next read claim
// that many bytes more than the module placed.
class AskRecorder final : public kxlink::Backend {
 public:
  explicit AskRecorder(kxlink::Backend& inner) : inner_(inner) {}

  uint32_t lastWriteAsk = 0;
  uint32_t lastReadAsk = 0;
  uint32_t overReportRead = 0;

  KX_STATUS deviceCount(uint32_t& count) override { return inner_.deviceCount(count); }
  KX_STATUS deviceText(uint32_t index, kxlink::TextKind kind,
                       std::span<char, KX_TEXT_SIZE> out) override {
    return inner_.deviceText(index, kind, out);
  }
  KX_STATUS openBySerial(const char* serial, KX_HANDLE& handle) override {
    return inner_.openBySerial(serial, handle);
  }
  KX_STATUS close(KX_HANDLE handle) override { return inner_.close(handle); }
  KX_STATUS queueStatus(KX_HANDLE handle, uint32_t& rx_bytes) override {
    return inner_.queueStatus(handle, rx_bytes);
  }
  KX_STATUS write(KX_HANDLE handle, const uint8_t* data, uint32_t count,
                  uint32_t& written) override {
    lastWriteAsk = count;
    return inner_.write(handle, data, count, written);
  }
  KX_STATUS read(KX_HANDLE handle, uint8_t* data, uint32_t count, uint32_t& got) override {
    lastReadAsk = count;
    const KX_STATUS status = inner_.read(handle, data, count, got);
    got += overReportRead;
    overReportRead = 0;
    return status;
  }
  KX_STATUS setLatencyTimer(KX_HANDLE handle, uint8_t latency_ms) override {
    return inner_.setLatencyTimer(handle, latency_ms);
  }
  KX_STATUS readyDescriptor(KX_HANDLE handle, int& fd) override {
    return inner_.readyDescriptor(handle, fd);
  }

 private:
  kxlink::Backend& inner_;
};

// One simulated module on a manual clock, installed as the kxlink backend,
// and a module object whose faults a spy keeps. The module's FPGA starts
// configured.
struct LinkRig {
  timing::ManualClock clock;
  sim::SimModule sim{clock};
  AskRecorder asks{sim};
  report::FaultSpy faults;
  Freq_Cnt::Module module{&faults};

  LinkRig() {
    sim.setFpgaConfigured(true);  // the gateware answers gate codes
    kxlink::SetBackend(&asks);
  }
  ~LinkRig() { kxlink::SetBackend(nullptr); }
  LinkRig(const LinkRig&) = delete;
  LinkRig& operator=(const LinkRig&) = delete;

  // Moves the clock on to the moment the module's pending reply is readable.
  void awaitReply() {
    if (auto t = sim.nextEventTime()) clock.advanceTo(*t);
  }

  // The faults so far that the window shows in a box had these texts.
  void expectFaults(const QStringList& texts) const {
    QStringList got;
    for (const std::string& text : faults.texts()) got << QString::fromLatin1(text.c_str());
    QCOMPARE(got, texts);
  }
  std::size_t lostFaults() const {
    return static_cast<std::size_t>(std::count_if(
        faults.faults.begin(), faults.faults.end(),
        [](const report::Fault& f) { return f.kind == report::FaultKind::ModuleLost; }));
  }
};

}  // namespace linktest
