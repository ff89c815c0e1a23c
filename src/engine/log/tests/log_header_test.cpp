// The host line a log begins with: it reads back as the name it was written
// from, whatever the name holds, and a reader of readings passes over it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/log_header.h"
#include "engine/log_reader.h"

namespace {

using engine::LogFormat;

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
  const std::string header =
      "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status\n";
  const std::string csvRow =
      "1,2026-12-16T06:01:02.123456Z,0.1105,178,0.1,1234567,12345670,10,ok\n";
  const std::string jsonRow =
      "{\"seq\":1,\"time_utc\":\"2026-12-16T06:01:02.123456Z\",\"elapsed_s\":0.1105,"
      "\"gate_code\":178,\"gate_s\":0.1,\"count\":1234567,\"frequency_hz\":12345670,"
      "\"resolution_hz\":10,\"status\":\"ok\"}\n";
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

}  // namespace
