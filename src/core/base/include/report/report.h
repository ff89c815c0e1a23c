// Faults as values. Every fault the lower layers meet (a driver routine's
// failing status, a channel that is not there, a missing configuration file,
// a module that is lost or does not answer) is a `Fault`, handed to the
// listener of the module it happened on. The front end decides how to show
// it: the window in a modal box, a terminal program as one line on standard
// error, the network instrument in its error queue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

enum class FaultKind {
  Driver,                    // a driver routine reported a failing status
  NotFound,                  // no channel of the wanted description or serial number
  ConfigurationFileMissing,  // the FPGA configuration file is not there
  NoModule,                  // the programming library found or configured no module
  ModuleLost,                // the channel was closed after a driver failure
  Timeout,                   // no reply came within the time-out
};

struct Fault {
  std::string operation;  // the routine that met it, e.g. "KX_Write", "ConfigureFpga"
  int64_t status = 0;     // the library's status, 0 where there is none
  FaultKind kind = FaultKind::Driver;
  // The exact text of the window's error box (for a lost module or a
  // time-out, which show none, a plain description).
  std::string text;

  bool operator==(const Fault&) const = default;
};

// Whether the window shows the fault in an error box: every kind but a lost
// module (it makes the Connect button visible instead) and a time-out (the
// reading shows it).
bool ShowsBox(const Fault& fault);

class Listener {
 public:
  virtual ~Listener() = default;
  virtual void fault(const Fault& fault) = 0;
};

// Keeps every fault, in order (tests, and front ends that look at the faults
// of one step before deciding what to say).
class FaultSpy final : public Listener {
 public:
  void fault(const Fault& fault) override { faults.push_back(fault); }
  // The texts of the faults that show a box, in order.
  std::vector<std::string> texts() const;
  bool has(FaultKind kind) const;
  void clear() { faults.clear(); }

  std::vector<Fault> faults;
};

// Writes each fault that shows a box as one line on standard error:
// "<prefix>: <text>", the text's line feeds shown as " / ". Never waits for
// anyone.
class StderrListener final : public Listener {
 public:
  explicit StderrListener(std::string prefix) : prefix_(std::move(prefix)) {}
  void fault(const Fault& fault) override;

 private:
  std::string prefix_;
};

// Hands a fault to `listener`, if there is one.
void Deliver(Listener* listener, const Fault& fault);

// Writes all of `text` to standard error at once (retrying after signals),
// without stdio's buffers.
void WriteStandardError(std::string_view text);

// The text on one line: each run of line feeds (and carriage returns) becomes
// " / ", blanks around it are folded into it, nothing is lost otherwise.
std::string OneLine(std::string_view text);

}  // namespace report
