#include "cli/run_summary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace cli {
namespace {

// Fixed-point with `decimals` digits, '.' whatever the locale.
std::string Fixed(double value, int decimals) {
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer.data(), end) : std::string("?");
}

// Shortest fixed-point form that reads back as the value.
std::string Shortest(double value) {
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer.data(), end) : std::string("?");
}

std::string Hz(const std::optional<double>& value) {
  return value ? FormatFrequency(*value) : std::string("-");
}

// Means and deviations to the millihertz: below any gate's resolution.
std::string MilliHz(const std::optional<double>& value) {
  return value ? Fixed(*value, 3) + " Hz" : std::string("-");
}

}  // namespace

void RunSummary::add(const engine::Reading& reading) {
  switch (reading.status) {
    case engine::ReadingStatus::Timeout:
      ++timeouts_;
      break;
    case engine::ReadingStatus::Gap:
      ++gaps_;
      break;
    case engine::ReadingStatus::Overflow:
      ++overflows_;
      break;
    case engine::ReadingStatus::Ok: {
      const double f = reading.frequencyHz;
      if (last_ && last_->status == engine::ReadingStatus::Ok) {
        const double dead = reading.gateStartSeconds - last_->elapsedSeconds;
        ++deadPairs_;
        deadSum_ += dead;
        deadMax_ = deadPairs_ == 1 ? dead : std::max(deadMax_, dead);
      }
      ++ok_;
      const double delta = f - mean_;
      mean_ += delta / static_cast<double>(ok_);
      m2_ += delta * (f - mean_);
      min_ = ok_ == 1 ? f : std::min(min_, f);
      max_ = ok_ == 1 ? f : std::max(max_, f);
      break;
    }
  }
  last_ = reading;
}

std::optional<double> RunSummary::mean() const {
  return ok_ > 0 ? std::optional(mean_) : std::nullopt;
}
std::optional<double> RunSummary::standardDeviation() const {
  return ok_ > 1 ? std::optional(std::sqrt(m2_ / static_cast<double>(ok_ - 1))) : std::nullopt;
}
std::optional<double> RunSummary::min() const {
  return ok_ > 0 ? std::optional(min_) : std::nullopt;
}
std::optional<double> RunSummary::max() const {
  return ok_ > 0 ? std::optional(max_) : std::nullopt;
}
std::optional<double> RunSummary::meanDeadTime() const {
  return deadPairs_ > 0 ? std::optional(deadSum_ / static_cast<double>(deadPairs_)) : std::nullopt;
}
std::optional<double> RunSummary::maxDeadTime() const {
  return deadPairs_ > 0 ? std::optional(deadMax_) : std::nullopt;
}

std::string FormatFrequency(double hz) {
  if (!std::isfinite(hz)) return "-";
  const double magnitude = std::fabs(hz);
  if (magnitude >= 1e6) return Shortest(hz / 1e6) + " MHz";
  if (magnitude >= 1e3) return Shortest(hz / 1e3) + " kHz";
  return Shortest(hz) + " Hz";
}

std::string FormatClock(double seconds) {
  const auto total = static_cast<int64_t>(std::max(0.0, std::floor(seconds)));
  const int64_t h = total / 3600;
  const int64_t m = (total / 60) % 60;
  const int64_t s = total % 60;
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld", static_cast<long long>(h),
                static_cast<long long>(m), static_cast<long long>(s));
  return text.data();
}

std::string StatusLine(const RunSummary& summary, double elapsedSeconds,
                       std::optional<double> remainingSeconds) {
  const double rate = elapsedSeconds > 0 ? static_cast<double>(summary.readings()) / elapsedSeconds
                                         : 0.0;
  std::string line = std::to_string(summary.readings()) + " readings  " + Fixed(rate, 1) + "/s";
  if (const auto& last = summary.last()) {
    line += "  last ";
    switch (last->status) {
      case engine::ReadingStatus::Ok:
        line += FormatFrequency(last->frequencyHz);
        break;
      case engine::ReadingStatus::Timeout:
        line += "time-out";
        break;
      case engine::ReadingStatus::Overflow:
        line += "overflow";
        break;
      case engine::ReadingStatus::Gap:
        line += "module lost";
        break;
    }
  }
  line += "  elapsed " + FormatClock(elapsedSeconds);
  if (remainingSeconds) line += "  left " + FormatClock(std::ceil(*remainingSeconds));
  return line;
}

std::string SummaryText(const RunSummary& summary, double elapsedSeconds) {
  std::string text = std::to_string(summary.readings()) + " readings in " +
                     FormatClock(elapsedSeconds) + " (" + std::to_string(summary.ok()) + " ok, " +
                     std::to_string(summary.timeouts()) + " time-outs, " +
                     (summary.overflows() > 0
                          ? std::to_string(summary.overflows()) + " overflows, "
                          : std::string()) +
                     std::to_string(summary.gaps()) + " gaps)\n";
  text += "  mean " + MilliHz(summary.mean()) + ", standard deviation " +
          MilliHz(summary.standardDeviation()) + "\n";
  text += "  min " + Hz(summary.min()) + ", max " + Hz(summary.max()) + "\n";
  if (const auto dead = summary.meanDeadTime()) {
    text += "  dead time per reading (one gate's end to the next gate's start): mean " +
            Fixed(*dead * 1e3, 3) + " ms, max " + Fixed(*summary.maxDeadTime() * 1e3, 3) +
            " ms\n";
  }
  return text;
}

}  // namespace cli
