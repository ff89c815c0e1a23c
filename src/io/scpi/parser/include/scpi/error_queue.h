// The SCPI error/event queue: first in, first out, a fixed number of entries;
// when it is full the newest entry becomes -350 "Queue overflow".
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace scpi {

// The error numbers this instrument reports. Negative ones are the standard
// SCPI errors; positive ones belong to this device.
namespace err {
inline constexpr int NoError = 0;
inline constexpr int CommandError = -100;
inline constexpr int InvalidCharacter = -101;
inline constexpr int SyntaxError = -102;
inline constexpr int DataTypeError = -104;
inline constexpr int ParameterNotAllowed = -108;
inline constexpr int MissingParameter = -109;
inline constexpr int ProgramMnemonicTooLong = -112;
inline constexpr int UndefinedHeader = -113;
inline constexpr int NumericDataError = -120;
inline constexpr int InvalidSuffix = -131;
inline constexpr int DataOutOfRange = -222;
inline constexpr int IllegalParameterValue = -224;
inline constexpr int DataStale = -230;
inline constexpr int QueueOverflow = -350;
inline constexpr int MeasurementTimeout = 100;
inline constexpr int ModuleLost = 101;
}  // namespace err

// The standard text of an error number ("Undefined header"); "Error" for numbers
// this instrument does not know.
std::string_view ErrorText(int code);

struct Error {
  int code = err::NoError;
  std::string message;  // standard text, then ';' and details when there are any
};

// `Error` as SYSTem:ERRor? answers it: -113,"Undefined header;FOO". The message
// is reduced to printable ASCII without '"' and at most 255 characters.
std::string FormatError(const Error& error);

class ErrorQueue {
 public:
  static constexpr std::size_t Capacity = 16;

  // Adds error `code` with its standard text and `detail` (omitted when empty).
  void push(int code, std::string_view detail = {});
  // The oldest error, removed from the queue; 0,"No error" when empty.
  Error pop();
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  std::deque<Error> entries_;
};

}  // namespace scpi
