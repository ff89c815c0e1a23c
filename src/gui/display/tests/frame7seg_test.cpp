/*
 * Checks the seven-segment frame and the row of six that shows a reading, both by the pen colours
 * a frame reports and by the pixels it paints. Pens and PensFor put actual and expected colours in
 * the same eight-slot order, while CheckPainted holds a grabbed image against the shapes'
 * rectangles and pens. Row builds the panel that ShowFrequency writes to and turns its pens back
 * into text, so that a test compares a whole reading as one string.
 */
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QWidget>
#include <QtTest/QtTest>
#include <array>
#include <cstdint>
#include <memory>

#include "display/frame7seg.h"
#include "display/reading.h"
#include "display/reading_display.h"

using Frame7Seg::Black;
using Frame7Seg::SegmentOffColour;
using Frame7Seg::SegmentOnColour;
using Frame7Seg::TF7Seg;

namespace {

// Shapes count from 1: 1 to 7 are the segments a to g, and 8 is the decimal point.
constexpr int PointShape = 8;

std::array<uint32_t, 8> Pens(const TF7Seg& frame) {
  std::array<uint32_t, 8> pens{};
  for (int shape = 1; shape <= 8; ++shape)
    pens[static_cast<std::size_t>(shape - 1)] = frame.penColour(shape);
  return pens;
}

// The pens a frame has after showing `digit` with the point as given.
std::array<uint32_t, 8> PensFor(const char* litSegments, bool pointLit) {
  // `litSegments` needs at least seven characters, '1' for lit, in the order a to g. An unlit
  // point is black, whereas an unlit segment keeps a dim colour.
  std::array<uint32_t, 8> pens{};
  for (std::size_t s = 0; s < 7; ++s)
    pens[s] = litSegments[s] == '1' ? SegmentOnColour : SegmentOffColour;
  pens[7] = pointLit ? SegmentOnColour : Black;
  return pens;
}

// The image of the frame as it is painted.
QImage Picture(QWidget& widget) {
  // grab() renders the widget without it being shown, and RGB32 makes every pixel opaque, so
  // colours can be compared exactly.
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Every shape is solid in its pen colour: its centre and all of it but the
// rounded corners; every pixel outside the shapes is black.
void CheckPainted(const QImage& image, const TF7Seg& frame, QPoint origin) {
  // A failing QCOMPARE or QFAIL returns from this helper only; the calling test is marked as
  // failed but runs on.
  for (int shape = 1; shape <= TF7Seg::ShapeCount; ++shape) {
    const QRect area = TF7Seg::shapeRect(shape).translated(origin);
    const QColor pen = Frame7Seg::ToQColor(frame.penColour(shape));
    QCOMPARE(image.pixelColor(area.center()), pen);
    // The point loses two pixels on all four sides, the segments only at top and bottom, which
    // leaves the rounded corners out of the solid check.
    const QRect core =
        shape == PointShape ? area.adjusted(2, 2, -2, -2) : area.adjusted(0, 2, 0, -2);
    for (int y = core.top(); y <= core.bottom(); ++y) {
      for (int x = core.left(); x <= core.right(); ++x) {
        if (image.pixelColor(x, y) != pen) {
          QFAIL(qPrintable(QStringLiteral("shape %1 pixel %2,%3 is %4, pen %5")
                               .arg(shape)
                               .arg(x)
                               .arg(y)
                               .arg(image.pixelColor(x, y).name(), pen.name())));
        }
      }
    }
  }
  const QRect frameArea(origin, frame.size());
  for (int y = frameArea.top(); y <= frameArea.bottom(); ++y) {
    for (int x = frameArea.left(); x <= frameArea.right(); ++x) {
      // shapeRect() is relative to the frame, so the image position is taken back to the frame's
      // own coordinates first.
      const QPoint local = QPoint(x, y) - origin;
      bool inShape = false;
      for (int shape = 1; shape <= TF7Seg::ShapeCount; ++shape) {
        inShape = inShape || TF7Seg::shapeRect(shape).contains(local);
      }
      if (!inShape && image.pixelColor(x, y) != QColor(Qt::black)) {
        QFAIL(qPrintable(QStringLiteral("pixel %1,%2 outside the shapes is %3")
                             .arg(x)
                             .arg(y)
                             .arg(image.pixelColor(x, y).name())));
      }
    }
  }
}

// Six frames edge to edge on a black panel, with the unit and spinner labels.
struct Row {
  // Parent of the labels and frames below, which it deletes with itself; the raw pointers are
  // valid as long as the Row is.
  QWidget panel;
  QLabel* unit;
  QLabel* spinner;
  Freq_Cnt::ReadingWidgets widgets;

  Row() {
    panel.resize(413, 164);
    panel.setStyleSheet(QStringLiteral("background: black; color: red;"));
    unit = new QLabel(QStringLiteral("MHz"), &panel);
    unit->move(368, 96);
    spinner = new QLabel(QStringLiteral("-"), &panel);
    spinner->move(373, 32);
    widgets.unitLabel = unit;
    widgets.spinner = spinner;
    for (int k = 0; k < 6; ++k) {
      auto* frame = new TF7Seg(&panel);
      // The frames start at x = 5, 65, ... 305 and are 60 wide, so the last one ends at 364, just
      // left of the unit label at 368.
      frame->setGeometry(5 + 60 * k, 10, 60, 113);
      widgets.frames[static_cast<std::size_t>(k)] = frame;
    }
  }

  // What the six frames read, "." after a lit point; '?' for a segment pattern
  // that is no digit.
  QString reads() const {
    QString out;
    for (const TF7Seg* frame : widgets.frames) {
      char shown = '?';
      // The ten patterns all differ, so at most one character matches. A fresh frame reads '?',
      // since its middle bar has neither the on nor the off colour.
      for (char c = '0'; c <= '9'; ++c) {
        const Frame7Seg::Segments segments = Frame7Seg::DigitSegments(c);
        bool same = true;
        for (int s = 0; s < 7; ++s) {
          same = same && frame->penColour(s + 1) == (segments.lit[static_cast<std::size_t>(s)]
                                                         ? SegmentOnColour
                                                         : SegmentOffColour);
        }
        if (same) shown = c;
      }
      out += QLatin1Char(shown);
      if (frame->penColour(PointShape) == SegmentOnColour) out += QLatin1Char('.');
    }
    return out;
  }
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with _data first fills the table for
// the slot it is named after, which then runs once per row.
class Frame7SegTest : public QObject {
  Q_OBJECT

 private slots:
  void freshFrameShowsZeroWithDarkMiddleBar() {
    TF7Seg frame;
    QCOMPARE(frame.sizeHint(), QSize(60, 113));
    QCOMPARE(frame.size(), QSize(60, 113));
    // Segments a to f are lit, the middle bar has its fresh colour 64, and the point is black.
    const std::array<uint32_t, 8> fresh{255, 255, 255, 255, 255, 255, 64, 0};
    QCOMPARE(Pens(frame), fresh);
    CheckPainted(Picture(frame), frame, QPoint(0, 0));
    QCOMPARE(Picture(frame).pixelColor(TF7Seg::shapeRect(7).center()), QColor(64, 0, 0));

    // Showing a digit replaces the fresh colour of the middle bar with the ordinary off colour,
    // 71.
    Frame7Seg::ShowDigit('0', true, frame);
    QCOMPARE(frame.penColour(7), SegmentOffColour);
    QCOMPARE(frame.penColour(PointShape), SegmentOnColour);
    Frame7Seg::ShowDigit('0', false, frame);
    QCOMPARE(frame.penColour(PointShape), Black);
  }

  void showDigit_data() {
    QTest::addColumn<char>("digit");
    QTest::addColumn<bool>("pointLit");
    QTest::addColumn<QString>("litSegments");
    // Spelled out here rather than taken from DigitSegments, so that a wrong entry in that table
    // makes the test fail.
    const char* table[10] = {"1111110", "0110000", "1101101", "1111001", "0110011",
                             "1011011", "1011111", "1110000", "1111111", "1111011"};
    for (int d = 0; d < 10; ++d) {
      for (const bool point : {false, true}) {
        QTest::addRow("%d%s", d, point ? "." : "")
            << static_cast<char>('0' + d) << point << QString::fromLatin1(table[d]);
      }
    }
  }

  void showDigit() {
    QFETCH(char, digit);
    QFETCH(bool, pointLit);
    QFETCH(QString, litSegments);
    TF7Seg frame;
    // Start from the opposite of what is expected, so every write shows.
    Frame7Seg::ShowDigit(digit == '8' ? '1' : '8', !pointLit, frame);
    Frame7Seg::ShowDigit(digit, pointLit, frame);
    QCOMPARE(Pens(frame), PensFor(litSegments.toLatin1().constData(), pointLit));
    CheckPainted(Picture(frame), frame, QPoint(0, 0));
  }

  void nonDigitChangesOnlyThePoint_data() {
    QTest::addColumn<char>("character");
    QTest::newRow("minus") << '-';
    QTest::newRow("dot") << '.';
    QTest::newRow("blank") << ' ';
    // '/' and ':' are the neighbours of '0' and '9' in ASCII, so they catch a range check that is
    // off by one.
    QTest::newRow("slash") << '/';
    QTest::newRow("colon") << ':';
    QTest::newRow("nul") << '\0';
    // 0xB8 is '8' with the high bit set, and negative where char is signed.
    QTest::newRow("high") << static_cast<char>(0xB8);
  }

  void nonDigitChangesOnlyThePoint() {
    QFETCH(char, character);
    TF7Seg frame;
    Frame7Seg::ShowDigit('8', true, frame);
    QCOMPARE(Pens(frame), PensFor("1111111", true));
    // The segments must keep the 8 from before; only the point follows the argument.
    Frame7Seg::ShowDigit(character, false, frame);
    QCOMPARE(Pens(frame), PensFor("1111111", false));
    Frame7Seg::ShowDigit(character, true, frame);
    QCOMPARE(Pens(frame), PensFor("1111111", true));
  }

  void platformColoursTurnIntoScreenColours() {
    QCOMPARE(Frame7Seg::ToQColor(255), QColor(255, 0, 0));
    QCOMPARE(Frame7Seg::ToQColor(71), QColor(71, 0, 0));
    // Red is the lowest byte: 0x00112233 has red 0x33, green 0x22 and blue 0x11. The top byte is
    // ignored, as the next line checks.
    QCOMPARE(Frame7Seg::ToQColor(0x00112233), QColor(0x33, 0x22, 0x11));
    QCOMPARE(Frame7Seg::ToQColor(0xFF000000u), QColor(0, 0, 0));

    // Any pen colour reaches the screen as it is, with no blending at the centres.
    TF7Seg frame;
    for (int shape = 1; shape <= TF7Seg::ShapeCount; ++shape) {
      // Gives each shape its own colour, from 0x00112233 for shape 1 to 0x00183048 for shape 8, so
      // a mix-up of two shapes shows.
      frame.setPenColour(shape, 0x00102030u + 0x00010203u * static_cast<uint32_t>(shape));
    }
    CheckPainted(Picture(frame), frame, QPoint(0, 0));
    QCOMPARE(frame.penColour(0), Black);
    QCOMPARE(frame.penColour(9), Black);
    frame.setPenColour(9, 255);  // no such shape: nothing happens
    QVERIFY(TF7Seg::shapeRect(9).isEmpty());
  }

  void everythingIsDrawnWithinSixtyBy107() {
    // At the frame's design width, everything lit: nothing beyond 60 x 107.
    TF7Seg frame;
    // Wider than the shapes need, so that anything painted past x = 59 lands in the image instead
    // of being clipped.
    frame.resize(115, 113);
    // The point has to be lit too, because its fresh pen is black and would not count as drawn.
    for (int shape = 1; shape <= TF7Seg::ShapeCount; ++shape) frame.setPenColour(shape, 255);
    const QImage image = Picture(frame);
    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Uniting with a null QRect yields the other one, so `drawn` grows from the first coloured
        // pixel into the bounding box of them all.
        if (image.pixelColor(x, y) != QColor(Qt::black)) drawn |= QRect(x, y, 1, 1);
      }
    }
    QCOMPARE(drawn, QRect(0, 0, 60, 107));
    CheckPainted(image, frame, QPoint(0, 0));
  }

  void rowShowsAReading() {
    Row row;
    Freq_Cnt::ShowFrequency(row.widgets, 123456, 0.001);
    QCOMPARE(row.unit->text(), QStringLiteral("MHz"));
    // The text "123.456" has its point at position 4, which lights the point of the third frame.
    QCOMPARE(row.reads(), QStringLiteral("123.456"));
    // ShowFrequency leaves the spinner alone; AdvanceSpinner is what turns it.
    QCOMPARE(row.spinner->text(), QStringLiteral("-"));

    const QImage image = Picture(row.panel);
    for (int k = 0; k < 6; ++k) {
      CheckPainted(image, *row.widgets.frames[static_cast<std::size_t>(k)], QPoint(5 + 60 * k, 10));
    }
    // Saves the picture for viewing only when the variable is set; otherwise the test writes no
    // file.
    const QString dir = qEnvironmentVariable("DISPLAY_GRAB_DIR");
    if (!dir.isEmpty()) QVERIFY(image.save(dir + QStringLiteral("/display_row.png")));
  }

  void readingsOnTheRow_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("gateTime");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("reads");
    // The text is just "0" with the point position 2; the digits missing after it are filled with
    // zeros.
    QTest::newRow("zero") << 0 << 0.1 << "Hz"
                          << "0.00000";
    QTest::newRow("999 Hz") << 999 << 1.0 << "Hz"
                            << "999.000";
    QTest::newRow("1 KHz") << 1000 << 1.0 << "KHz"
                           << "1.00000";
    // 123.4567 MHz has seven digits; the last is dropped, not rounded up to 123.457.
    QTest::newRow("cut") << 1234567 << 0.01 << "MHz"
                         << "123.456";
    QTest::newRow("largest") << 16777215 << 0.001 << "MHz"
                             << "16777.2";
    // 2147483.647 MHz has its point after the seventh digit, beyond the six frames, so no point is
    // lit.
    QTest::newRow("malformed") << 2147483647 << 0.001 << "MHz"
                               << "214748";
    // A gate time of zero reads as zero hertz whatever the count, with no division by it.
    QTest::newRow("no gate") << 5000 << 0.0 << "Hz"
                             << "0.00000";
  }

