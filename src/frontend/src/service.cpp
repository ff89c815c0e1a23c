/*
 * Reports the program's state to systemd through sd_notify and puts log text in the form the
 * journal reads. ServiceNotifier sends the messages, and ready() also starts the clock by which
 * alive() spaces its watchdog pings. ServiceOutput keeps one measuring flag per module and sends a
 * rebuilt status line on each lost() or back().
 */
#include "frontend/service.h"

#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace frontend {

ServiceNotifier::ServiceNotifier() {
  uint64_t usec = 0;
  // alive() takes a zero interval as "no watchdog" and sends nothing.
  if (sd_watchdog_enabled(0, &usec) > 0) watchdog_ = std::chrono::microseconds(usec);
}

void ServiceNotifier::send(const std::string& message) {
  sd_notify(0, message.c_str());
}

void ServiceNotifier::ready(const std::string& status) {
  send("READY=1\nSTATUS=" + status);
  pinged_ = std::chrono::steady_clock::now();
}

void ServiceNotifier::status(const std::string& status) {
  send("STATUS=" + status);
}

void ServiceNotifier::stopping() {
  send("STOPPING=1");
}

void ServiceNotifier::alive() {
  if (watchdog_.count() == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // At most one ping per half interval, so frequent calls are cheap: with 30 s, a call 10 s after
  // the last ping sends nothing.
  if (now - pinged_ < watchdog_ / 2) return;
  pinged_ = now;
  send("WATCHDOG=1");
}

ServiceOutput::ServiceOutput(ServiceNotifier& notifier, std::vector<std::string> serials,
                             const std::vector<std::size_t>& absent)
    : notifier_(notifier), serials_(std::move(serials)), measuring_(serials_.size(), true) {
  // at() throws std::out_of_range for an index beyond the serials.
  for (const std::size_t i : absent) measuring_.at(i) = false;
}

void ServiceOutput::lost(std::size_t module) {
  measuring_.at(module) = false;
  notifier_.status(statusLine());
}

void ServiceOutput::back(std::size_t module) {
  measuring_.at(module) = true;
  notifier_.status(statusLine());
}

std::string ServiceOutput::statusLine() const {
  std::size_t measuring = 0;
  std::string absent;
  for (std::size_t i = 0; i < serials_.size(); ++i) {
    if (measuring_[i]) {
      ++measuring;
    } else {
      absent += (absent.empty() ? "" : ", ") + (serials_[i].empty() ? "module" : serials_[i]);
    }
  }
  std::string line = "measuring ";
  line += std::to_string(measuring);
  line += " of ";
  line += std::to_string(serials_.size());
  line += serials_.size() == 1 ? " module" : " modules";
  return absent.empty() ? line : line + " (" + absent + " absent)";
}

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  // JOURNAL_STREAM holds "device:inode", so a standard error redirected elsewhere no longer
  // matches.
  const std::string expected = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  return expected == stream;
}

std::string WithPriority(std::string_view text, Priority priority) {
  const char prefix[] = {'<', static_cast<char>('0' + static_cast<int>(priority)), '>', '\0'};
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart) out += prefix;
    out += c;
    // The prefix waits for the next character, so a final newline adds no empty prefixed line.
    lineStart = c == '\n';
  }
  return out;
}

}  // namespace frontend
