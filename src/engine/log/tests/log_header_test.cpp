// The host and gate lines a log begins with: they read back as what they were
// written from, whatever a name holds, and a reader of readings passes over
// them, handing them over in their place among the rows when asked.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "engine/log_header.h"
#include "engine/log_reader.h"

namespace {

using engine::LogFormat;

// One reading's row in each form, and the CSV header before it.
constexpr std::string_view kHeader =
    "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status\n";
constexpr std::string_view kCsvRow =
    "1,2026-12-16T06:01:02.123456Z,0.1105,178,0.1,1234567,12345670,10,ok\n";
constexpr std::string_view kJsonRow =
    "{\"seq\":1,\"time_utc\":\"2026-12-16T06:01:02.123456Z\",\"elapsed_s\":0.1105,"
    "\"gate_code\":178,\"gate_s\":0.1,\"count\":1234567,\"frequency_hz\":12345670,"
    "\"resolution_hz\":10,\"status\":\"ok\"}\n";

TEST(HostHeaderLine, ReadsBackAsTheNameItWasWrittenFrom) {
  for (const std::string host : {"lab-pc.example.org", "a \"quoted\" \\ name", "tab\there",
                                 "Zähler-Raum", " blank at both ends "}) {
    for (const LogFormat format : {LogFormat::Csv, LogFormat::Jsonl}) {
      const std::string line = engine::HostHeaderLine(format, host);
      ASSERT_FALSE(line.empty());
      EXPECT_EQ(line.back(), '\n');
      EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
      EXPECT_EQ(engine::ParseHostHeaderLine(line), host) << line;
    }
  }
  EXPECT_EQ(engine::HostHeaderLine(LogFormat::Csv, "h"), "# host name=h\n");
  EXPECT_EQ(engine::HostHeaderLine(LogFormat::Jsonl, "h"),
            "{\"metadata\":\"host\",\"name\":\"h\"}\n");
  // No line where there is nothing to say, or the points say it.
  EXPECT_EQ(engine::HostHeaderLine(LogFormat::Csv, ""), "");
  EXPECT_EQ(engine::HostHeaderLine(LogFormat::Influx, "h"), "");
}

TEST(HostHeaderLine, OtherLinesNameNoHost) {
  for (const char* line :
       {"# clock synchronised=yes esterror_us=1 maxerror_us=2", "# host name=", "#host name=x",
        "{\"metadata\":\"clock\",\"synchronised\":null}", "{\"metadata\":\"host\",\"name\":\"\"}",
        "{\"metadata\":\"host\",\"name\":\"cut short",
        "{\"metadata\":\"host\",\"name\":\"bad \\q escape\"}",
        "{\"metadata\":\"host\",\"name\":\"\\u0041\"}", "seq,time_utc", ""}) {
    EXPECT_FALSE(engine::ParseHostHeaderLine(line)) << line;
  }
}

// A reader of readings that knows nothing of the host line reads the log as
// it would without it.
TEST(HostHeaderLine, ReadersPassOverIt) {
  const std::string header(kHeader);
  const std::string csvRow(kCsvRow);
  const std::string jsonRow(kJsonRow);
  const std::string name = "a \"quoted\" name";
  for (const std::string& text : {header + engine::HostHeaderLine(LogFormat::Csv, name) + csvRow,
                                  engine::HostHeaderLine(LogFormat::Jsonl, name) + jsonRow}) {
    std::istringstream in(text);
    engine::ReadOptions options;
    options.minReadings = 1;
    const engine::LogResult r = engine::ReadLog(in, options);
    ASSERT_TRUE(r.ok()) << r.error << "\n" << text;
    EXPECT_EQ(r.log.frequency, (std::vector<double>{12345670})) << text;
  }
}

TEST(GateHeaderLine, ReadsBackAsTheGateSetting) {
  for (const std::string_view name : {"auto", "1s", "500ms", "100ms", "10ms", "1ms"}) {
    const engine::Gate gate = *engine::ParseGate(name);
    for (const LogFormat format : {LogFormat::Csv, LogFormat::Jsonl}) {
      const std::string line = engine::GateHeaderLine(format, gate);
      EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
      EXPECT_EQ(engine::ParseGateHeaderLine(line), gate) << line;
      EXPECT_EQ(engine::ParseGateHeaderLine(line.substr(0, line.size() - 1) + "\r"), gate);
    }
  }
  EXPECT_EQ(engine::GateHeaderLine(LogFormat::Csv, engine::Gate::Auto), "# gate setting=auto\n");
  EXPECT_EQ(engine::GateHeaderLine(LogFormat::Jsonl, engine::Gate::Ms10),
            "{\"metadata\":\"gate\",\"setting\":\"10ms\"}\n");
  EXPECT_EQ(engine::GateHeaderLine(LogFormat::Influx, engine::Gate::Auto), "");
  // Cut short (a power loss), another gate word, another line: no setting.
  for (const char* line :
       {"# gate setting=", "# gate setting=au", "# gate setting=2ms", "# gate setting=auto x",
        "# host name=auto", "{\"metadata\":\"gate\",\"setting\":\"",
        "{\"metadata\":\"gate\",\"setting\":\"}", "{\"metadata\":\"gate\",\"setting\":\"1ms",
        "{\"metadata\":\"gate\",\"setting\":\"1\"}", "{\"metadata\":\"host\",\"name\":\"auto\"}",
        ""}) {
    EXPECT_FALSE(engine::ParseGateHeaderLine(line)) << line;
  }
}

// A log of two runs, the second appended: each run's lines reach onRunLine
// after the rows before them and before their own rows.
TEST(GateHeaderLine, RunLinesComeInTheirPlaceAmongTheRows) {
  const std::string header(kHeader);
  const std::string csvRow(kCsvRow);
  const std::string jsonRow(kJsonRow);
  for (const LogFormat format : {LogFormat::Csv, LogFormat::Jsonl}) {
    const std::string& row = format == LogFormat::Csv ? csvRow : jsonRow;
    const std::string first =
        engine::HostHeaderLine(format, "h") + engine::GateHeaderLine(format, engine::Gate::Auto);
    const std::string second = engine::GateHeaderLine(format, engine::Gate::Ms1);
    std::istringstream in((format == LogFormat::Csv ? header : "") + first + row + second + row);
    std::vector<std::string> seen;
    engine::ReadOptions options;
    options.minReadings = 0;
    options.onRow = [&seen](const engine::Reading&, std::optional<double>) {
      seen.push_back("row");
    };
    options.onRunLine = [&seen](std::string_view line) {
      const auto gate = engine::ParseGateHeaderLine(line);
      seen.push_back(gate ? std::string(engine::GateName(*gate)) : "other");
    };
    const engine::LogResult r = engine::ReadLog(in, options);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(seen, (std::vector<std::string>{"other", "auto", "row", "1ms", "row"}));
  }
}

}  // namespace
