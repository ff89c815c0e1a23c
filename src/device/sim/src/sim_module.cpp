// The simulated module. Everything happens on the caller's thread: time is read
// from the injected clock at every call, replies that have come due by then
// move into the receive queue, and each open handle's ready descriptor is set
// to match what now waits.
#include "sim/sim_module.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "ready_signal.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using timing::Nanos;

constexpr uint32_t kMaxCount = 0xFFFFFF;
// The record of bytes received keeps the most recent ones only, so a meter
// that runs against the module for days does not grow with it.
constexpr std::size_t kHistoryLimit = 65536;
constexpr size_t kTextLimit = KX_TEXT_SIZE - 1;  // characters before the zero
constexpr size_t kLongTextLength = 60;
constexpr char kLongTextFiller = '#';
constexpr uint8_t kFirstGateCode = 176;
constexpr uint8_t kLastGateCode = 180;
constexpr std::array<int64_t, 5> kGateMillis = {1, 10, 100, 500, 1000};
constexpr size_t kOps = static_cast<size_t>(Op::Count_);

enum class Channel { A, B, Other };

struct Handle {
  Channel channel;
  std::string serial;   // the serial it was opened by, to refuse a second open
  uint64_t generation;  // module channels die when the module is pulled out
  std::unique_ptr<ReadySignal> ready;
};

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

std::string TrimTrailingBlanks(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool IsRegularFile(const char* name) {
  struct stat info {};
  return ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

double NominalFor(double hz, uint8_t gateCode) {
  const auto gate = SimModule::GateTime(gateCode);
  if (!gate || !(hz > 0)) return 0;  // also catches NaN
  const auto millis = static_cast<long double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(*gate).count());
  // hz x ms / 1000 rather than hz x 0.001: no rounding error below whole counts.
  return static_cast<double>(std::floor(static_cast<long double>(hz) * millis / 1000.0L));
}

}  // namespace

struct SimModule::Impl {
  explicit Impl(timing::Clock& c)
      : clock(c),
        manual(dynamic_cast<timing::ManualClock*>(&c)),
        steady(dynamic_cast<timing::SteadyClock*>(&c) != nullptr) {}

  // --- bookkeeping shared by every operation ------------------------------
  std::optional<uint32_t> enter(Op op);
  Handle* find(KX_HANDLE handle);
  bool dead(const Handle& h) const {
    return h.channel != Channel::Other && h.generation != generation;
  }
  std::optional<KX_STATUS> check(KX_HANDLE handle, Handle*& out);
  void trace(Nanos at, const std::string& what) const;
  void refreshAll();
  void refresh(Handle& h);
  void dropReplies();
  void unplug();
  void replug();
  void runSchedule();
  std::optional<Nanos> nextWake() const;

  // --- the bus --------------------------------------------------------------
  std::vector<UsbDevice> listed() const;
  std::string listedText(const std::string& text) const;
  std::optional<size_t> listedIndex(const std::string& serial) const;
  void putKxText(const std::string& text, std::span<char, KX_TEXT_SIZE> out) const;
  void putPrgText(const std::string& text, char* buffer, int32_t length) const;
  bool nameMatches(const char* name) const { return TrimTrailingBlanks(name) == name_; }

  // --- the gateware ---------------------------------------------------------
  void collect();
  void receive(const uint8_t* data, uint32_t count);
  void startGate(uint8_t code, Nanos now);
  uint32_t countFor(uint8_t code);
  ReplyFault takeReplyFault();
  void schedule(Nanos at, std::vector<uint8_t> bytes);
  uint8_t randomByte() { return static_cast<uint8_t>(faultRng() & 0xFF); }

  timing::Clock& clock;
  timing::ManualClock* manual;
  bool steady;

