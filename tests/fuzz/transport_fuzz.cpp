// Fuzz target: the channel transport over a driver whose every answer comes
// from the fuzz input.
//
// The backend installed with kxlink::SetBackend draws each status, device count,
// text, handle, queue size and written/read count from the input: statuses 0
// to 17 and beyond, device counts of 0 to 9, "negative" as a 32-bit integer or
// in the thousands (the search visits every index the driver reports, so counts
// are kept where a run stays short), texts of up to 50 bytes with no zero among
// them, queue sizes around and beyond the 1 MiB receive buffer, and transfer
// counts both smaller and larger than asked. An input that runs out answers
// "success, one device, the wanted description, zero bytes". The rest of the input is a list of
// operations: open by description (with one of the module names or a fuzzed one), queue one byte,
// queue many bytes, send, receive, close.
//
// Error reports of the wrapper are switched off (ErrorReportEnabled = false).
// The one fault the transport reports by itself, the " Not Found ... " text, is
// kept rare (lookups mostly answer the wanted description); a recording sink
// takes every report, and the texts are checked.
//
// Checks: no sanitizer report; TxCount within 0..32768; the driver is never
// asked to write beyond TxBuffer nor to read beyond RxBuffer, and a receive
// never reports more bytes than the read asked for; ChannelOpen implies
// DescriptionMatched, an open channel is the device whose description matched,
// opened by the serial number of that same index with latency 1.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kxlink/backend.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "measure/exchange_core.h"
#include "report/report.h"

namespace {

using fuzzsupport::Input;

constexpr uint32_t MiB = 1048576;
constexpr std::size_t MaxOperations = 256;
constexpr std::size_t NameLimit = KXLinkUnit::NameBufferSize - 1;

// What the driver answered and was asked during the current operation.
struct Record {
  std::map<uint32_t, std::string> descriptions;  // successful lookups, as the wrapper sees them
  std::map<uint32_t, std::string> serials;
  bool serialLookup = false;
  uint32_t serialIndex = 0;
  bool openCalled = false;
  bool openOk = false;
  std::string openedSerial;
  int latency = -1;
  bool readCalled = false;
  uint32_t readAsked = 0;
};

// The text a lookup leaves for NameBufferToString: cut at the first zero or at
// 49 characters.
std::string Visible(std::span<const char, KX_TEXT_SIZE> out) {
  std::string text;
  for (std::size_t i = 0; i < NameLimit && out[i] != 0; ++i) text += out[i];
  return text;
}

class FuzzBackend : public kxlink::Backend {
 public:
  explicit FuzzBackend(Input& in) : in_(in) {}

  Record record;
  std::string wanted;                        // the description the transport is looking for
  const Freq_Cnt::Module* module = nullptr;  // whose buffers the transfers must use

  KX_STATUS deviceCount(uint32_t& count) override {
    const KX_STATUS s = status();
    const uint8_t sel = in_.byte();
    if (sel == 0xFF) {
      count = 0x80000000u;
    } else if (sel == 0xFE) {
      count = 0xFFFFFFFFu;
    } else if (sel == 0xFD) {
      count = 5000;
    } else if (sel == 0xFC) {
      count = 0;
    } else {
      count = 1 + sel % 9u;
    }
    return s;
  }

  KX_STATUS deviceText(uint32_t index, kxlink::TextKind kind,
                       std::span<char, KX_TEXT_SIZE> out) override {
    const KX_STATUS s = status();
    fillText(out);
    if (s == 0) {
      auto& seen = kind == kxlink::TextKind::Description ? record.descriptions : record.serials;
      seen[index] = Visible(out);
    }
    if (kind == kxlink::TextKind::SerialNumber) {
      record.serialLookup = true;
      record.serialIndex = index;
    }
    return s;
  }

  KX_STATUS openBySerial(const char* serial, KX_HANDLE& handle) override {
    record.openCalled = true;
    record.openedSerial = serial;  // a real driver reads up to the zero as well
    const KX_STATUS s = status();
    if (s == 0) handle = in_.u32();
    record.openOk = s == 0;
    return s;
  }

  KX_STATUS close(KX_HANDLE /*handle*/) override { return status(); }

  KX_STATUS queueStatus(KX_HANDLE /*handle*/, uint32_t& rx_bytes) override {
    const KX_STATUS s = status();
    switch (in_.byte() % 8) {
      case 0:
        rx_bytes = 0;
        break;
      case 1:
        rx_bytes = MiB - 1;
        break;
      case 2:
        rx_bytes = MiB;
        break;
      case 3:
        rx_bytes = MiB + 1;
        break;
      case 4:
        rx_bytes = 0xFFFFFFFFu;
        break;
      case 5:
        rx_bytes = in_.u32();
        break;
      default:
        rx_bytes = in_.byte();
        break;
    }
    return s;
  }

