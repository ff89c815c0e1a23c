#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kxlink/backend.h"
#include "kxlink/kxlink.h"
#include "sim/sim_bus.h"
#include "sim/sim_module.h"
#include "timing/clock.h"

namespace {

using namespace std::chrono_literals;

std::variant<sim::SimOptions, std::string> Read(const QStringList& args) {
  QCommandLineParser parser;
  parser.addOptions(sim::SimCommandLineOptions());
  if (!parser.parse(QStringList{QStringLiteral("prog")} + args)) {
    return parser.errorText().toStdString();
  }
  return sim::ReadSimOptions(parser);
}

TEST(SimOptions, ScheduledFaults) {
  const auto parsed = Read({"--unplug-after", "10s", "--replug-after=500ms", "--lose-replies", "7",
                            "--late-replies", "3"});
  ASSERT_TRUE(std::holds_alternative<sim::SimOptions>(parsed));
  const auto& o = std::get<sim::SimOptions>(parsed);
  EXPECT_EQ(o.unplugAfter, std::chrono::nanoseconds(10s));
  EXPECT_EQ(o.replugAfter, std::chrono::nanoseconds(500ms));
  EXPECT_EQ(o.loseReplies, 7u);
  EXPECT_EQ(o.lateReplies, 3u);
}

TEST(SimOptions, BadScheduledFaultsAreRefusedNamingTheOption) {
  const std::vector<std::pair<QStringList, std::string>> bad = {
      {{"--unplug-after", "soon"}, "--unplug-after"}, {{"--unplug-after", "-1s"}, "--unplug-after"},
      {{"--replug-after", "1s"}, "--replug-after"},   {{"--lose-replies", "0"}, "--lose-replies"},
      {{"--late-replies", "-2"}, "--late-replies"},   {{"--late-replies", "x"}, "--late-replies"},
  };
  for (const auto& [args, option] : bad) {
    const auto parsed = Read(args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << args.join(' ').toStdString();
    EXPECT_NE(std::get<std::string>(parsed).find(option), std::string::npos)
        << std::get<std::string>(parsed);
  }
}

TEST(SimOptions, AppliedScheduleCountsFromNow) {
  timing::ManualClock clock;
  sim::SimModule module(clock);
  kxlink::SetBackend(&module);
  sim::SimOptions options;
  options.frequency = 1000;
  options.unplugAfter = 10s;
  options.replugAfter = 2s;
  sim::ApplySimOptions(options, module, clock);
  EXPECT_EQ(module.inputFrequency(), 1000.0);
  uint32_t count = 0;
  clock.advance(9s);
  EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_OK);
  EXPECT_EQ(count, 2u);
  clock.advance(1s);
  EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_OK);
  EXPECT_EQ(count, 0u);
  clock.advance(2s);
  EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_OK);
  EXPECT_EQ(count, 2u);
  kxlink::SetBackend(nullptr);
}

TEST(SimOptions, NumberOfModules) {
  const std::vector<std::pair<QStringList, std::optional<uint32_t>>> cases = {
      {{}, 1},
      {{"--modules", "1"}, 1},
      {{"--modules=3"}, 3},
      {{"--modules", "16"}, 16},
      {{"--modules", "0"}, std::nullopt},
      {{"--modules", "17"}, std::nullopt},
      {{"--modules", "-2"}, std::nullopt},
      {{"--modules", "2.5"}, std::nullopt},
      {{"--modules", "two"}, std::nullopt},
      {{"--modules", ""}, std::nullopt},
  };
  for (const auto& [args, modules] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const auto parsed = Read(args);
    if (modules) {
      ASSERT_TRUE(std::holds_alternative<sim::SimOptions>(parsed));
      EXPECT_EQ(std::get<sim::SimOptions>(parsed).modules, *modules);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_NE(std::get<std::string>(parsed).find("--modules"), std::string::npos)
          << std::get<std::string>(parsed);
    }
  }
}

// Reads the count of one reply to a 1 ms gate on an open channel A, or
// nothing when no reply came.
std::optional<uint32_t> Count(timing::ManualClock& clock, KX_HANDLE a) {
  uint8_t code = 0xB0;
  uint32_t n = 0;
  EXPECT_EQ(KX_Write(a, &code, 1, &n), KX_OK);
  clock.advance(1ms);
  std::array<uint8_t, 8> reply{};
  EXPECT_EQ(KX_Read(a, reply.data(), reply.size(), &n), KX_OK);
  if (n != 4) return std::nullopt;
  return reply[0] + (reply[1] & 0x3Fu) * 64 + (reply[2] & 0x3Fu) * 4096 +
         (reply[3] & 0x3Fu) * 262144;
}

