/*
 * Recovers the text of six frames from their pen colours, comparing segments a to g with the table
 * entry of each digit and reading shape 8 for the point.
 */
#include "shown_digits.h"

#include "display/reading.h"

namespace testsupport {

QString ShownDigits(const std::array<Frame7Seg::TF7Seg*, 6>& frames) {
  QString out;
  for (const Frame7Seg::TF7Seg* frame : frames) {
    QChar shown = QLatin1Char('?');
    for (char c = '0'; c <= '9'; ++c) {
      const Frame7Seg::Segments seg = Frame7Seg::DigitSegments(c);
      bool same = true;
      for (int s = 0; s < 7; ++s) {
        const uint32_t want = seg.lit[static_cast<size_t>(s)] ? Frame7Seg::SegmentOnColour
                                                              : Frame7Seg::SegmentOffColour;
        // Shapes count from 1, segments from 0; one differing colour rules the digit out.
        if (frame->penColour(s + 1) != want) same = false;
      }
      if (same) shown = QLatin1Char(c);
    }
    out += shown;
    if (frame->penColour(8) == Frame7Seg::SegmentOnColour) out += QLatin1Char('.');
  }
  return out;
}

}  // namespace testsupport
