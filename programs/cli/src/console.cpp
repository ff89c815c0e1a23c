#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr std::string_view kClearLine = "\r\x1b[K";

}  // namespace

Console::Console(std::string prefix, bool statusLine)
    : prefix_(std::move(prefix)), statusLine_(statusLine) {}

Console::~Console() {
  clearStatus();
}

bool Console::StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void Console::write(std::string_view text) {
  report::WriteStandardError(text);
}

void Console::fault(const report::Fault& fault) {
  if (!report::ShowsBox(fault)) return;
  note(report::OneLine(fault.text));
}

void Console::note(std::string_view text) {
  clearStatus();
  std::string line = prefix_ + ": ";
  line += text;
  line += '\n';
  write(line);
}

void Console::block(std::string_view text) {
  clearStatus();
  write(text);
}

std::size_t Console::columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

bool Console::statusDue() const {
  return statusLine_ && std::chrono::steady_clock::now() - drawn_ >= kRedrawEvery;
}

void Console::status(const std::string& line) {
  if (!statusLine_) return;
  drawn_ = std::chrono::steady_clock::now();
  shown_ = true;
  write(std::string(kClearLine) + line);
}

void Console::clearStatus() {
  if (!shown_) return;
  shown_ = false;
  write(kClearLine);
}

}  // namespace cli
