/*
 * Carries a count through MakeReading and LayoutDigits onto the widgets, and turns the spinner
 * with its caption as the only state: the text shown decides the next one.
 */
#include "display/reading_display.h"

#include <QString>
#include <string>

#include "display/reading.h"

namespace Freq_Cnt {

void ShowFrequency(const ReadingWidgets& widgets, int32_t count, double gateTime) {
  const Reading reading = MakeReading(count, gateTime);
  // The unit changes before any digit does.
  if (widgets.unitLabel != nullptr) {
    widgets.unitLabel->setText(QString::fromStdString(reading.unitText));
  }
  const DigitRow row = LayoutDigits(reading);
  for (std::size_t i = 0; i < widgets.frames.size(); ++i) {
    // A null frame loses its own digit; the others keep their places.
    if (widgets.frames[i] != nullptr) {
      Frame7Seg::ShowDigit(row.digits[i], row.points[i], *widgets.frames[i]);
    }
  }
}

void AdvanceSpinner(QLabel& spinner) {
  const std::string next = NextSpinner(spinner.text().toStdString());
  spinner.setText(QString::fromStdString(next));
}

}  // namespace Freq_Cnt
