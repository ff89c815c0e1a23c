// Reading the six digit frames back, for tests: what a user would read off them.
#pragma once

#include <QString>
#include <array>

#include "display/frame7seg.h"

namespace testsupport {

// The frames left to right, with '.' after the frame whose point is lit and
// '?' for a frame whose segments (lit 255, unlit 71) show no digit.
QString ShownDigits(const std::array<Frame7Seg::TF7Seg*, 6>& frames);

}  // namespace testsupport