KX_HANDLE OpenA(const sim::SimModule& module) {
  std::string serial = module.moduleSerial() + "A";
  KX_HANDLE a = 0;
  EXPECT_EQ(KX_OpenEx(serial.data(), KX_OPEN_BY_SERIAL_NUMBER, &a), KX_OK);
  return a;
}

TEST(SimOptions, EveryModuleOnTheBusGetsItsOwnSetUp) {
  timing::ManualClock clock;
  sim::SimBus bus(clock);
  sim::SimOptions options;
  options.modules = 3;
  options.frequency = 1'000'000;
  options.moduleName = "Bench Counter";
  options.jitter = true;
  sim::ApplySimOptions(options, bus, clock);
  ASSERT_EQ(bus.size(), 3u);
  kxlink::SetBackend(&bus);
  for (uint32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    sim::SimModule& module = bus.module(k - 1);
    EXPECT_EQ(module.moduleSerial(), "TV2C000" + std::to_string(k));
    EXPECT_EQ(module.moduleName(), "Bench Counter");
    EXPECT_EQ(module.inputFrequency(), 1e6 * k);
    // Its jitter is that of a module seeded with its number.
    sim::SimModule alone(clock);
    alone.setInputFrequency(1e6 * k);
    alone.setJitter(true, k);
    module.setFpgaConfigured(true);
    alone.setFpgaConfigured(true);
    const KX_HANDLE a = OpenA(module);
    std::vector<std::optional<uint32_t>> counts;
    for (int i = 0; i < 12; ++i) counts.push_back(Count(clock, a));
    kxlink::SetBackend(&alone);
    const KX_HANDLE b = OpenA(alone);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Count(clock, b), counts[static_cast<size_t>(i)]);
    kxlink::SetBackend(&bus);
  }
  kxlink::SetBackend(nullptr);
}

TEST(SimOptions, EachModuleCountsItsOwnRepliesAndKeepsItsOwnSchedule) {
  timing::ManualClock clock;
  sim::SimBus bus(clock);
  sim::SimOptions options;
  options.modules = 2;
  options.loseReplies = 2;
  options.unplugAfter = 10s;
  options.replugAfter = 2s;
  const timing::Nanos start = clock.now();
  sim::ApplySimOptions(options, bus, clock);
  kxlink::SetBackend(&bus);
  bus.module(0).setFpgaConfigured(true);
  bus.module(1).setFpgaConfigured(true);
  const KX_HANDLE a1 = OpenA(bus.module(0));
  const KX_HANDLE a2 = OpenA(bus.module(1));
  // Interleaved, the bus carries four replies; each module loses its own second.
  std::string arrived;
  for (int i = 0; i < 2; ++i) {
    for (const KX_HANDLE a : {a1, a2}) arrived += Count(clock, a) ? '+' : '-';
  }
  EXPECT_EQ(arrived, "++--");
  // Both scheduled from the same start: both go at 10 s and come back at 12 s.
  std::vector<uint32_t> listed;
  for (const auto at : {9999ms, 10000ms, 11999ms, 12000ms}) {
    clock.advanceTo(start + at);
    listed.push_back(0);
    EXPECT_EQ(KX_ListDevices(&listed.back(), nullptr, KX_LIST_NUMBER_ONLY), KX_OK);
  }
  EXPECT_EQ(listed, (std::vector<uint32_t>{4, 0, 0, 4}));
  kxlink::SetBackend(nullptr);
}

TEST(SimOptions, TraceLinesNameTheirModuleOnlyWhenThereAreSeveral) {
  for (const uint32_t modules : {1u, 2u}) {
    SCOPED_TRACE(modules);
    timing::ManualClock clock;
    sim::SimBus bus(clock);
    sim::SimOptions options;
    options.modules = modules;
    options.trace = true;
    sim::ApplySimOptions(options, bus, clock);
    kxlink::SetBackend(&bus);
    const auto micros =
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(clock.now()).count());
    std::string expected;
    ::testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < bus.size(); ++i) {
      uint8_t code = 0x12;
      uint32_t n = 0;
      const KX_HANDLE a = OpenA(bus.module(i));
      EXPECT_EQ(KX_Write(a, &code, 1, &n), KX_OK);
      expected +=
          (modules > 1 ? bus.module(i).moduleSerial() + " " : "") + micros + " rx byte 0x12\n";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
    kxlink::SetBackend(nullptr);
  }
}

}  // namespace