  void readingsOnTheRow() {
    QFETCH(int, count);
    QFETCH(double, gateTime);
    QFETCH(QString, unit);
    QFETCH(QString, reads);
    Row row;
    // Something else first, so every frame and the label have to change.
    Freq_Cnt::ShowFrequency(row.widgets, 9876543, 0.01);
    QCOMPARE(row.reads(), QStringLiteral("987.654"));
    Freq_Cnt::ShowFrequency(row.widgets, count, gateTime);
    QCOMPARE(row.unit->text(), unit);
    QCOMPARE(row.reads(), reads);
  }

  void commaLocaleDoesNotChangeTheReading() {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
    Row row;
    Freq_Cnt::ShowFrequency(row.widgets, 12345, 0.1);
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the German locale to later tests.
    QLocale::setDefault(before);
    QCOMPARE(row.unit->text(), QStringLiteral("KHz"));
    QCOMPARE(row.reads(), QStringLiteral("123.450"));
  }

  void spinnerTurns_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("next");
    QTest::newRow("hyphen") << "-"
                            << "\\";
    QTest::newRow("backslash") << "\\"
                               << "|";
    QTest::newRow("bar") << "|"
                         << "/";
    QTest::newRow("slash") << "/"
                           << "-";
    // A caption outside the cycle starts it again at the hyphen.
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("other") << "MHz"
                           << "-";
    // An em dash resembles the hyphen but must not be taken for it, which would give a backslash.
    QTest::newRow("non-latin") << QStringLiteral("\u2014") << "-";
  }

  void spinnerTurns() {
    QFETCH(QString, caption);
    QFETCH(QString, next);
    QLabel label(caption);
    Freq_Cnt::AdvanceSpinner(label);
    QCOMPARE(label.text(), next);
  }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(Frame7SegTest)
#include "frame7seg_test.moc"