  std::string name_ = "Tarvo-IC-II";
  std::string serialBase = "TV2C0001";
  bool attached = true;
  uint64_t generation = 1;
  std::vector<UsbDevice> others;
  std::map<KX_HANDLE, Handle> handles;
  KX_HANDLE nextHandle = 1;
  std::map<uint32_t, uint64_t> prgHandles;  // handle -> module generation
  uint32_t nextPrgHandle = 1;
  std::string lastPrgName;
  uint8_t latency = 0;

  bool fpga = false;
  double frequency = 12'345'678.0;
  bool jitter = false;
  std::mt19937 jitterRng{1};
  std::mt19937 faultRng{1};
  Nanos gateBusyUntil{0};
  std::multimap<Nanos, std::vector<uint8_t>> scheduled;  // equal times keep their order
  std::deque<uint8_t> rx;

  std::array<std::optional<uint32_t>, kOps> failNext{};
  std::array<std::optional<uint32_t>, kOps> failAlways{};
  std::optional<uint32_t> shortWrite;
  std::optional<ReplyFault> replyNext;
  ReplyFault replyAlways = ReplyFault::None;
  Nanos lateBy = 6s;
  Nanos splitGap = 2ms;
  bool longTexts = false;
  bool unterminated = false;
  std::optional<uint32_t> oversized;
  unsigned missingByte = 1;
  std::optional<Nanos> unplugAt;
  std::optional<Nanos> replugAfter;
  std::optional<Nanos> replugAt;
  uint32_t loseEvery = 0;
  uint32_t lateEvery = 0;
  uint64_t replies = 0;

  std::array<uint64_t, kOps> calls{};
  std::vector<uint8_t> gateCodes;
  std::function<void(const std::string&)> sink;
};

// ---------------------------------------------------------------------------
// Bookkeeping

std::optional<uint32_t> SimModule::Impl::enter(Op op) {
  runSchedule();
  const auto i = static_cast<size_t>(op);
  ++calls[i];
  if (failNext[i]) {
    const uint32_t status = *failNext[i];
    failNext[i].reset();
    return status;
  }
  return failAlways[i];
}

Handle* SimModule::Impl::find(KX_HANDLE handle) {
  const auto it = handles.find(handle);
  return it == handles.end() ? nullptr : &it->second;
}

std::optional<KX_STATUS> SimModule::Impl::check(KX_HANDLE handle, Handle*& out) {
  out = find(handle);
  if (out == nullptr) return KX_INVALID_HANDLE;
  if (dead(*out)) return KX_IO_ERROR;
  return std::nullopt;
}

void SimModule::Impl::trace(Nanos at, const std::string& what) const {
  if (!sink) return;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at).count();
  sink(std::to_string(micros) + " " + what);
}

void SimModule::Impl::refresh(Handle& h) {
  if (!h.ready) return;
  if (dead(h)) {
    h.ready->setNow();  // wakes a waiter, who then meets the I/O error
  } else if (h.channel == Channel::A && !rx.empty()) {
    h.ready->setNow();
  } else if (const auto wake = nextWake(); h.channel == Channel::A && steady && wake) {
    h.ready->setAt(*wake);
  } else {
    h.ready->clear();
  }
}

void SimModule::Impl::refreshAll() {
  for (auto& [number, h] : handles) refresh(h);
}

void SimModule::Impl::dropReplies() {
  scheduled.clear();
  rx.clear();
  gateBusyUntil = Nanos(0);
}

void SimModule::Impl::unplug() {
  if (!attached) return;
  attached = false;
  ++generation;
  fpga = false;
  prgHandles.clear();
  dropReplies();
  refreshAll();
}

void SimModule::Impl::replug() {
  if (attached) return;
  attached = true;
  fpga = false;
}

void SimModule::Impl::runSchedule() {
  const Nanos now = clock.now();
  if (unplugAt && now >= *unplugAt) {
    if (replugAfter) replugAt = *unplugAt + *replugAfter;
    unplugAt.reset();
    replugAfter.reset();
    trace(now, "unplugged");
    unplug();
  }
  if (replugAt && now >= *replugAt) {
    replugAt.reset();
    trace(now, "plugged in again");
    replug();
  }
}