  KX_STATUS write(KX_HANDLE /*handle*/, const uint8_t* data, uint32_t count,
                  uint32_t& written) override {
    FUZZ_CHECK(count <= KXLinkUnit::TxBufferSize);
    FUZZ_CHECK(count == 0 || data == module->TxBuffer.data());
    // Send every byte asked for, as the real driver does (an overrun shows here).
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += data[i];
    sink_ += sum;
    const KX_STATUS s = status();
    written = transferCount(count);
    return s;
  }

  KX_STATUS read(KX_HANDLE /*handle*/, uint8_t* data, uint32_t count, uint32_t& got) override {
    FUZZ_CHECK(count <= KXLinkUnit::RxBufferSize);
    FUZZ_CHECK(count == 0 || data == module->RxBuffer.data());
    record.readCalled = true;
    record.readAsked = count;
    const KX_STATUS s = status();
    const uint32_t reported = transferCount(count);
    // Place the bytes it reports (never more than asked), and touch the end of
    // the asked range, so that a buffer too short for `count` shows at once.
    const uint8_t fill = in_.byte();
    std::memset(data, fill, std::min(reported, count));
    if (count > 0) data[count - 1] = fill;
    if (in_.byte() % 4 != 0) got = reported;  // else: fails without reporting a count
    return s;
  }

  KX_STATUS setLatencyTimer(KX_HANDLE /*handle*/, uint8_t latency_ms) override {
    record.latency = latency_ms;
    return status();
  }

  KX_STATUS readyDescriptor(KX_HANDLE /*handle*/, int& fd) override {
    fd = -1;
    return status();
  }

 private:
  // Mostly success; otherwise one of the statuses 1..17, 18 or 0xFFFFFFFF.
  KX_STATUS status() {
    const uint8_t b = in_.byte();
    if (b < 0xC0) return 0;
    const unsigned v = b - 0xC0u;
    if (v < 17) return v + 1;
    if (v == 17) return 18;
    if (v == 18) return 0xFFFFFFFFu;
    return 0;
  }

  // A written/read count: as asked, fewer, more than asked, or anything.
  uint32_t transferCount(uint32_t asked) {
    switch (in_.byte() % 6) {
      case 0:
        return asked;
      case 1:
        return asked - std::min<uint32_t>(asked, in_.byte());
      case 2:
        return asked + 1 + in_.byte();
      case 3:
        return 0xFFFFFFFFu;
      case 4:
        return in_.u32();
      default:
        return asked;
    }
  }

  // The text of a lookup, within the 50 bytes: mostly the wanted description
  // (so that a search rarely ends in the " Not Found ... " box), else the wanted
  // description with no zero after it, a fuzzed text, or 50 fuzzed bytes with no
  // zero among them.
  void fillText(std::span<char, KX_TEXT_SIZE> out) {
    const uint8_t mode = in_.byte() % 8;
    std::fill(out.begin(), out.end(), 'z');
    if (mode <= 5) {
      const std::size_t n = std::min(wanted.size(), out.size());
      std::copy_n(wanted.begin(), n, out.begin());
      if (mode < 5 && n < out.size()) out[n] = 0;
      return;
    }
    const std::size_t n = mode == 6 ? in_.byte() % out.size() : out.size();
    const auto bytes = in_.take(n);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      out[i] = bytes[i] == 0 ? 'A' : static_cast<char>(bytes[i]);
    }
    if (mode == 6) out[bytes.size()] = 0;
  }

  Input& in_;
  uint32_t sink_ = 0;
};

// ---- one run: the module, its faults ------------------------------------------

struct Run {
  report::FaultSpy faults;
  Freq_Cnt::Module m{&faults};
  uint32_t sink = 0;  // keeps the bytes touched in the receive buffer from being optimised away
};

// ---- operations --------------------------------------------------------------

std::string ModuleName(Input& in) {
  switch (in.byte() % 4) {
    case 0:
      return "Tarvo-IC-II";
    case 1:
      return "TarvoIC-II";
    case 2:
      return "<User_Defined>";
    default: {
      const auto bytes = in.take(in.byte() % 64);
      return std::string(bytes.begin(), bytes.end());
    }
  }
}

