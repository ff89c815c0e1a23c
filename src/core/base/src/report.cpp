#include "report/report.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace report {
namespace {

bool IsLineBreak(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace

bool ShowsBox(const Fault& fault) {
  return fault.kind != FaultKind::ModuleLost && fault.kind != FaultKind::Timeout;
}

std::vector<std::string> FaultSpy::texts() const {
  std::vector<std::string> out;
  for (const Fault& f : faults) {
    if (ShowsBox(f)) out.push_back(f.text);
  }
  return out;
}

bool FaultSpy::has(FaultKind kind) const {
  return std::any_of(faults.begin(), faults.end(),
                     [kind](const Fault& f) { return f.kind == kind; });
}

void Deliver(Listener* listener, const Fault& fault) {
  if (listener != nullptr) listener->fault(fault);
}

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void StderrListener::fault(const Fault& fault) {
  if (!ShowsBox(fault)) return;
  std::string line = prefix_.empty() ? std::string() : prefix_ + ": ";
  line += OneLine(fault.text);
  line += '\n';
  WriteStandardError(line);
}

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsLineBreak(text[i])) {
      out += text[i++];
      continue;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (i < text.size() && (IsLineBreak(text[i]) || text[i] == ' ')) ++i;
    if (!out.empty() && i < text.size()) out += " / ";
  }
  return out;
}

}  // namespace report
