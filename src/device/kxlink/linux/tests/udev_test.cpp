// The Linux backend against an emulated udev and tty world (umockdev): which
// ttys it lists and how it names them, and a count exchange through the tty
// of the module's channel A. Runs under umockdev-wrapper.
//
// The test bed (testbed.umockdev, in umockdev's text form) holds the
// Tarvo-IC-II with two serial interfaces, a CDC-ACM device with one, a device
// whose interface 0 carries the higher tty number, one whose texts are longer
// than 49 characters, and a built-in serial port that is no USB device. One
// test plugs in a second Tarvo-IC-II.
#include <gtest/gtest.h>
#include <poll.h>
#include <umockdev.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "kxlink/backend.h"
#include "kxlink/kxlink.h"
#include "kxlink/linux_backend.h"
#include "umockdev_bed.h"

namespace {

constexpr const char* kModuleAUsbSerialPort =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0";
constexpr const char* kModuleBUsbSerialPort =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.1/ttyUSB1";

// The gateware's reply to a gate code: the count in four tagged bytes.
std::array<uint8_t, 4> EncodeCount(uint32_t count) {
  return {static_cast<uint8_t>(0x00 | (count & 0x3F)),
          static_cast<uint8_t>(0x40 | ((count >> 6) & 0x3F)),
          static_cast<uint8_t>(0x80 | ((count >> 12) & 0x3F)),
          static_cast<uint8_t>(0xC0 | ((count >> 18) & 0x3F))};
}

uint32_t DecodeCount(const uint8_t* bytes, uint32_t n) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t payload = bytes[i] & 0x3Fu;
    const int tag = bytes[i] >> 6;
    count = tag == 0 ? payload : count + (payload << (6 * tag));
  }
  return count;
}

// What the counter gateware would count at 12,345,678 Hz for gate codes
// 176 (1 ms) to 180 (1 s).
uint32_t GatewareCount(uint8_t gateCode) {
  const std::array<uint32_t, 5> counts = {12345, 123456, 1234567, 6172839, 12345678};
  return counts.at(gateCode - 176u);
}

class UdevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kxlinktest::RunningUnderUmockdev()) << "run this test under umockdev-wrapper";
    std::string error;
    ASSERT_TRUE(bed_.load(error)) << error;
    testbed_ = bed_.get();
    backend_ = kxlink::MakeLinuxBackend();
    kxlink::SetBackend(backend_.get());
  }

  void TearDown() override {
    kxlink::SetBackend(nullptr);
    backend_.reset();
  }

  static std::string Text(uint32_t index, uint32_t flag) {
    std::array<char, KX_TEXT_SIZE> buffer{};
    const KX_STATUS status = KX_ListDevices(reinterpret_cast<void*>(uintptr_t{index}),
                                            buffer.data(), KX_LIST_BY_INDEX | flag);
    if (status != KX_OK) return "status " + std::to_string(status);
    return std::string(buffer.data());
  }

  static uint32_t Count() {
    uint32_t count = 0;
    EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_OK);
    return count;
  }

  static KX_STATUS Open(const char* serial, KX_HANDLE& handle) {
    return KX_OpenEx(const_cast<char*>(serial), KX_OPEN_BY_SERIAL_NUMBER, &handle);
  }

  kxlinktest::TestBed bed_;
  UMockdevTestbed* testbed_ = nullptr;
  std::unique_ptr<kxlink::Backend> backend_;
};

