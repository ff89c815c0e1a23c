// The monitor's plots drawn off screen and read back pixel by pixel: a break
// leaves the trend empty where the readings stopped, in light and dark
// palettes; the stability plot draws error bars; the wheel and a drag move
// the trend's time range.
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <utility>

#include "monitor/feed.h"
#include "monitor/histogram_view.h"
#include "monitor/stability_traces_view.h"
#include "monitor/stability_view.h"
#include "monitor/trend_view.h"
#include "plot_style.h"
#include "stability_draw.h"

namespace {

engine::Reading Reading(uint64_t seq, double t, double f, engine::ReadingStatus status) {
  engine::Reading r;
  r.sequence = seq;
  r.elapsedSeconds = t;
  engine::SetGate(r, 176);  // 1 ms
  r.frequencyHz = f;
  r.status = status;
  return r;
}

// 10 s of readings a millisecond apart about 10 MHz, time-outs from 4 s to 6 s.
void FillWithBreak(monitor::Feed& feed) {
  for (int i = 0; i < 10000; ++i) {
    const double t = 0.001 * i;
    const bool out = t >= 4.0 && t < 6.0;
    feed.add(Reading(i + 1, t, 1e7 + 1000.0 * ((i * 7) % 5),
                     out ? engine::ReadingStatus::Timeout : engine::ReadingStatus::Ok));
  }
}

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
             std::abs(a.blue() - b.blue()) <
         40;
}

// Pixels of the plot between elapsed seconds [from, to] (inside the frame)
// that have the colour of the line or of the band.
int SeriesPixels(const QImage& image, const monitor::TrendView& view, double from, double to) {
  const QRectF area = view.plotRect();
  const auto [t0, t1] = view.visibleRange();
  const QColor series = view.palette().color(QPalette::Highlight);
  const QColor base = view.palette().color(QPalette::Base);
  int found = 0;
  for (int x = static_cast<int>(area.left() + (from - t0) / (t1 - t0) * area.width());
       x <= static_cast<int>(area.left() + (to - t0) / (t1 - t0) * area.width()); ++x) {
    for (int y = static_cast<int>(area.top()) + 3; y < static_cast<int>(area.bottom()) - 3; ++y) {
      const QColor c = image.pixelColor(x, y);
      if (Near(c, series) || (!Near(c, base) && c.saturation() > 60)) ++found;
    }
  }
  return found;
}

QPalette Dark() {
  QPalette p;
  p.setColor(QPalette::Base, QColor(0x20, 0x22, 0x26));
  p.setColor(QPalette::Window, QColor(0x2a, 0x2c, 0x30));
  p.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
  p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
  p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
  p.setColor(QPalette::Link, QColor(0xf6, 0x74, 0x00));
  return p;
}

// Longest vertical run of pixels near `colour` in one column inside `area`.
int LongestRun(const QImage& image, const QRectF& area, const QColor& colour) {
  int best = 0;
  for (int x = static_cast<int>(area.left()) + 3; x < static_cast<int>(area.right()) - 3; ++x) {
    int run = 0;
    for (int y = static_cast<int>(area.top()) + 3; y < static_cast<int>(area.bottom()) - 3; ++y) {
      run = Near(image.pixelColor(x, y), colour) ? run + 1 : 0;
      best = std::max(best, run);
    }
  }
  return best;
}

void SendWheel(QWidget& w, QPointF at, int delta) {
  QWheelEvent e(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &e);
}

void SendMouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

// A plot of `feed` over `span`, at `size`.
template <typename View>
void Show(View& view, const monitor::Feed& feed, QSize size, monitor::Span span) {
  view.resize(size);
  view.setFeed(&feed);
  view.setSpan(span);
}

}  // namespace

class TestViews : public QObject {
  Q_OBJECT

