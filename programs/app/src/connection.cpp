// Bringing the module from unconfigured to measuring: configure the FPGA (up
// to three tries), then on Timer1's one tick open channel A (up to three module
// names), drain it and start the measuring timer.
#include "engine/connection.h"
#include "app/cycle.h"
#include "app/freq_cnt.h"
#include "link/transport.h"
#include "measure/on_time.h"

namespace Freq_Cnt {

const std::string SecondDeviceName{engine::SecondDeviceName};
const std::string ThirdDeviceName{engine::ThirdDeviceName};
const std::string BitstreamFileName{engine::BitstreamFileName};

}  // namespace Freq_Cnt

void TFreq_Cnt_Top::StartConnection() {
  engine::ConfigureModule(module(), Freq_Cnt::BitstreamFileName);
  Freq_Cnt::SetTimerEnabled(*Timer1, true);
}

void TFreq_Cnt_Top::Timer1Timer() {
  using namespace Freq_Cnt;
  Freq_Cnt::SetTimerEnabled(*Timer1, false);
  if (CycleRunning(module())) {
    // A measurement cycle is waiting for a reply further down the stack. The
    // channel phase would reopen and drain the channel under it and start
    // another cycle inside it, so it runs as soon as that cycle has returned.
    channelPhaseDeferred_ = true;
    return;
  }
  if (module().FpgaConfigured) {
    const bool open = engine::OpenChannelA(module());
    // With no channel open the user gets the Connect button to try again,
    // rather than a zero reading every five seconds and no way out.
    Button1->setVisible(!open);
    Freq_Cnt::SetTimerEnabled(*Timer2, true);
  } else {
    Button1->setVisible(true);
  }
}

void TFreq_Cnt_Top::runDeferredChannelPhase() {
  if (!channelPhaseDeferred_) return;
  channelPhaseDeferred_ = false;
  Timer1Timer();
}
