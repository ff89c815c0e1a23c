// The text exposition format: escaping, numbers, and the lines of a page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "metrics/exposition.h"

namespace {

using metrics::EscapeLabelValue;
using metrics::FormatValue;

struct EscapeCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(EscapeLabelValueTest, EscapesAndRepairsWhatAScraperWouldReject) {
  const std::string fffd = "\xEF\xBF\xBD";
  const EscapeCase cases[] = {
      {"plain", "TV2C0001", "TV2C0001"},
      {"backslash", R"(a\b)", R"(a\\b)"},
      {"quote", R"(a"b)", R"(a\"b)"},
      {"line feed", "a\nb", R"(a\nb)"},
      {"escape-like text stays text", R"(\n)", R"(\\n)"},
      {"all at once", "x\\\"\n\"\\", R"(x\\\"\n\"\\)"},
      {"tab and carriage return pass", "a\tb\rc", "a\tb\rc"},
      {"empty", "", ""},
      {"two- and four-byte UTF-8 kept",
       "\xC2\xB5"
       "Hz \xF0\x9F\x93\x88",
       "\xC2\xB5"
       "Hz \xF0\x9F\x93\x88"},
      {"stray continuation byte",
       "a\x80"
       "b",
       "a" + fffd + "b"},
      {"invalid lead byte", "\xFF", fffd},
      {"sequence cut at the end", "ab\xC3", "ab" + fffd},
      {"sequence cut by a quote", "\xE2\x82\"", fffd + fffd + R"(\")"},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"overlong three bytes", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"nul byte passes", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(EscapeLabelValue(c.in), c.out) << c.name;
  }
}

TEST(EscapeHelpTest, EscapesBackslashAndLineFeedOnly) {
  EXPECT_EQ(metrics::EscapeHelp("a\\b\n\"c\""), "a\\\\b\\n\"c\"");
}

TEST(FormatValueTest, SpecialValuesAndShortestRoundTrip) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FormatValue(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(FormatValue(inf), "+Inf");
  EXPECT_EQ(FormatValue(-inf), "-Inf");
  EXPECT_EQ(FormatValue(0.0), "0");
  EXPECT_EQ(FormatValue(12345678.0), "12345678");
  EXPECT_EQ(FormatValue(10000000.0), "10000000");  // not 1e+07
  EXPECT_EQ(FormatValue(1e20), "100000000000000000000");
  EXPECT_EQ(FormatValue(1e21), "1e+21");
  EXPECT_EQ(FormatValue(0.0001), "0.0001");
  EXPECT_EQ(FormatValue(0.00001), "1e-05");
  EXPECT_EQ(FormatValue(0.1), "0.1");
  EXPECT_EQ(FormatValue(-2.5), "-2.5");
  EXPECT_EQ(FormatValue(1781621103.242868), "1781621103.242868");
  for (const double v : {1.0 / 3.0, 9999999.95, 1e21, 123456789012345678.0, 2.5e-4, 5e-324,
                         1.7976931348623157e308, -1.0 / 7.0}) {
    EXPECT_EQ(std::strtod(FormatValue(v).c_str(), nullptr), v) << FormatValue(v);
  }
}

TEST(ExpositionTest, CountersGetTotalAndEveryLineItsShape) {
  metrics::Exposition page;
  page.family("demo_events", "Events seen.\nTwo lines.", metrics::Type::Counter);
  page.sample({{"serial", "A\"1"}}, uint64_t{18446744073709551615u});
  page.sample({}, uint64_t{0});
  page.family("demo_level", "A level.", metrics::Type::Gauge);
  page.sample({{"serial", "B"}, {"gate", "1ms"}}, 0.5);
  EXPECT_EQ(page.text(),
            "# HELP demo_events_total Events seen.\\nTwo lines.\n"
            "# TYPE demo_events_total counter\n"
            "demo_events_total{serial=\"A\\\"1\"} 18446744073709551615\n"
            "demo_events_total 0\n"
            "# HELP demo_level A level.\n"
            "# TYPE demo_level gauge\n"
            "demo_level{serial=\"B\",gate=\"1ms\"} 0.5\n");
}

}  // namespace
