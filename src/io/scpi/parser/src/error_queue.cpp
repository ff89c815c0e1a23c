/*
 * Maps error numbers to their texts, holds pending errors in a bounded queue and formats one as an
 * answer. push() builds the complete message at once, so the detail view need not outlive the
 * call, and pop() hands errors out oldest first. FormatError() cleans the text only when it is
 * answered; the queue keeps it as reported.
 */
#include "scpi/error_queue.h"

#include <cstdio>

namespace scpi {

std::string_view ErrorText(int code) {
  switch (code) {
    case err::NoError:
      return "No error";
    case err::CommandError:
      return "Command error";
    case err::InvalidCharacter:
      return "Invalid character";
    case err::SyntaxError:
      return "Syntax error";
    case err::DataTypeError:
      return "Data type error";
    case err::ParameterNotAllowed:
      return "Parameter not allowed";
    case err::MissingParameter:
      return "Missing parameter";
    case err::ProgramMnemonicTooLong:
      return "Program mnemonic too long";
    case err::UndefinedHeader:
      return "Undefined header";
    case err::NumericDataError:
      return "Numeric data error";
    case err::InvalidSuffix:
      return "Invalid suffix";
    case err::DataOutOfRange:
      return "Data out of range";
    case err::IllegalParameterValue:
      return "Illegal parameter value";
    case err::DataStale:
      return "Data corrupt or stale";
    case err::QueueOverflow:
      return "Queue overflow";
    case err::MeasurementTimeout:
      return "Measurement timed out";
    case err::ModuleLost:
      return "Module not connected";
    default:
      return "Error";
  }
}

std::string FormatError(const Error& error) {
  constexpr std::size_t MaxMessage = 255;
  std::string message;
  for (const char c : error.message) {
    // The limit counts the message alone, not the code and the quotes around it.
    if (message.size() == MaxMessage) break;
    const bool printable = c >= 0x20 && c < 0x7F;
    // A double quote would end the quoted answer early, so it becomes an apostrophe. Other
    // unprintable bytes become '?' one by one, so a two-byte UTF-8 character gives two.
    message += (printable && c != '"') ? c : (c == '"' ? '\'' : '?');
  }
  char code[16];
  std::snprintf(code, sizeof code, "%d", error.code);
  return std::string(code) + ",\"" + message + "\"";
}

void ErrorQueue::push(int code, std::string_view detail) {
  std::string message(ErrorText(code));
  if (!detail.empty()) {
    message += ';';
    message += detail;
  }
  // With 16 entries queued, the 17th error is dropped and the 16th is overwritten by -350. Further
  // errors rewrite that same entry until pop() or clear() makes room.
  if (entries_.size() < Capacity) {
    entries_.push_back({code, std::move(message)});
  } else {
    // The oldest errors stay; the newest one is replaced by the overflow.
    entries_.back() = {err::QueueOverflow, std::string(ErrorText(err::QueueOverflow))};
  }
}

Error ErrorQueue::pop() {
  // An empty queue is a normal answer, not a failure: clients can read until they get code 0.
  if (entries_.empty()) return {err::NoError, std::string(ErrorText(err::NoError))};
  Error front = std::move(entries_.front());
  entries_.pop_front();
  return front;
}

}  // namespace scpi
