/*
 * Converts one parsed Parameter to a double, bool or int, choosing by the kind the parser gave it.
 * Every failure queues one error through Session::report and returns nullopt, so a caller only has
 * to stop. IntegerValue builds on NumericValue and adds the rounding and the range check that
 * NumericValue leaves to its callers.
 */
#include "parameters.h"

#include <cmath>
#include <string>

#include "scpi/error_queue.h"

namespace scpi::detail {

bool IsWord(const Parameter& parameter, std::string_view spelling) {
  return parameter.kind == Parameter::Kind::Characters && MnemonicMatches(spelling, parameter.text);
}

std::optional<double> NumericValue(const Parameter& parameter, Session& session, const Range& range,
                                   std::span<const Unit> units) {
  switch (parameter.kind) {
    case Parameter::Kind::String:
      session.report(err::DataTypeError, "string where a number belongs");
      return std::nullopt;
    case Parameter::Kind::Characters:
      // The limit words bypass the unit scaling below, so a Range must be given in the base unit.
      if (IsWord(parameter, "MINimum")) return range.min;
      if (IsWord(parameter, "MAXimum")) return range.max;
      if (IsWord(parameter, "DEFault")) return range.def;
      session.report(err::IllegalParameterValue, parameter.text);
      return std::nullopt;
    case Parameter::Kind::Number:
      break;
  }
  // A bare number is already in the base unit: with a unit MS of scale 1e-3, "0.01" and "10 MS"
  // mean the same.
  if (parameter.suffix.empty()) return parameter.number;
  for (const Unit& unit : units) {
    if (EqualsIgnoreCase(unit.name, parameter.suffix)) return parameter.number * unit.scale;
  }
  session.report(err::InvalidSuffix, parameter.suffix);
  return std::nullopt;
}

std::optional<bool> BooleanValue(const Parameter& parameter, Session& session) {
  if (parameter.kind == Parameter::Kind::Number && parameter.suffix.empty()) {
    // std::round takes halves away from zero, so 0.5 and -0.5 are ON while 0.4 is OFF.
    return std::round(parameter.number) != 0;
  }
  if (IsWord(parameter, "ON")) return true;
  if (IsWord(parameter, "OFF")) return false;
  if (parameter.kind == Parameter::Kind::String) {
    session.report(err::DataTypeError, "string where ON or OFF belongs");
  } else if (parameter.kind == Parameter::Kind::Number) {
    session.report(err::InvalidSuffix, parameter.suffix);
  } else {
    session.report(err::IllegalParameterValue, parameter.text);
  }
  return std::nullopt;
}

std::optional<int> IntegerValue(const Parameter& parameter, Session& session, const Range& range) {
  // No units are passed, so a number with a suffix ends in InvalidSuffix.
  const std::optional<double> value = NumericValue(parameter, session, range);
  if (!value) return std::nullopt;
  const double rounded = std::round(*value);
  // Written as a negation so that NaN fails too, and placed before the cast, which is undefined
  // for values an int cannot hold. With a minimum of 1, 0.5 rounds to 1 and passes, 0.4 is
  // refused.
  if (!(rounded >= range.min && rounded <= range.max)) {
    session.report(err::DataOutOfRange, std::to_string(static_cast<long long>(range.min)) + " to " +
                                            std::to_string(static_cast<long long>(range.max)));
    return std::nullopt;
  }
  return static_cast<int>(rounded);
}

}  // namespace scpi::detail
