// Reading parameter values of the instrument's commands. Each reports the
// error of a bad value to the session and returns nullopt.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "scpi/parser.h"
#include "scpi/session.h"

namespace scpi::detail {

struct Unit {
  std::string_view name;  // as SCPI spells suffixes: "MS"
  double scale;           // value of one unit in the base unit
};

struct Range {
  double min;
  double max;
  double def;
};

// Whether `parameter` is the character data `spelling` (short or long form).
bool IsWord(const Parameter& parameter, std::string_view spelling);

// A number (with one of `units` as suffix, or none) or MINimum, MAXimum or
// DEFault from `range`. The range itself is not checked here.
std::optional<double> NumericValue(const Parameter& parameter, Session& session, const Range& range,
                                   std::span<const Unit> units = {});

// ON, OFF or a number (non-zero after rounding is ON).
std::optional<bool> BooleanValue(const Parameter& parameter, Session& session);

// A whole number in [range.min, range.max] (numbers are rounded, as SCPI
// does for integer settings), or MIN/MAX/DEF; -222 outside the range.
std::optional<int> IntegerValue(const Parameter& parameter, Session& session, const Range& range);

}  // namespace scpi::detail