TEST_F(UdevTest, ListsUsbTtysByDeviceAndInterfaceWithChannelLetters) {
  struct Listed {
    const char* description;
    const char* serial;
  };
  const std::vector<Listed> expected = {
      {"Tarvo-IC-II A", "TV2041A"},
      {"Tarvo-IC-II B", "TV2041B"},
      {"Bench Probe", "BP0007"},  // one serial interface: no letter
      // Interface 0 is ttyUSB3, interface 2 ttyUSB2: ordered and lettered by
      // interface number.
      {"Quad Logger A", "QL77A"},
      {"Quad Logger C", "QL77C"},
      // Longer than 49 characters: cut there.
      {"Laboratory Multi-Channel Signal Acquisition Inter",
       "LMSAI-2026-0000000000-1111111111-2222222222-33333"},
  };
  ASSERT_EQ(Count(), expected.size());  // the built-in ttyS0 is no USB device
  for (uint32_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(i, KX_OPEN_BY_DESCRIPTION), expected[i].description);
    EXPECT_EQ(Text(i, KX_OPEN_BY_SERIAL_NUMBER), expected[i].serial);
  }
  EXPECT_EQ(Text(static_cast<uint32_t>(expected.size()), KX_OPEN_BY_DESCRIPTION),
            "status " + std::to_string(KX_DEVICE_NOT_FOUND));
}

TEST_F(UdevTest, LocationIsTheDeviceNode) {
  ASSERT_GE(Count(), 1u);
  const std::string node = Text(0, KX_LIST_LOCATION);
  EXPECT_EQ(node.rfind("/dev/ttyUSB", 0), 0u) << node;
}

// One of the module's two interfaces without a tty, as when no driver is bound
// to it while the module is being programmed: the other channel keeps the
// letter of its interface and opens by it.
struct ChannelWithoutTty {
  const char* removedPort;  // the usb-serial port (and its tty) that is gone
  const char* description;  // how the remaining channel is listed
  const char* serial;
};

void PrintTo(const ChannelWithoutTty& row, std::ostream* out) {
  *out << row.description << " without " << row.removedPort;
}

class OneChannelWithoutTtyTest : public UdevTest,
                                 public ::testing::WithParamInterface<ChannelWithoutTty> {};