std::optional<Nanos> SimModule::Impl::nextWake() const {
  std::optional<Nanos> wake;
  if (!scheduled.empty()) wake = scheduled.begin()->first;
  // A waiter wakes at the unplug and meets the vanished device at once.
  if (unplugAt && (!wake || *unplugAt < *wake)) wake = unplugAt;
  return wake;
}

// ---------------------------------------------------------------------------
// The bus

std::vector<UsbDevice> SimModule::Impl::listed() const {
  std::vector<UsbDevice> all = others;
  if (attached) {
    all.push_back({name_ + " A", serialBase + "A"});
    all.push_back({name_ + " B", serialBase + "B"});
  }
  return all;
}

std::string SimModule::Impl::listedText(const std::string& text) const {
  if (!longTexts || text.size() >= kLongTextLength) return text;
  return text + std::string(kLongTextLength - text.size(), kLongTextFiller);
}

std::optional<size_t> SimModule::Impl::listedIndex(const std::string& serial) const {
  const auto all = listed();
  for (size_t i = 0; i < all.size(); ++i) {
    // A serial as it was listed (cut to 49 characters) opens the device too.
    const std::string& s = all[i].serial;
    if (serial == s || serial == listedText(s).substr(0, kTextLimit)) return i;
  }
  return std::nullopt;
}

void SimModule::Impl::putKxText(const std::string& text, std::span<char, KX_TEXT_SIZE> out) const {
  const std::string shown = listedText(text);
  if (unterminated) {
    // All 50 bytes are text: the text itself, then blanks; no zero anywhere.
    std::fill(out.begin(), out.end(), ' ');
    std::copy_n(shown.begin(), std::min(shown.size(), out.size()), out.begin());
    return;
  }
  const size_t n = std::min(shown.size(), kTextLimit);
  std::copy_n(shown.begin(), n, out.begin());
  out[n] = '\0';
}

void SimModule::Impl::putPrgText(const std::string& text, char* buffer, int32_t length) const {
  const auto room = static_cast<size_t>(length);
  if (unterminated) {
    // The characters only: whatever the caller had behind them stays.
    std::copy_n(text.begin(), std::min(text.size(), room), buffer);
    return;
  }
  const size_t n = std::min(text.size(), room - 1);
  std::copy_n(text.begin(), n, buffer);
  buffer[n] = '\0';
}

// ---------------------------------------------------------------------------
// The gateware

void SimModule::Impl::collect() {
  const Nanos now = clock.now();
  while (!scheduled.empty() && scheduled.begin()->first <= now) {
    auto node = scheduled.extract(scheduled.begin());
    std::string line = "tx reply";
    for (uint8_t b : node.mapped()) {
      rx.push_back(b);
      line += ' ';
      line += Hex(b);
    }
    trace(node.key(), line);
  }
}

void SimModule::Impl::receive(const uint8_t* data, uint32_t count) {
  const Nanos now = clock.now();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t b = data[i];
    if (gateCodes.size() >= kHistoryLimit) {
      gateCodes.erase(gateCodes.begin(), gateCodes.begin() + kHistoryLimit / 2);
    }
    gateCodes.push_back(b);
    const bool gate = GateTime(b).has_value();
    trace(now, std::string(gate ? "rx gate " : "rx byte ") + Hex(b));
    if (gate && fpga) startGate(b, now);
  }
}

uint32_t SimModule::Impl::countFor(uint8_t code) {
  const auto count = static_cast<int64_t>(std::min<double>(NominalFor(frequency, code), kMaxCount));
  int64_t c = count;
  if (jitter) c += std::uniform_int_distribution<int>(-1, 1)(jitterRng);
  return static_cast<uint32_t>(std::clamp<int64_t>(c, 0, kMaxCount));
}

