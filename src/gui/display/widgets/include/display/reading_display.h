// Applying a reading to the window: the unit label, the six frames, the spinner.
#pragma once

#include <QLabel>
#include <array>
#include <cstdint>

#include "display/frame7seg.h"

namespace Freq_Cnt {

// The widgets a reading is written to (in the main window: Label3, Label4 and
// F7Seg1..F7Seg6, leftmost first).
struct ReadingWidgets {
  QLabel* unitLabel = nullptr;
  QLabel* spinner = nullptr;
  std::array<Frame7Seg::TF7Seg*, 6> frames{};
};

// Shows count / gateTime: writes the unit label first, then the six frames.
void ShowFrequency(const ReadingWidgets& widgets, int32_t count, double gateTime);
// Turns the spinner one step.
void AdvanceSpinner(QLabel& spinner);

}  // namespace Freq_Cnt
