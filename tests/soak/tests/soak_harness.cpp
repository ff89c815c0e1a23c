// The pieces of the soak that need no window, the memory a run holds, the
// watchdog, and the printed summary.
#include "soak_harness.h"

#include <QFile>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "app/cycle.h"
#include "app/freq_cnt.h"
#include "display/reading.h"
#include "soak_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The test is nested because a preprocessor
// without that macro could not parse the call on the same line as the defined() check.
#define SOAK_ASAN 1
#endif
#endif
#ifdef SOAK_ASAN
// From the sanitizer runtime (GCC ships no header for it): the bytes the
// program holds now, without the quarantine of freed blocks.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {

using namespace std::chrono_literals;
using timing::Nanos;

// --- pieces without a window ------------------------------------------------

timing::Clock& CountingPacer::clock() {
  // Exchanges are recognised by the pattern of calls. The first read starts one, the next read is
  // a pass, and a pause announces another pass. So clock, clock, pause, clock is one exchange, and
  // a further clock without a pause counts the next. A wait that read the clock twice in one pass
  // would be counted too often.
  if (state_ == State::Idle || state_ == State::Passed) {
    ++exchanges_;
    state_ = State::Started;
  } else {
    state_ = State::Passed;
  }
  return clock_;
}

void CountingPacer::pause(int fd, Nanos deadline) {
  state_ = State::Paused;
  inner_.pause(fd, deadline);
}

QString ExpectedDigits(int32_t count, double gateSeconds) {
  // Uses the meter's own calculation and layout, so a comparison with this text tests what reached
  // the window, not the arithmetic. A character that is no digit becomes '?', which runCycle()
  // rejects on the display.
  const Freq_Cnt::DigitRow row = Freq_Cnt::LayoutDigits(Freq_Cnt::MakeReading(count, gateSeconds));
  QString out;
  for (std::size_t i = 0; i < row.digits.size(); ++i) {
    const char c = row.digits[i];
    out += (c >= '0' && c <= '9') ? QLatin1Char(c) : QLatin1Char('?');
    if (row.points[i]) out += QLatin1Char('.');
  }
  return out;
}

std::string BoxCategory(const QString& text) {
  if (text.isEmpty()) return "(empty text)";
  // Cuts off whatever follows the marker, so that boxes differing only in their details share one
  // tally.
  const qsizetype notFound = text.indexOf(QStringLiteral(" Not Found ... "));
  if (notFound >= 0) return text.left(notFound).toStdString() + " Not Found ...";
  if (text.startsWith(QStringLiteral("Cannot run"))) {
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return (lines.size() > 1 ? lines[0] + QLatin1Char(' ') + lines[1] : text).toStdString();
  }
  return text.section(QLatin1Char(' '), 0, 0).toStdString();
}

namespace {

// Unused in an AddressSanitizer build. A line "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152 bytes;
// a file that cannot be opened or lacks the line gives -1.
[[maybe_unused]] int64_t ResidentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
  }
  return -1;
}

}  // namespace

int64_t MemoryInUse() {
#ifdef SOAK_ASAN
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return ResidentBytes();
#endif
}

const char* MemoryKind() {
#ifdef SOAK_ASAN
  return "live heap (AddressSanitizer)";
#else
  return "resident set";
#endif
}

// Polls in real time, not on the manual clock. faultStep() and probe() beat at their end but
// recover() does not, so a whole recovery and the probe after it must fit in the two minutes.
// stop_ is read once per 100 ms sleep.
void Watchdog::watch() {
  uint64_t last = beats_;
  int quiet = 0;
  while (!stop_) {
    std::this_thread::sleep_for(100ms);
    if (beats_ != last) {
      last = beats_;
      quiet = 0;
    } else if (++quiet > 1200) {  // two minutes without one finished step
      std::fprintf(stderr, "soak: HANG at step %" PRIu64 " (seed %" PRIu64 ")\n", step_.load(),
                   seed_);
      std::abort();
    }
  }
}

Result Run(const Options& options) {
  Harness harness(options);
  return harness.run();
}

QString Summary(const Options& options, const Result& r) {
  QString out = QStringLiteral("soak: seed %1, %2 exchanges in %3 cycles\n")
                    .arg(options.seed)
                    .arg(r.exchanges)
                    .arg(r.cycles);
  // The map iterates in key order, so the lines are sorted by name and two summaries can be
  // compared line by line.
  auto section = [&out](const char* title, const std::map<std::string, uint64_t>& counts) {
    out += QStringLiteral("%1:\n").arg(QLatin1String(title));
    for (const auto& [name, n] : counts) {
      out += QStringLiteral("  %1 %2\n").arg(n, 8).arg(QString::fromStdString(name));
    }
  };
  section("faults injected", r.faults);
  section("outcomes", r.outcomes);
  section("boxes by text prefix", r.boxes);
  // The two readings are in bytes and maxRssKiB is already in KiB. A failed reading of -1 prints
  // as 0, since the integer division truncates.
  out += QStringLiteral(
             "memory (%1): %2 KiB after the first tenth, %3 KiB at the end; "
             "max RSS %4 KiB\n")
             .arg(QString::fromStdString(r.memoryKind))
             .arg(r.memoryAtTenth / 1024)
             .arg(r.memoryAtEnd / 1024)
             .arg(r.maxRssKiB);
  return out;
}

}  // namespace soak
