/*
 * Checks the command-line parser, which returns a variant holding either the options or an error
 * with a message. Asserting the held type first ends a test on the wrong outcome before std::get
 * can throw.
 */
#include <gtest/gtest.h>

#include "app/sim_options.h"

using app::OptionError;
using app::ParseSimOptions;
using app::SimOptions;

TEST(SimOptions, DefaultsWithoutArguments) {
  const auto parsed = ParseSimOptions({});
  ASSERT_TRUE(std::holds_alternative<SimOptions>(parsed));
  const auto& o = std::get<SimOptions>(parsed);
  EXPECT_EQ(o.frequency, 12345678.0);
  EXPECT_EQ(o.moduleName, "Tarvo-IC-II");
  EXPECT_FALSE(o.noModule || o.jitter || o.trace || o.help);
}

TEST(SimOptions, EveryOptionInBothForms) {
  const auto parsed = ParseSimOptions({"--frequency", "50000", "--module-name=TarvoIC-II",
                                       "--no-module", "--jitter", "--trace", "--help"});
  ASSERT_TRUE(std::holds_alternative<SimOptions>(parsed));
  const auto& o = std::get<SimOptions>(parsed);
  EXPECT_EQ(o.frequency, 50000.0);
  EXPECT_EQ(o.moduleName, "TarvoIC-II");
  EXPECT_TRUE(o.noModule && o.jitter && o.trace && o.help);
  // The joined form takes an exponent too, so 1e6 is read as 1000000.
  EXPECT_EQ(std::get<SimOptions>(ParseSimOptions({"--frequency=1e6"})).frequency, 1e6);
}

TEST(SimOptions, BadArgumentsAreRefusedWithAMessage) {
  // The rows cover a missing value, text that is no number or only starts as one, numbers out of
  // range, an empty name, an unknown option, a value given to a plain switch, and a word without
  // dashes.
  const std::vector<std::vector<std::string>> bad = {
      {"--frequency"},         {"--frequency", "abc"},
      {"--frequency", "-5"},   {"--frequency", "nan"},
      {"--frequency", "1e13"}, {"--frequency", "12x"},
      {"--module-name", ""},   {"--bogus"},
      {"--jitter=1"},          {"frequency"},
  };
  for (const auto& args : bad) {
    const auto parsed = ParseSimOptions(args);
    ASSERT_TRUE(std::holds_alternative<OptionError>(parsed)) << args.front();
    EXPECT_FALSE(std::get<OptionError>(parsed).message.empty());
  }
}

// The window takes the module's serial number, and leaves Qt's own options
// (with their values) to Qt instead of refusing them.
TEST(SimOptions, SerialAndQtOptions) {
  // "offscreen" and "fusion" must be skipped together with the option before them; on their own
  // they would be bare words, which the parser refuses.
  const auto parsed = ParseSimOptions(
      {"-platform", "offscreen", "--serial", "TV2C0002", "--modules", "2", "-style", "fusion"});
  ASSERT_TRUE(std::holds_alternative<SimOptions>(parsed));
  const auto& o = std::get<SimOptions>(parsed);
  EXPECT_EQ(o.serial, "TV2C0002");
  EXPECT_EQ(o.modules, 2u);
  EXPECT_TRUE(std::get<SimOptions>(ParseSimOptions({})).serial.empty());
}