ReplyFault SimModule::Impl::takeReplyFault() {
  ++replies;
  if (replyNext) {
    const ReplyFault f = *replyNext;
    replyNext.reset();
    return f;
  }
  if (replyAlways != ReplyFault::None) return replyAlways;
  if (loseEvery != 0 && replies % loseEvery == 0) return ReplyFault::Lost;
  if (lateEvery != 0 && replies % lateEvery == 0) return ReplyFault::Late;
  return ReplyFault::None;
}

void SimModule::Impl::schedule(Nanos at, std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  if (manual != nullptr) manual->addAlarm(at);
  scheduled.emplace(at, std::move(bytes));
}

void SimModule::Impl::startGate(uint8_t code, Nanos now) {
  const Nanos start = std::max(now, gateBusyUntil);
  const Nanos due = start + *GateTime(code);
  gateBusyUntil = due;
  const auto reply = EncodeReply(countFor(code));
  std::vector<uint8_t> bytes(reply.begin(), reply.end());
  switch (takeReplyFault()) {
    case ReplyFault::None:
      schedule(due, bytes);
      break;
    case ReplyFault::Split:
      for (size_t i = 0; i < bytes.size(); ++i) {
        schedule(due + splitGap * static_cast<int64_t>(i), {bytes[i]});
      }
      break;
    case ReplyFault::Late:
      schedule(due + lateBy, bytes);
      break;
    case ReplyFault::Lost:
      break;
    case ReplyFault::Garbage:
      for (auto& b : bytes) b = randomByte();
      bytes.back() = static_cast<uint8_t>(0xC0 | (bytes.back() & 0x3F));
      schedule(due, bytes);
      break;
    case ReplyFault::Extra:
      // The start of another reply (tags 00 and 01) that never ends.
      bytes.push_back(static_cast<uint8_t>(randomByte() & 0x3F));
      bytes.push_back(static_cast<uint8_t>(0x40 | (randomByte() & 0x3F)));
      schedule(due, bytes);
      break;
    case ReplyFault::Missing:
      bytes.erase(bytes.begin() + std::min<unsigned>(missingByte, 3));
      schedule(due, bytes);
      break;
  }
}

// ---------------------------------------------------------------------------
// Construction, module and bus

SimModule::SimModule(timing::Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}
SimModule::~SimModule() = default;

void SimModule::setModuleName(std::string name) {
  impl_->name_ = std::move(name);
}
const std::string& SimModule::moduleName() const {
  return impl_->name_;
}

void SimModule::setAttached(bool attached) {
  if (attached && !impl_->attached) replug();
  if (!attached && impl_->attached) unplug();
}
bool SimModule::attached() const {
  return impl_->attached;
}

void SimModule::addOtherDevice(UsbDevice device) {
  impl_->others.push_back(std::move(device));
}
void SimModule::clearOtherDevices() {
  impl_->others.clear();
}
std::string SimModule::moduleSerial() const {
  return impl_->serialBase;
}
void SimModule::setSerial(std::string base) {
  impl_->serialBase = std::move(base);
}

void SimModule::unplug() {
  impl_->unplug();
}

void SimModule::replug() {
  impl_->replug();
}

// ---------------------------------------------------------------------------
// FPGA and gateware settings

bool SimModule::fpgaConfigured() const {
  return impl_->fpga;
}

void SimModule::setFpgaConfigured(bool configured) {
  if (impl_->fpga && !configured) {
    impl_->scheduled.clear();  // gates still running never finish
    impl_->gateBusyUntil = Nanos(0);
    impl_->refreshAll();
  }
  impl_->fpga = configured;
}

void SimModule::setInputFrequency(double hz) {
  impl_->frequency = hz;
}
double SimModule::inputFrequency() const {
  return impl_->frequency;
}

void SimModule::setJitter(bool on, uint32_t seed) {
  impl_->jitter = on;
  impl_->jitterRng.seed(seed);
}

