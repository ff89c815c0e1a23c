// Fuzz target: the SCPI command parser and the instrument's command set.
//
// Input: one byte that decides which readings of the counter fail (bit n % 8
// of it for reading n; time-outs on even readings, a lost module on odd ones),
// then text split into lines at LF, each executed by one instrument for one
// session, as the server does.
//
// Checks: every unit the parser accepts has one to twelve-character mnemonics
// of letters, digits and '_' starting with a letter, and every refusal is a
// -1xx command error; every number parsed formats as NR3 and reads back to the
// same value within 15 digits; every answer is one line of printable ASCII;
// the error queue never holds more than its capacity and every entry formats
// as <code>,"<text>" with no quote inside the text.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "scpi/error_queue.h"
#include "scpi/instrument.h"
#include "scpi/number.h"
#include "scpi/parser.h"

namespace {

class FuzzCounter : public scpi::Counter {
 public:
  explicit FuzzCounter(uint8_t failures) : failures_(failures) {}

  scpi::CounterReading read(bool autoGate, int gateCode) override {
    FUZZ_CHECK(autoGate || (gateCode >= scpi::FirstGateCode && gateCode <= scpi::LastGateCode));
    const unsigned n = reads_++;
    scpi::CounterReading reading;
    reading.gateCode = autoGate ? scpi::FirstGateCode : gateCode;
    reading.gateSeconds = scpi::GateSeconds(reading.gateCode);
    if ((failures_ >> (n % 8)) & 1u) {
      reading.status =
          n % 2 == 0 ? scpi::CounterReading::Status::Timeout : scpi::CounterReading::Status::Lost;
      reading.error = "driver \"text\"\x01";
      return reading;
    }
    reading.count = (n * 2654435761u) & 0xFFFFFFu;
    reading.frequencyHz = reading.count / reading.gateSeconds;
    return reading;
  }
  std::string serialNumber() const override { return "FZ,1;\"x\""; }

 private:
  uint8_t failures_;
  unsigned reads_ = 0;
};

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

void CheckNr3(double value) {
  const std::string text = scpi::FormatNr3(value);
  FUZZ_CHECK(text.size() >= 21 && (text[0] == '+' || text[0] == '-') && text[2] == '.');
  FUZZ_CHECK(text[17] == 'E');
  double back = 0;
  const auto result =
      std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), text.data() + text.size(), back);
  FUZZ_CHECK(result.ec == std::errc() && result.ptr == text.data() + text.size());
  FUZZ_CHECK(std::fabs(back - value) <= std::fabs(value) * 1e-14);
}

void CheckUnit(std::string_view text) {
  const scpi::ParseOutcome out = scpi::ParseUnit(text);
  if (!out.unit) {
    FUZZ_CHECK(out.error == 0 || (out.error <= -100 && out.error > -200));
    return;
  }
  FUZZ_CHECK(out.error == 0);
  FUZZ_CHECK(!out.unit->mnemonics.empty());
  FUZZ_CHECK(!out.unit->common || out.unit->mnemonics.size() == 1);
  for (const std::string& m : out.unit->mnemonics) {
    FUZZ_CHECK(!m.empty() && m.size() <= scpi::MaxMnemonicLength);
    FUZZ_CHECK(!(m[0] >= '0' && m[0] <= '9') && m[0] != '_');
    for (const char c : m) FUZZ_CHECK(IsNameChar(c));
  }
  for (const scpi::Parameter& p : out.unit->parameters) {
    if (p.kind == scpi::Parameter::Kind::Number) {
      FUZZ_CHECK(std::isfinite(p.number));
      CheckNr3(p.number);
    }
  }
}

void CheckErrors(scpi::Session& session) {
  FUZZ_CHECK(session.errors.size() <= scpi::ErrorQueue::Capacity);
  while (!session.errors.empty()) {
    const std::string text = scpi::FormatError(session.errors.pop());
    const std::size_t comma = text.find(",\"");
    FUZZ_CHECK(comma != std::string::npos && text.back() == '"');
    FUZZ_CHECK(text.find('"', comma + 2) == text.size() - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::Input in(data, size);
  FuzzCounter counter(in.byte());
  const auto rest = in.rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

  scpi::Instrument instrument(counter);
  scpi::Session session;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    for (const std::string_view unit : scpi::SplitUnits(line)) CheckUnit(unit);
    if (const auto answer = instrument.execute(line, session)) {
      for (const char c : *answer) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    }
    // A full queue is emptied, so the lines after it add errors again.
    if (session.errors.size() >= scpi::ErrorQueue::Capacity) CheckErrors(session);
    start = end + 1;
  }
  CheckErrors(session);
  return 0;
}