TEST_P(OneChannelWithoutTtyTest, OtherChannelKeepsItsLetter) {
  const ChannelWithoutTty& row = GetParam();
  umockdev_testbed_remove_device(testbed_, row.removedPort);
  ASSERT_EQ(Count(), 5u);
  EXPECT_EQ(Text(0, KX_OPEN_BY_DESCRIPTION), row.description);
  EXPECT_EQ(Text(0, KX_OPEN_BY_SERIAL_NUMBER), row.serial);
  EXPECT_EQ(Text(1, KX_OPEN_BY_DESCRIPTION), "Bench Probe");
  KX_HANDLE handle = 0;
  ASSERT_EQ(Open(row.serial, handle), KX_OK);
  EXPECT_EQ(KX_Close(handle), KX_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Module, OneChannelWithoutTtyTest,
    ::testing::Values(ChannelWithoutTty{kModuleBUsbSerialPort, "Tarvo-IC-II A", "TV2041A"},
                      ChannelWithoutTty{kModuleAUsbSerialPort, "Tarvo-IC-II B", "TV2041B"}),
    [](const ::testing::TestParamInfo<ChannelWithoutTty>& info) {
      return std::string(info.param.serial);
    });

TEST_F(UdevTest, TwoModulesAreListedEachWithItsChannelsSerialsAndNodes) {
  GError* error = nullptr;
  ASSERT_TRUE(umockdev_testbed_add_from_string(
      testbed_, kxlinktest::TestBed::SecondModuleText().c_str(), &error))
      << (error != nullptr ? error->message : "");
  struct Listed {
    const char* description;
    const char* serial;
    const char* node;
  };
  // In bus and device number order, so the second module comes after the
  // devices plugged in before it; a channel's letter is its interface's.
  const std::vector<Listed> expected = {
      {"Tarvo-IC-II A", "TV2041A", "/dev/ttyUSB0"},
      {"Tarvo-IC-II B", "TV2041B", "/dev/ttyUSB1"},
      {"Bench Probe", "BP0007", "/dev/ttyACM0"},
      {"Quad Logger A", "QL77A", "/dev/ttyUSB3"},
      {"Quad Logger C", "QL77C", "/dev/ttyUSB2"},
      {"Tarvo-IC-II A", "TV2042A", "/dev/ttyUSB5"},
      {"Tarvo-IC-II B", "TV2042B", "/dev/ttyUSB6"},
      {"Laboratory Multi-Channel Signal Acquisition Inter",
       "LMSAI-2026-0000000000-1111111111-2222222222-33333", "/dev/ttyUSB4"},
  };
  ASSERT_EQ(Count(), expected.size());
  for (uint32_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(i, KX_OPEN_BY_DESCRIPTION), expected[i].description);
    EXPECT_EQ(Text(i, KX_OPEN_BY_SERIAL_NUMBER), expected[i].serial);
    EXPECT_EQ(Text(i, KX_LIST_LOCATION), expected[i].node);
  }

  // The first module unplugged: the second keeps its serials and nodes.
  umockdev_testbed_remove_device(testbed_, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1");
  ASSERT_EQ(Count(), expected.size() - 2);
  EXPECT_EQ(Text(3, KX_OPEN_BY_SERIAL_NUMBER), "TV2042A");
  EXPECT_EQ(Text(3, KX_LIST_LOCATION), "/dev/ttyUSB5");
  EXPECT_EQ(Text(4, KX_OPEN_BY_SERIAL_NUMBER), "TV2042B");
  EXPECT_EQ(Text(4, KX_LIST_LOCATION), "/dev/ttyUSB6");
}

TEST_F(UdevTest, LongTextsStayWithinTheFiftyBytes) {
  ASSERT_EQ(Count(), 6u);
  for (const auto kind : {kxlink::TextKind::Description, kxlink::TextKind::SerialNumber}) {
    std::array<char, KX_TEXT_SIZE + 16> guarded;
    guarded.fill('#');
    const std::span<char, KX_TEXT_SIZE> out(guarded.data(), KX_TEXT_SIZE);
    ASSERT_EQ(backend_->deviceText(5, kind, out), KX_OK);
    EXPECT_EQ(std::strlen(guarded.data()), KX_TEXT_SIZE - 1u);
    for (std::size_t i = KX_TEXT_SIZE; i < guarded.size(); ++i) EXPECT_EQ(guarded[i], '#') << i;
  }
}

TEST_F(UdevTest, IndexLookupsUseTheLastCount) {
  ASSERT_EQ(Count(), 6u);
  umockdev_testbed_remove_device(testbed_, "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2");
  // Until the next count the old list stands.
  EXPECT_EQ(Text(2, KX_OPEN_BY_DESCRIPTION), "Bench Probe");
  EXPECT_EQ(Count(), 5u);
  EXPECT_EQ(Text(2, KX_OPEN_BY_DESCRIPTION), "Quad Logger A");
}

TEST_F(UdevTest, CountExchangeThroughChannelA) {
  KX_HANDLE handle = 0;
  ASSERT_EQ(Open("TV2041A", handle), KX_OK);
  const int gateware = umockdev_testbed_get_dev_fd(testbed_, "/dev/ttyUSB0");
  ASSERT_GE(gateware, 0);
  int ready = -1;
  ASSERT_EQ(KX_GetReadyDescriptor(handle, &ready), KX_OK);

  uint32_t waiting = 99;
  ASSERT_EQ(KX_GetQueueStatus(handle, &waiting), KX_OK);
  EXPECT_EQ(waiting, 0u);
  std::array<uint8_t, 16> rx{};
  uint32_t got = 99;
  EXPECT_EQ(KX_Read(handle, rx.data(), rx.size(), &got), KX_OK);  // nothing there yet
  EXPECT_EQ(got, 0u);

  for (uint8_t gate = 176; gate <= 180; ++gate) {
    SCOPED_TRACE(static_cast<int>(gate));
    uint8_t code = gate;
    uint32_t written = 0;
    ASSERT_EQ(KX_Write(handle, &code, 1, &written), KX_OK);
    ASSERT_EQ(written, 1u);

    // The gateware's side: take the gate code, answer with the count.
    pollfd gatewareIn{gateware, POLLIN, 0};
    ASSERT_EQ(poll(&gatewareIn, 1, 10000), 1);
    uint8_t received = 0;
    ASSERT_EQ(::read(gateware, &received, 1), 1);
    ASSERT_EQ(received, gate);
    const std::array<uint8_t, 4> reply = EncodeCount(GatewareCount(received));
    ASSERT_EQ(::write(gateware, reply.data(), reply.size()), 4);

    pollfd meterIn{ready, POLLIN, 0};
    ASSERT_EQ(poll(&meterIn, 1, 10000), 1);
    uint32_t collected = 0;
    while (collected < 4) {
      ASSERT_EQ(KX_GetQueueStatus(handle, &waiting), KX_OK);
      if (waiting == 0) {
        ASSERT_EQ(poll(&meterIn, 1, 10000), 1);
        continue;
      }
      ASSERT_LE(waiting, 4u - collected);
      ASSERT_EQ(KX_Read(handle, rx.data() + collected, waiting, &got), KX_OK);
      ASSERT_EQ(got, waiting);
      collected += got;
    }
    EXPECT_EQ(DecodeCount(rx.data(), collected), GatewareCount(gate));
  }
  EXPECT_EQ(KX_Close(handle), KX_OK);
}

TEST_F(UdevTest, OpenIsExclusiveAndBySerialOnly) {
  KX_HANDLE first = 0;
  KX_HANDLE second = 0;
  EXPECT_EQ(Open("TV2041", second), KX_DEVICE_NOT_FOUND);  // without its channel letter
  EXPECT_EQ(Open("Tarvo-IC-II A", second), KX_DEVICE_NOT_FOUND);
  ASSERT_EQ(Open("TV2041A", first), KX_OK);
  EXPECT_EQ(Open("TV2041A", second), KX_DEVICE_NOT_OPENED);
  EXPECT_EQ(KX_Close(first), KX_OK);
  EXPECT_EQ(KX_Close(first), KX_INVALID_HANDLE);
  ASSERT_EQ(Open("TV2041A", second), KX_OK);
  EXPECT_NE(second, first);
  EXPECT_EQ(KX_Close(second), KX_OK);
}

TEST_F(UdevTest, LongSerialOpensByItsListedText) {
  ASSERT_EQ(Count(), 6u);
  const std::string listed = Text(5, KX_OPEN_BY_SERIAL_NUMBER);
  KX_HANDLE handle = 0;
  ASSERT_EQ(Open(listed.c_str(), handle), KX_OK);
  EXPECT_EQ(KX_Close(handle), KX_OK);
}

TEST_F(UdevTest, LatencyTimerGoesToTheDriverWhereItHasOne) {
  KX_HANDLE module = 0;
  ASSERT_EQ(Open("TV2041A", module), KX_OK);
  EXPECT_EQ(KX_SetLatencyTimer(module, 1), KX_OK);
  std::ifstream attribute(std::string(kModuleAUsbSerialPort) + "/latency_timer");
  std::string value;
  attribute >> value;
  EXPECT_EQ(value, "1");
  EXPECT_EQ(KX_Close(module), KX_OK);

  KX_HANDLE acm = 0;  // the CDC-ACM driver has no latency timer
  ASSERT_EQ(Open("BP0007", acm), KX_OK);
  EXPECT_EQ(KX_SetLatencyTimer(acm, 1), KX_OK);
  EXPECT_EQ(KX_Close(acm), KX_OK);
  EXPECT_EQ(KX_SetLatencyTimer(acm, 1), KX_INVALID_HANDLE);
}

}  // namespace