std::optional<Nanos> SimModule::GateTime(uint8_t gateCode) {
  if (gateCode < kFirstGateCode || gateCode > kLastGateCode) return std::nullopt;
  return std::chrono::milliseconds(kGateMillis[gateCode - kFirstGateCode]);
}

uint32_t SimModule::nominalCount(uint8_t gateCode) const {
  return static_cast<uint32_t>(std::min<double>(NominalFor(impl_->frequency, gateCode), kMaxCount));
}

std::array<uint8_t, 4> SimModule::EncodeReply(uint32_t count) {
  count &= kMaxCount;
  return {static_cast<uint8_t>(count & 0x3F), static_cast<uint8_t>(0x40 | ((count >> 6) & 0x3F)),
          static_cast<uint8_t>(0x80 | ((count >> 12) & 0x3F)),
          static_cast<uint8_t>(0xC0 | ((count >> 18) & 0x3F))};
}

// ---------------------------------------------------------------------------
// Fault injection

void SimModule::failNext(Op op, uint32_t status) {
  impl_->failNext[static_cast<size_t>(op)] = status;
}
void SimModule::failAlways(Op op, uint32_t status) {
  impl_->failAlways[static_cast<size_t>(op)] = status;
}

void SimModule::clearFaults() {
  impl_->failNext.fill(std::nullopt);
  impl_->failAlways.fill(std::nullopt);
  impl_->shortWrite.reset();
  impl_->replyNext.reset();
  impl_->replyAlways = ReplyFault::None;
  impl_->longTexts = false;
  impl_->unterminated = false;
  impl_->oversized.reset();
  impl_->loseEvery = 0;
  impl_->lateEvery = 0;
  impl_->unplugAt.reset();
  impl_->replugAfter.reset();
  impl_->replugAt.reset();
}

void SimModule::shortWriteNext(uint32_t accepted) {
  impl_->shortWrite = accepted;
}
void SimModule::replyFaultNext(ReplyFault fault) {
  impl_->replyNext = fault;
}
void SimModule::replyFaultAlways(ReplyFault fault) {
  impl_->replyAlways = fault;
}
void SimModule::setLateBy(Nanos late) {
  impl_->lateBy = late;
}
void SimModule::setSplitGap(Nanos gap) {
  impl_->splitGap = gap;
}
void SimModule::setLongTexts(bool on) {
  impl_->longTexts = on;
}
void SimModule::setUnterminatedTexts(bool on) {
  impl_->unterminated = on;
}
void SimModule::setOversizedQueueCountNext(uint32_t count) {
  impl_->oversized = count;
}
void SimModule::setMissingByte(unsigned index) {
  impl_->missingByte = std::min(index, 3u);
}

void SimModule::scheduleUnplug(Nanos at, std::optional<Nanos> replugAfter) {
  impl_->unplugAt = at;
  impl_->replugAfter = replugAfter;
  impl_->replugAt.reset();
  if (impl_->manual != nullptr) impl_->manual->addAlarm(at);
  impl_->refreshAll();
}

void SimModule::loseEveryNthReply(uint32_t n) {
  impl_->loseEvery = n;
}

void SimModule::delayEveryNthReply(uint32_t n) {
  impl_->lateEvery = n;
}

// ---------------------------------------------------------------------------
// Observation

uint64_t SimModule::calls(Op op) const {
  return impl_->calls[static_cast<size_t>(op)];
}
std::vector<uint8_t> SimModule::gateCodesReceived() const {
  return impl_->gateCodes;
}

void SimModule::clearHistory() {
  impl_->calls.fill(0);
  impl_->gateCodes.clear();
}

void SimModule::setTrace(std::function<void(const std::string&)> sink) {
  impl_->sink = std::move(sink);
}

std::optional<Nanos> SimModule::nextEventTime() const {
  if (impl_->scheduled.empty()) return std::nullopt;
  return impl_->scheduled.begin()->first;
}

