#include "engine/run_keeper.h"

namespace engine {

void RunKeeper::close() {
  if (current_.frequencies.size() > longest_.frequencies.size()) longest_ = std::move(current_);
  current_ = Stretch{};
}

void RunKeeper::add(const engine::Reading& reading) {
  if (reading.status != engine::ReadingStatus::Ok) {
    close();
    return;
  }
  if (reading.gateCode != gateCode_) close();
  gateCode_ = reading.gateCode;
  current_.gateSeconds = reading.gateSeconds;
  current_.frequencies.push_back(reading.frequencyHz);
  current_.elapsedSeconds.push_back(reading.elapsedSeconds);
}

const RunKeeper::Stretch& RunKeeper::longest() const {
  return current_.frequencies.size() > longest_.frequencies.size() ? current_ : longest_;
}

}  // namespace engine
