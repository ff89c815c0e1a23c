// Keeps the readings of a recording run that a stability analysis can use:
// the longest stretch of consecutive ok readings at one gate (a time-out, a
// gap or another gate ends a stretch). 16 bytes per reading.
#pragma once

#include <vector>

#include "engine/reading.h"

namespace engine {

class RunKeeper {
 public:
  void add(const engine::Reading& reading);

  struct Stretch {
    std::vector<double> frequencies;
    std::vector<double> elapsedSeconds;
    double gateSeconds = 0;
  };
  // The longest stretch so far (the first of equal ones).
  const Stretch& longest() const;

 private:
  void close();
  Stretch current_;
  Stretch longest_;
  int gateCode_ = 0;
};

}  // namespace engine