uint32_t SimModule::listedCount() {
  impl_->runSchedule();
  return static_cast<uint32_t>(impl_->listed().size());
}
bool SimModule::opensSerial(const char* serial) {
  impl_->runSchedule();
  return impl_->listedIndex(serial).has_value();
}

std::string SimModule::lastPrgName() const {
  return impl_->lastPrgName;
}
uint8_t SimModule::latencyTimer() const {
  return impl_->latency;
}

// ---------------------------------------------------------------------------
// kxlink::Backend

KX_STATUS SimModule::deviceCount(uint32_t& count) {
  if (auto fault = impl_->enter(Op::ListCount)) return *fault;
  count = static_cast<uint32_t>(impl_->listed().size());
  return KX_OK;
}

KX_STATUS SimModule::deviceText(uint32_t index, kxlink::TextKind kind,
                                std::span<char, KX_TEXT_SIZE> out) {
  const Op op = kind == kxlink::TextKind::SerialNumber ? Op::ListSerial : Op::ListDescription;
  if (auto fault = impl_->enter(op)) return *fault;
  const auto all = impl_->listed();
  if (index >= all.size()) return KX_DEVICE_NOT_FOUND;
  const UsbDevice& d = all[index];
  if (kind == kxlink::TextKind::Location) {
    impl_->putKxText("(simulated)", out);
  } else {
    impl_->putKxText(kind == kxlink::TextKind::SerialNumber ? d.serial : d.description, out);
  }
  return KX_OK;
}

KX_STATUS SimModule::openBySerial(const char* serial, KX_HANDLE& handle) {
  if (auto fault = impl_->enter(Op::Open)) return *fault;
  const auto i = impl_->listedIndex(serial);
  if (!i) return KX_DEVICE_NOT_FOUND;
  const std::string key = impl_->listed()[*i].serial;
  const size_t others = impl_->others.size();
  const auto channel = *i < others ? Channel::Other : (*i == others ? Channel::A : Channel::B);
  for (const auto& [number, h] : impl_->handles) {
    if (h.serial == key && h.channel == channel && !impl_->dead(h)) return KX_DEVICE_NOT_OPENED;
  }
  auto ready = ReadySignal::Create();
  if (!ready) return KX_INSUFFICIENT_RESOURCES;
  const KX_HANDLE number = impl_->nextHandle++;
  if (channel == Channel::A) impl_->rx.clear();  // a fresh open starts with an empty queue
  impl_->handles.emplace(number, Handle{channel, key, impl_->generation, std::move(ready)});
  impl_->refreshAll();
  handle = number;
  return KX_OK;
}

KX_STATUS SimModule::close(KX_HANDLE handle) {
  if (auto fault = impl_->enter(Op::Close)) return *fault;
  Handle* h = impl_->find(handle);
  if (h == nullptr) return KX_INVALID_HANDLE;
  const bool wasDead = impl_->dead(*h);
  if (!wasDead && h->channel == Channel::A) {
    impl_->scheduled.clear();  // the driver forgets what the closed channel would receive
    impl_->rx.clear();
  }
  impl_->handles.erase(handle);  // closes its descriptors
  return wasDead ? KX_IO_ERROR : KX_OK;
}

KX_STATUS SimModule::queueStatus(KX_HANDLE handle, uint32_t& rx_bytes) {
  if (auto fault = impl_->enter(Op::QueueStatus)) return *fault;
  Handle* h = nullptr;
  if (auto bad = impl_->check(handle, h)) return *bad;
  impl_->collect();
  uint32_t waiting = h->channel == Channel::A ? static_cast<uint32_t>(impl_->rx.size()) : 0;
  if (impl_->oversized) {
    waiting = *impl_->oversized;
    impl_->oversized.reset();
  }
  rx_bytes = waiting;
  impl_->refreshAll();
  return KX_OK;
}