void Open(Input& in, FuzzBackend& backend, Run& run) {
  Freq_Cnt::Module& m = run.m;
  const std::string name = ModuleName(in);
  backend.wanted = name + std::string(Freq_Cnt::ChannelSuffix);
  backend.record = Record{};
  run.faults.clear();

  const bool result = OpenChannelByDescription(m, name);
  const Record& r = backend.record;

  FUZZ_CHECK(m.ChannelOpen == m.DescriptionMatched);
  if (!result) FUZZ_CHECK(!m.ChannelOpen);
  if (result) FUZZ_CHECK(r.openOk);
  // The serial number is looked up only for a device whose description matched.
  if (r.serialLookup) {
    const auto it = r.descriptions.find(r.serialIndex);
    FUZZ_CHECK(it != r.descriptions.end() && it->second == backend.wanted);
  }
  // The device opened is the one of that serial number lookup.
  if (r.openCalled) {
    FUZZ_CHECK(r.serialLookup);
    const auto it = r.serials.find(r.serialIndex);
    FUZZ_CHECK(it != r.serials.end() && it->second == r.openedSerial);
    FUZZ_CHECK(r.openedSerial.size() <= NameLimit);
  }
  if (m.ChannelOpen) FUZZ_CHECK(result && r.latency == 1);

  // The only box without the wrapper's reports: wanted + " Not Found ... " + the
  // last description read, after which nothing is opened.
  const std::vector<std::string> texts = run.faults.texts();
  FUZZ_CHECK(texts.size() <= 1);
  if (!texts.empty()) {
    const std::string prefix = backend.wanted + " Not Found ... ";
    FUZZ_CHECK(texts.front().compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(!result && !r.serialLookup);
  }
}

void QueueOne(Input& in, Freq_Cnt::Module& m) {
  const int32_t before = m.TxCount;
  const bool open = m.ChannelOpen;
  const uint8_t b = in.byte();
  QueueByte(m, b);
  if (open && static_cast<std::size_t>(before) < KXLinkUnit::TxBufferSize) {
    FUZZ_CHECK(m.TxCount == before + 1);
    FUZZ_CHECK(m.TxBuffer[static_cast<std::size_t>(before)] == b);
  } else {
    FUZZ_CHECK(m.TxCount == before);
  }
}

void QueueMany(Input& in, Freq_Cnt::Module& m) {
  const int32_t before = m.TxCount;
  const bool open = m.ChannelOpen;
  const uint32_t n = in.u16();
  const uint8_t b = in.byte();
  for (uint32_t i = 0; i < n; ++i) QueueByte(m, b);
  const int64_t expected =
      open ? std::min<int64_t>(int64_t{before} + n, KXLinkUnit::TxBufferSize) : before;
  FUZZ_CHECK(m.TxCount == expected);
}

void Send(Input& in, Freq_Cnt::Module& m) {
  uint32_t n = 1;
  switch (in.byte() % 6) {
    case 0:
      n = 1;
      break;
    case 1:
      n = in.byte();
      break;
    case 2:
      n = 32768;
      break;
    case 3:
      n = 32769;
      break;
    case 4:
      n = 0xFFFFFFFFu;
      break;
    default:
      n = in.u32();
      break;
  }
  const int32_t before = m.TxCount;
  SendQueued(m, n);
  FUZZ_CHECK(m.TxCount <= before);
  if (m.LastIoStatus != 0) FUZZ_CHECK(!m.ChannelOpen && m.TxCount == 0);
}

void Receive(FuzzBackend& backend, Run& run) {
  Freq_Cnt::Module& m = run.m;
  backend.record.readCalled = false;
  const uint32_t n = ReceiveAvailable(m);
  FUZZ_CHECK(n <= KXLinkUnit::RxBufferSize);
  if (n > 0) FUZZ_CHECK(backend.record.readCalled && n <= backend.record.readAsked);
  // The count exchange decodes that many bytes from the front of RxBuffer: decode
  // a reply's worth and touch the last one (the decoder has a fuzzer of its own).
  Freq_Cnt::ReplyDecoder decoder;
  decoder.feed(std::span<const uint8_t>(m.RxBuffer.data(), std::min<uint32_t>(n, 4)));
  if (n > 0) run.sink += m.RxBuffer[n - 1];
}

void Close(Freq_Cnt::Module& m) {
  CloseChannel(m);
  FUZZ_CHECK(!m.ChannelOpen);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  FuzzBackend backend(in);
  Run run;
  Freq_Cnt::Module& m = run.m;
  m.ErrorReportEnabled = false;
  backend.module = &m;
  kxlink::SetBackend(&backend);

  for (std::size_t op = 0; op < MaxOperations && !in.empty(); ++op) {
    switch (in.byte() % 6) {
      case 0:
        Open(in, backend, run);
        break;
      case 1:
        QueueOne(in, m);
        break;
      case 2:
        QueueMany(in, m);
        break;
      case 3:
        Send(in, m);
        break;
      case 4:
        Receive(backend, run);
        break;
      default:
        Close(m);
        break;
    }
    FUZZ_CHECK(m.TxCount >= 0 && static_cast<std::size_t>(m.TxCount) <= KXLinkUnit::TxBufferSize);
    if (m.ChannelOpen) FUZZ_CHECK(m.DescriptionMatched);
  }

  kxlink::SetBackend(nullptr);
  return 0;
}