 private slots:
  void trendBreakLeavesGap_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light palette") << false;
    QTest::newRow("dark palette") << true;
  }

  void trendBreakLeavesGap() {
    QFETCH(bool, dark);
    monitor::Feed feed;
    FillWithBreak(feed);
    monitor::TrendView view;
    if (dark) view.setPalette(Dark());
    Show(view, feed, QSize(700, 320), monitor::Span::Last10s);
    const QImage image = view.grab().toImage();
    // The line and band are drawn where readings are, never across the break.
    QVERIFY(SeriesPixels(image, view, 1.0, 3.5) > 100);
    QVERIFY(SeriesPixels(image, view, 6.5, 9.0) > 100);
    QCOMPARE(SeriesPixels(image, view, 4.2, 5.8), 0);
    // The palette's background, light or dark.
    const QColor corner = image.pixelColor(view.plotRect().center().toPoint() + QPoint(0, 100));
    QCOMPARE(corner.lightness() < 100, dark);
  }

  void stabilityDrawsErrorBars() {
    monitor::Feed feed;
    for (int i = 0; i < 60; ++i) {
      feed.add(
          Reading(i + 1, 0.001 * i, 1e7 + 1000.0 * ((i * 7919) % 13), engine::ReadingStatus::Ok));
    }
    QVERIFY(!feed.stability(monitor::Deviation::Oadev).empty());
    monitor::StabilityView view;
    view.resize(500, 360);
    const QColor ink = view.palette().color(QPalette::Text);
    const QImage empty = view.grab().toImage();
    view.setFeed(&feed);
    const QImage drawn = view.grab().toImage();
    // Only the bars make long vertical strokes of text colour inside the frame.
    QVERIFY(LongestRun(empty, view.plotRect(), ink) < 15);
    QVERIFY(LongestRun(drawn, view.plotRect(), ink) >= 15);
    // Hovered near the left edge, the first point (tau0) is read out.
    QCOMPARE(view.readout(), QString());
    SendMouse(view, QEvent::MouseMove, view.plotRect().topLeft() + QPointF(2, 20), Qt::NoButton);
    view.grab();
    const monitor::StabilityPoint first = feed.stability(monitor::Deviation::Oadev).front();
    QVERIFY2(view.readout().startsWith(QStringLiteral("\u03c4 0.001 s   OADEV ")) &&
                 view.readout().endsWith(QStringLiteral(", %1 terms").arg(first.terms)),
             qPrintable(view.readout()));
  }

  void histogramDrawsBars() {
    monitor::Feed feed;
    FillWithBreak(feed);
    monitor::HistogramView view;
    Show(view, feed, QSize(500, 300), monitor::Span::All);
    const QImage image = view.grab().toImage();
    QVERIFY(LongestRun(image, view.plotRect(), view.palette().color(QPalette::Highlight)) > 50);
  }

  // The axis titles are drawn whole where the plot is shorter than they are,
  // as the histogram is on a 1024x600 screen (its x title) and the trends
  // are side by side at 600 high (their y title): their ink spans as much as
  // on a large plot, and stays inside the widget.
  void axisTitlesStayWholeWhenThePlotIsSmall() {
    monitor::Feed feed;
    for (int i = 0; i < 3000; ++i) {
      feed.add(
          Reading(i + 1, 0.001 * i, 12345000 + 1000.0 * (i % 3 - 1), engine::ReadingStatus::Ok));
    }
    // The first and last row or column with ink in the band of the x title
    // (below the tick labels) or the y title (left of them).
    const auto titleInk = [](QWidget& view, const QRectF& area, bool vertical) {
      const QImage image = view.grab().toImage();
      const QFontMetricsF fm(view.font());
      const QColor base = view.palette().color(QPalette::Base);
      const int from = static_cast<int>(vertical ? 0 : area.bottom() + fm.height() + 8);
      const int to = static_cast<int>(vertical ? fm.height() + 6 : from + fm.height() + 4);
      int first = -1, last = -1;
      for (int band = from; band < to; ++band) {
        const int across = vertical ? image.height() : image.width();
        for (int along = 0; along < across; ++along) {
          const QColor c = vertical ? image.pixelColor(band, along) : image.pixelColor(along, band);
          if (Near(c, base)) continue;
          first = first < 0 ? along : std::min(first, along);
          last = std::max(last, along);
        }
      }
      return std::pair{first, last};
    };
    const auto check = [&](auto& view, QSize large, QSize small, bool vertical) {
      Show(view, feed, large, monitor::Span::All);
      const auto [wideFirst, wideLast] = titleInk(view, view.plotRect(), vertical);
      QVERIFY(wideFirst > 0 && wideLast > wideFirst);
      Show(view, feed, small, monitor::Span::All);
      const auto [first, last] = titleInk(view, view.plotRect(), vertical);
      const int extent = vertical ? small.height() : small.width();
      QVERIFY2(first > 0 && last < extent - 1,
               qPrintable(QStringLiteral("%1 .. %2 in %3").arg(first).arg(last).arg(extent)));
      QVERIFY2(std::abs((last - first) - (wideLast - wideFirst)) <= 2,
               qPrintable(QStringLiteral("%1 long, %2 on a large plot")
                              .arg(last - first)
                              .arg(wideLast - wideFirst)));
    };
    for (const QSize small : {QSize(265, 210), QSize(240, 160)}) {
      monitor::HistogramView histogram;
      check(histogram, QSize(700, 220), small, false);
    }
    monitor::TrendView trend;
    check(trend, QSize(500, 400), QSize(500, 190), true);
  }

  // Values below zero (an offset under the nominal) are shown from a base
  // below zero: the title says "+ 2 346 100", never "\u2212 \u22122346100".
  void axisTitleHasOneSign() {
    const QRectF area(0, 0, 400, 300);
    const struct {
      double lo, hi;
      QString title;
    } cases[] = {
        {-2346010, -2345990, QStringLiteral("offset (Hz + 2\u2009346\u2009100)")},
        {12345000, 12346000, QStringLiteral("offset (Hz \u2212 12\u2009340\u2009000)")},
        {-5, 5, QStringLiteral("offset (Hz)")},
    };
    for (const auto& c : cases) {
      const auto axis = monitor::detail::MakeValueAxis(c.lo, c.hi, 1, area, true);
      QCOMPARE(axis.Title(QStringLiteral("offset"), QStringLiteral("Hz")), c.title);
    }
  }

  // Tick labels are spaced by their measured text: at 1 MHz in absolute Hz
  // on a narrow plot they never run into each other.
  void tickLabelsNeverOverlap() {
    QWidget widget;
    const QFontMetricsF fm(widget.font());
    for (const double width : {120.0, 200.0, 300.0, 600.0, 1400.0}) {
      for (const auto& [lo, hi] : {std::pair{999780.0, 1000220.0}, std::pair{-0.004, 0.0031},
                                   std::pair{12340000.0, 12350000.0}}) {
        const stability::axes::Axis axis{lo, hi, 0, width};
        const auto ticks = monitor::detail::MeasuredTicks(axis, false, fm);
        QVERIFY2(ticks.size() >= 2 || width < 150, qPrintable(QString::number(width)));
        for (std::size_t i = 1; i < ticks.size(); ++i) {
          const double gap = ticks[i].at - ticks[i - 1].at;
          const double half = 0.5 * (fm.horizontalAdvance(ticks[i].label) +
                                     fm.horizontalAdvance(ticks[i - 1].label));
          QVERIFY2(gap > half,
                   qPrintable(ticks[i - 1].label + QStringLiteral(" / ") + ticks[i].label +
                              QStringLiteral(" at ") + QString::number(width)));
        }
      }
    }
  }

  // A log axis of less than a decade still has two labels or more, in
  // order and apart, within the axis; across decades it labels decades only.
  void logAxisLabelsWhereLessThanADecade() {
    QWidget widget;
    const QFontMetricsF fm(widget.font());
    const struct {
      double lo, hi;  // values at the ends
      bool vertical;
      const char* first;  // the lowest label
    } cases[] = {
        {3e-10, 8e-10, true, "3e-10"},     // 1 .. 9 times the power
        {1.2e-3, 9.5e-3, false, "0.002"},  // 2 .. 9 on a short x axis: some fit
        {6.12e-10, 6.87e-10, true, ""},    // within one mantissa: measured steps
        {0.0031, 0.0034, false, ""},       // the same along x
        {1e-12, 3e-9, true, "1e-12"},      // decades
    };
    for (const auto& c : cases) {
      const stability::axes::Axis axis{std::log10(c.lo), std::log10(c.hi), c.vertical ? 300.0 : 0.0,
                                       c.vertical ? 0.0 : 300.0, true};
      const auto ticks = monitor::detail::LogTicks(axis, c.vertical, fm);
      const QString at = QString::number(c.lo) + QStringLiteral(" .. ") + QString::number(c.hi);
      QVERIFY2(ticks.size() >= 2, qPrintable(at));
      if (*c.first != 0) QCOMPARE(ticks.front().label, QString::fromLatin1(c.first));
      for (std::size_t i = 0; i < ticks.size(); ++i) {
        QVERIFY2(ticks[i].at >= -1e-6 && ticks[i].at <= 300 + 1e-6, qPrintable(at));
        if (i == 0) continue;
        const double gap = std::abs(ticks[i].at - ticks[i - 1].at);
        const double needed = c.vertical ? fm.height()
                                         : 0.5 * (fm.horizontalAdvance(ticks[i].label) +
                                                  fm.horizontalAdvance(ticks[i - 1].label));
        QVERIFY2(gap > needed, qPrintable(at + QStringLiteral(": ") + ticks[i].label));
      }
      if (c.hi / c.lo > 100) {
        for (const auto& t : ticks) QVERIFY2(t.label.startsWith(u'1'), qPrintable(t.label));
      }
    }
  }

  // The markers and the series stand out from the background in a dark
  // palette whose link colour is left dark blue, as in many dark themes.
  // Two modules in one σ(τ) plot, in a light and a dark palette: each trace
  // drawn in a colour of its own that stands out from the background, the
  // legend clear of the data, and the hover naming the module it reads.
  void stabilityTracesShowEveryModule() {
    // REF with one count of jitter, DUT with ten: DUT's curve lies a decade
    // above REF's.
    monitor::Feed ref, dut;
    for (int i = 0; i < 4000; ++i) {
      const double wobble = 1000.0 * ((i * 7919) % 13 - 6) / 6;
      ref.add(Reading(i + 1, 0.001 * i, 1e7 + wobble, engine::ReadingStatus::Ok));
      dut.add(Reading(i + 1, 0.001 * i, 1e7 + 10 * wobble, engine::ReadingStatus::Ok));
    }
    monitor::StabilityTracesView view;
    view.resize(700, 400);
    view.setTraces({{QStringLiteral("REF (TV2C0001)"), &ref}, {QStringLiteral("DUT"), &dut}});
    QCOMPARE(view.traceCount(), 2);
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    for (const QPalette& palette : {light, Dark()}) {
      view.setPalette(palette);
      const QImage image = view.grab().toImage();
      const QRectF area =
          monitor::detail::PlotArea(QRectF(view.rect()), QFontMetricsF(view.font()));
      const QColor background = palette.color(QPalette::Base);
      const QColor first = view.traceColour(0), second = view.traceColour(1);
      QVERIFY(!Near(first, second));
      for (const QColor& c : {first, second}) {
        QVERIFY(monitor::detail::ContrastRatio(c, background) >= monitor::detail::kLeastContrast);
        QVERIFY2(LongestRun(image, area, c) >= 1, qPrintable(c.name()));
      }
      // The legend sits inside the plot, and past its swatches nothing but
      // the names' ink is drawn: no trace runs under it.
      const QRectF legend = view.legendRect();
      QVERIFY(area.contains(legend));
      const QRectF names = legend.adjusted(2.5 * QFontMetricsF(view.font()).height(), 2, -2, -2);
      for (int x = static_cast<int>(names.left()); x < static_cast<int>(names.right()); ++x) {
        for (int y = static_cast<int>(names.top()); y < static_cast<int>(names.bottom()); ++y) {
          const QColor c = image.pixelColor(x, y);
          QVERIFY2(!Near(c, first) && !Near(c, second),
                   qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
      }
    }
    // Top left is the noisier module's first point, bottom right the
    // quieter one's last.
    const std::vector<monitor::StabilityPoint> dutPoints =
        monitor::detail::Plottable(dut.stability(monitor::Deviation::Oadev));
    const std::vector<monitor::StabilityPoint> refPoints =
        monitor::detail::Plottable(ref.stability(monitor::Deviation::Oadev));
    const QRectF area = monitor::detail::PlotArea(QRectF(view.rect()), QFontMetricsF(view.font()));
    SendMouse(view, QEvent::MouseMove, area.topLeft() + QPointF(2, 2), Qt::NoButton);
    view.grab();
    QCOMPARE(view.readout(),
             QStringLiteral("DUT   ") +
                 monitor::detail::StabilityPointText(dutPoints.front(), monitor::Deviation::Oadev));
    SendMouse(view, QEvent::MouseMove, area.bottomRight() - QPointF(2, 2), Qt::NoButton);
    view.grab();
    QCOMPARE(view.readout(),
             QStringLiteral("REF (TV2C0001)   ") +
                 monitor::detail::StabilityPointText(refPoints.back(), monitor::Deviation::Oadev));
    // A time deviation puts the unit on its axis and in the readout.
    view.setDeviation(monitor::Deviation::Tdev);
    view.grab();
    QVERIFY2(view.readout().contains(QStringLiteral(" TDEV ")) &&
                 view.readout().contains(QStringLiteral(" s ")),
             qPrintable(view.readout()));
  }

  // More traces than colours: the colours repeat in order, none of them
  // too faint for the background.
  void traceColoursRepeatAndStayLegible() {
    for (const QPalette& palette : {QPalette(), Dark()}) {
      const auto style = monitor::detail::PlotStyle::From(palette);
      const std::vector<QColor> colours = monitor::detail::TraceColours(style, 12);
      QCOMPARE(colours.size(), std::size_t{12});
      QCOMPARE(colours.front(), style.series);
      int distinct = 1;
      while (distinct < 12 && colours[static_cast<std::size_t>(distinct)] != colours.front())
        ++distinct;
      QVERIFY2(distinct >= 4, qPrintable(QString::number(distinct)));
      for (std::size_t i = 0; i < colours.size(); ++i) {
        QCOMPARE(colours[i], colours[i % static_cast<std::size_t>(distinct)]);
        QVERIFY(monitor::detail::ContrastRatio(colours[i], style.background) >=
                monitor::detail::kLeastContrast);
      }
    }
  }

  void darkPaletteColoursHaveContrast() {
    QPalette dark = Dark();
    dark.setColor(QPalette::Link, QColor(0x00, 0x00, 0xff));
    dark.setColor(QPalette::Highlight, QColor(0x1a, 0x2a, 0x5a));
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Link, QColor(0xff, 0xff, 0xe0));
    for (const QPalette& palette : {dark, light, Dark(), QPalette()}) {
      const auto style = monitor::detail::PlotStyle::From(palette);
      QVERIFY(monitor::detail::ContrastRatio(style.marker, style.background) >=
              monitor::detail::kLeastContrast);
      QVERIFY(monitor::detail::ContrastRatio(style.series, style.background) >=
              monitor::detail::kLeastContrast);
    }
    QCOMPARE(monitor::detail::ContrastRatio(Qt::black, Qt::white), 21.0);
    // A colour with contrast enough is kept as the palette has it.
    QCOMPARE(monitor::detail::PlotStyle::From(Dark()).marker, Dark().color(QPalette::Link));
  }

  void wheelZoomsAndDragPans() {
    monitor::Feed feed;
    FillWithBreak(feed);
    monitor::TrendView view;
    Show(view, feed, QSize(700, 320), monitor::Span::Last10s);
    const auto [a0, a1] = view.visibleRange();
    QVERIFY(view.following());
    QSignalSpy following(&view, &monitor::TrendView::followingChanged);
    const QRectF area = view.plotRect();
    SendWheel(view, area.center(), 120);  // one notch in, about the middle
    const auto [b0, b1] = view.visibleRange();
    QVERIFY(!view.following());
    QVERIFY(std::abs((b1 - b0) - 0.8 * (a1 - a0)) < 1e-9);
    QVERIFY(std::abs((b0 + b1) - (a0 + a1)) < 0.05);
    // Dragging right by a quarter of the plot shows a quarter earlier.
    SendMouse(view, QEvent::MouseButtonPress, area.center(), Qt::LeftButton);
    SendMouse(view, QEvent::MouseMove, area.center() + QPointF(area.width() / 4, 0),
              Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, area.center() + QPointF(area.width() / 4, 0),
              Qt::NoButton);
    const auto [c0, c1] = view.visibleRange();
    QVERIFY(std::abs((b0 - c0) - 0.25 * (b1 - b0)) < 1e-9);
    QVERIFY(std::abs((c1 - c0) - (b1 - b0)) < 1e-9);
    QCOMPARE(following.count(), 1);  // once, as the wheel stopped it
    QCOMPARE(following.at(0).at(0).toBool(), false);
    view.follow();
    QVERIFY(view.following());
    QCOMPARE(following.count(), 2);
    QCOMPARE(following.at(1).at(0).toBool(), true);
    QCOMPARE(view.visibleRange().second, feed.lastElapsed());
  }
};

QTEST_MAIN(TestViews)
#include "tst_views.moc"