KX_STATUS SimModule::write(KX_HANDLE handle, const uint8_t* data, uint32_t count,
                           uint32_t& written) {
  written = 0;
  if (auto fault = impl_->enter(Op::Write)) return *fault;
  Handle* h = nullptr;
  if (auto bad = impl_->check(handle, h)) return *bad;
  impl_->collect();
  uint32_t accepted = count;
  if (impl_->shortWrite) {
    accepted = std::min(accepted, *impl_->shortWrite);
    impl_->shortWrite.reset();
  }
  if (h->channel == Channel::A) impl_->receive(data, accepted);
  written = accepted;
  impl_->refreshAll();
  return KX_OK;
}

KX_STATUS SimModule::read(KX_HANDLE handle, uint8_t* data, uint32_t count, uint32_t& got) {
  got = 0;
  if (auto fault = impl_->enter(Op::Read)) return *fault;
  Handle* h = nullptr;
  if (auto bad = impl_->check(handle, h)) return *bad;
  impl_->collect();
  if (h->channel == Channel::A) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(count, impl_->rx.size()));
    std::copy_n(impl_->rx.begin(), n, data);
    impl_->rx.erase(impl_->rx.begin(), impl_->rx.begin() + n);
    got = n;
  }
  impl_->refreshAll();
  return KX_OK;
}

KX_STATUS SimModule::setLatencyTimer(KX_HANDLE handle, uint8_t latency_ms) {
  if (auto fault = impl_->enter(Op::SetLatency)) return *fault;
  Handle* h = nullptr;
  if (auto bad = impl_->check(handle, h)) return *bad;
  impl_->latency = latency_ms;
  return KX_OK;
}

KX_STATUS SimModule::readyDescriptor(KX_HANDLE handle, int& fd) {
  if (auto fault = impl_->enter(Op::ReadyDescriptor)) return *fault;
  Handle* h = nullptr;
  if (auto bad = impl_->check(handle, h)) return *bad;
  impl_->collect();
  impl_->refreshAll();
  fd = h->ready->fd();
  return KX_OK;
}

// ---------------------------------------------------------------------------
// tarvoprg::Backend

int32_t SimModule::deviceName(int32_t index, char* buffer, int32_t length) {
  if (auto fault = impl_->enter(Op::PrgName)) return static_cast<int32_t>(*fault);
  if (!impl_->attached || index != 1) return kPrgNoModule;
  impl_->putPrgText(impl_->name_, buffer, length);
  return 0;
}

int32_t SimModule::serialNumber(const char* name, int32_t index, char* buffer, int32_t length) {
  if (auto fault = impl_->enter(Op::PrgSerial)) return static_cast<int32_t>(*fault);
  impl_->lastPrgName = name;
  if (!impl_->attached || index != 0 || !impl_->nameMatches(name)) return kPrgNoModule;
  impl_->putPrgText(impl_->serialBase, buffer, length);
  return 0;
}

int32_t SimModule::open(const char* name, const char* serial, uint32_t& handle) {
  if (auto fault = impl_->enter(Op::PrgOpen)) return static_cast<int32_t>(*fault);
  impl_->lastPrgName = name;
  if (!impl_->attached || !impl_->nameMatches(name) ||
      TrimTrailingBlanks(serial) != impl_->serialBase) {
    return kPrgNoModule;
  }
  handle = impl_->nextPrgHandle++;
  impl_->prgHandles[handle] = impl_->generation;
  return 0;
}

int32_t SimModule::program(uint32_t handle, const char* file_name) {
  if (auto fault = impl_->enter(Op::PrgProgram)) return static_cast<int32_t>(*fault);
  const auto it = impl_->prgHandles.find(handle);
  if (it == impl_->prgHandles.end()) return kPrgBadHandle;
  if (!impl_->attached || it->second != impl_->generation) return kPrgNoModule;
  if (!IsRegularFile(file_name)) return kPrgFileError;
  // Loading a configuration restarts the gateware.
  impl_->scheduled.clear();
  impl_->gateBusyUntil = Nanos(0);
  impl_->fpga = true;
  impl_->refreshAll();
  return 0;
}

}  // namespace sim
