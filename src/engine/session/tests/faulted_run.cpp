#include "faulted_run.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include <unistd.h>

#include "engine/reading.h"
#include "engine/session.h"
#include "kxlink/backend.h"
#include "measure/pacer.h"
#include "sim/sim_module.h"
#include "tarvoprg/backend.h"
#include "timing/clock.h"

namespace engine::faulted {
namespace {

using namespace std::chrono_literals;
using sim::ReplyFault;
using timing::Nanos;

constexpr std::size_t kKeptMislabels = 5;

class Run {
 public:
  explicit Run(const FaultedRunOptions& options)
      : options_(options),
        rng_(static_cast<std::mt19937_64::result_type>(options.seed)),
        file_(std::filesystem::temp_directory_path() /
              ("faulted_run_" + std::to_string(::getpid()) + "_" + std::to_string(options.seed) +
               ".rbf")) {
    std::ofstream(file_) << "gateware";
    kxlink::SetBackend(&sim_);
    tarvoprg::SetBackend(&sim_);
    sim_.setJitter(true, static_cast<uint32_t>(options.seed));
    session_.setPacer(&pacer_);
  }
  ~Run() {
    kxlink::SetBackend(nullptr);
    tarvoprg::SetBackend(nullptr);
    std::filesystem::remove(file_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  FaultedRunResult go() {
    started_ = clock_.now();
    if (session_.start() != StartFailure::None) {
      result_.firstMislabelled.push_back("the session did not start");
      ++result_.mislabelled;
      return result_;
    }
    while (result_.exchanges < options_.exchanges) {
      if (!session_.channelOpen()) {
        if (session_.reconnectIfDue() != Reconnect::Back) clock_.advance(250ms);
        collect();
        continue;
      }
      check(takeOne());
      collect();
    }
    return result_;
  }

 private:
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng_);
  }
  bool chance(double p) { return uniform(0, 1) < p; }

  Gate pickGate() {
    constexpr Gate kGates[] = {Gate::Auto, Gate::Auto,  Gate::Auto,  Gate::Ms1,
                               Gate::Ms10, Gate::Ms100, Gate::Ms500, Gate::S1};
    return kGates[std::uniform_int_distribution<std::size_t>(0, std::size(kGates) - 1)(rng_)];
  }

  // A fault for the next reply (or, for a burst, every reply until the
  // reading is over).
  void injectFault(bool mayBurst) {
    ++result_.faultsInjected;
    const double p = uniform(0, 1);
    if (p < 0.35) {
      sim_.setLateBy(
          std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(uniform(0, 9.9))));
      sim_.replyFaultNext(ReplyFault::Late);
    } else if (p < 0.6) {
      sim_.replyFaultNext(ReplyFault::Lost);
    } else if (p < 0.72) {
      sim_.replyFaultNext(ReplyFault::Early);
    } else if (p < 0.8) {
      sim_.replyFaultNext(ReplyFault::Split);
    } else if (p < 0.92 && mayBurst) {
      sim_.setLateBy(
          std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(uniform(0, 9.9))));
      sim_.replyFaultAlways(chance(0.5) ? ReplyFault::Lost : ReplyFault::Late);
      burst_ = true;
    } else {
      const auto at = clock_.now() + std::chrono::duration_cast<Nanos>(
                                         std::chrono::duration<double>(uniform(0, 1.2)));
      sim_.scheduleUnplug(
          at, std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(uniform(0.2, 3))));
    }
  }

  Reading takeOne() {
    // An input that gives each reading its own counts, from a few counts at
    // 1 ms (Auto then climbs the gates) to near full scale at 1 s.
    sim_.setInputFrequency(std::pow(10.0, uniform(4.0, 7.2)));
    if (chance(0.3)) injectFault(true);
    const Gate gate = pickGate();
    Reading r;
    if (chance(0.5)) {
      r = session_.read(gate);
    } else {
      session_.begin(gate);
      std::optional<Reading> out;
      while (!(out = session_.pass())) {
        if (chance(0.05)) injectFault(false);
        const Freq_Cnt::Wake wake = session_.wake();
        pacer_.pause(wake.fd, wake.at);
      }
      r = *out;
    }
    if (burst_) {
      sim_.replyFaultAlways(ReplyFault::None);
      burst_ = false;
    }
    return r;
  }

  // Takes the module's record of what it owes, keeping the last minute's.
  void collect() {
    for (const sim::GateAnswer& a : sim_.takeAnswers()) {
      answers_.emplace(a.at, a);
      ++result_.exchanges;
    }
    while (!answers_.empty() && answers_.begin()->first < clock_.now() - 60s) {
      answers_.erase(answers_.begin());
    }
  }

  void mislabel(const Reading& r, const std::string& why) {
    ++result_.mislabelled;
    if (result_.firstMislabelled.size() < kKeptMislabels) {
      result_.firstMislabelled.push_back("seed " + std::to_string(options_.seed) + " reading " +
                                         std::to_string(r.sequence) + " (gate code " +
                                         std::to_string(r.gateCode) + ", count " +
                                         std::to_string(r.count) + "): " + why);
    }
  }

  void check(const Reading& r) {
    collect();
    ++result_.readings;
    switch (r.status) {
      case ReadingStatus::Timeout:
        ++result_.timeouts;
        return;
      case ReadingStatus::Overflow:
        ++result_.overflows;
        return;
      case ReadingStatus::Gap:
        ++result_.gaps;
        return;
      case ReadingStatus::Ok:
        ++result_.ok;
        break;
    }
    // The gate code went out at the reading's gate start; on the manual clock
    // the module received it at that very moment.
    const Nanos sent = started_ + std::chrono::duration_cast<Nanos>(
                                      std::chrono::duration<double>(r.gateStartSeconds));
    const auto it = answers_.lower_bound(sent - 2us);
    if (it == answers_.end() || it->first > sent + 2us || it->second.gateCode != r.gateCode) {
      mislabel(r, "no gate code of its own sent at its gate start");
    } else if (it->second.count != r.count) {
      mislabel(r, "its gate code was owed count " + std::to_string(it->second.count));
    }
  }

  FaultedRunOptions options_;
  std::mt19937_64 rng_;
  std::filesystem::path file_;
  timing::ManualClock clock_;
  sim::SimModule sim_{clock_};
  Freq_Cnt::ManualPacer pacer_{clock_};
  Session session_{file_.string(), nullptr};
  Nanos started_{0};
  bool burst_ = false;
  std::multimap<Nanos, sim::GateAnswer> answers_;
  FaultedRunResult result_;
};

}  // namespace

FaultedRunResult RunFaulted(const FaultedRunOptions& options) {
  Run run(options);
  return run.go();
}

std::string Summary(const FaultedRunResult& r) {
  return std::to_string(r.exchanges) + " exchanges, " + std::to_string(r.faultsInjected) +
         " faults injected, " + std::to_string(r.readings) + " readings (" + std::to_string(r.ok) +
         " ok, " + std::to_string(r.timeouts) + " time-outs, " + std::to_string(r.overflows) +
         " overflows, " + std::to_string(r.gaps) + " gaps), " + std::to_string(r.mislabelled) +
         " mislabelled";
}

}  // namespace engine::faulted
