// The trend block of a whole-record analysis: the phase and the fitted drift
// drawn over every stretch of the record with the gaps between them left
// open, and the histogram counting every analysed reading.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/log_reader.h"
#include "stability/analysis.h"
#include "stability/plot.h"

namespace {

// A 0.1 s log of 600 readings with a drift; readings `from` .. `to` (1-based)
// time out, a hole of a sixth of the record.
engine::Log LogWithHole(int from, int to) {
  std::ostringstream log;
  log << "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status\n";
  for (int i = 1; i <= 600; ++i) {
    const bool out = i >= from && i <= to;
    const long count = 1000000 + i / 3 + (i * 7) % 5;
    log << i << ",2026-12-16T06:01:02.123456Z," << 0.1 * i << ",178,0.1,";
    if (out) {
      log << ",,10,timeout\n";
    } else {
      log << count << ',' << count * 10 << ",10,ok\n";
    }
  }
  std::istringstream in(log.str());
  engine::LogResult read = engine::ReadLog(in);
  if (!read.ok()) qFatal("%s", read.error.c_str());
  return read.log;
}

// A 1 MHz log whose gate changed: 300 readings at 1 ms, 150 at 10 ms (the
// middle 70 % of the time), 300 at 1 ms.
engine::Log LogOfTwoGates() {
  std::ostringstream log;
  log << "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status\n";
  int seq = 0;
  double t = 0;
  for (const auto& [readings, fast] : {std::pair{300, true}, {150, false}, {300, true}}) {
    for (int i = 0; i < readings; ++i) {
      const int jitter = (seq * 7) % 5 - 2;
      t += fast ? 0.00102 : 0.0102;
      log << ++seq << ",2026-12-16T06:01:02.123456Z," << t << (fast ? ",176,0.001," : ",177,0.01,")
          << (fast ? 1000 : 10000) + jitter << ','
          << (fast ? 1000000 + 1000 * jitter : 1000000 + 100 * jitter)
          << (fast ? ",1000,ok\n" : ",100,ok\n");
    }
  }
  std::istringstream in(log.str());
  engine::LogResult read = engine::ReadLog(in);
  if (!read.ok()) qFatal("%s", read.error.c_str());
  return read.log;
}

// The trend block of `log`'s analysis, with its other gates when `gates`.
QImage TrendOf(const engine::Log& log, const stability::AnalysisOptions& options,
               bool gates = false) {
  const stability::AnalysisResult analysed = stability::Analyze(log, options);
  if (!analysed.ok()) qFatal("%s", analysed.error.c_str());
  const std::vector<stability::GateAnalysis> others =
      gates ? stability::OtherGates(log, analysed.analysis, options)
            : std::vector<stability::GateAnalysis>();
  const QSize size(1200, 500);
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  stability::DrawFigure(painter, QRectF(QPointF(0, 0), size), log, analysed.analysis,
                        stability::Figure::Trend, others);
  painter.end();
  return image;
}

// The columns of `image` holding a pixel near `colour`.
std::vector<bool> Inked(const QImage& image, QColor colour) {
  std::vector<bool> found(static_cast<std::size_t>(image.width()), false);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <
          30) {
        found[static_cast<std::size_t>(x)] = true;
      }
    }
  }
  return found;
}

// The first inked column and the number from it to the last.
std::pair<double, double> Extent(const std::vector<bool>& ink) {
  const auto first = std::find(ink.begin(), ink.end(), true);
  const auto last = std::find(ink.rbegin(), ink.rend(), true).base();
  if (first >= last) return {0, 0};
  return {static_cast<double>(first - ink.begin()), static_cast<double>(last - first)};
}

}  // namespace

class PlotTrendTest : public QObject {
  Q_OBJECT

 private slots:
  // Every stretch of the record drawn, the hole between them open; with
  // --run the one run alone.
  void phaseAndDriftCoverEveryStretch_data() {
    QTest::addColumn<bool>("drift");
    QTest::addColumn<bool>("oneRun");
    QTest::newRow("phase, whole record") << false << false;
    QTest::newRow("drift line, whole record") << true << false;
    QTest::newRow("phase, --run 1") << false << true;
    QTest::newRow("drift line, --run 2") << true << true;
  }
  void phaseAndDriftCoverEveryStretch() {
    QFETCH(bool, drift);
    QFETCH(bool, oneRun);
    const engine::Log log = LogWithHole(201, 300);
    QCOMPARE(log.runs.size(), std::size_t{2});
    stability::AnalysisOptions options;
    if (drift) options.removeDrift = stability::DriftModel::Linear;
    // The phase is drawn in green, the drift dashed in orange.
    const QColor colour = drift ? QColor(0xe0, 0x70, 0x00) : QColor(0x1a, 0x8a, 0x2a);
    const QImage wholeImage = TrendOf(log, options);
    const std::vector<bool> whole = Inked(wholeImage, colour);
    // The time axis: the phase in green, drawn from the first reading to
    // the last (the hole below says it covers the record, not run 1 alone).
    const auto [left, span] = Extent(Inked(wholeImage, QColor(0x1a, 0x8a, 0x2a)));
    QVERIFY2(span > 600, qPrintable(QString::number(span)));
    // The share of the columns inked between two readings (1-based), the
    // record's first and last reading at the ends of the ink.
    const auto inked = [&, left = left, span = span](const std::vector<bool>& ink, double from,
                                                     double to) {
      const auto a = static_cast<std::size_t>(left + span * (from - 1) / 599);
      const auto b = static_cast<std::size_t>(left + span * (to - 1) / 599);
      return static_cast<double>(std::count(ink.begin() + static_cast<std::ptrdiff_t>(a),
                                            ink.begin() + static_cast<std::ptrdiff_t>(b), true)) /
             static_cast<double>(b - a);
    };
    if (!oneRun) {
      // Dashes and antialiased slopes leave some columns out.
      QVERIFY2(inked(whole, 10, 190) > 0.6, qPrintable(QString::number(inked(whole, 10, 190))));
      QVERIFY2(inked(whole, 310, 590) > 0.6, qPrintable(QString::number(inked(whole, 310, 590))));
      // The hole open, not bridged.
      QVERIFY2(inked(whole, 215, 285) < 0.05, qPrintable(QString::number(inked(whole, 215, 285))));
      return;
    }
    // --run N: that run alone, on the same time axis.
    options.run = drift ? 2 : 1;
    const std::vector<bool> one = Inked(TrendOf(log, options), colour);
    const double before = inked(one, 10, 190);
    const double after = inked(one, 310, 590);
    QVERIFY2(drift ? before < 0.05 && after > 0.6 : before > 0.6 && after < 0.05,
             qPrintable(QStringLiteral("%1 %2").arg(before).arg(after)));
  }

  // With every gate shown, each run is in its gate's colour (the 1 ms gate,
  // the most readings, blue; 10 ms red, as their sigma(tau) traces are);
  // with one gate shown the other's runs are grey.
  void everyRunInItsGatesColour() {
    const engine::Log log = LogOfTwoGates();
    QCOMPARE(log.runs.size(), std::size_t{3});
    const QColor blue(0x1f, 0x5f, 0xb4);
    const QColor red(0xd6, 0x27, 0x28);
    // Blue spans the time axis: the phase of the 1 ms record goes from its
    // first reading to its last (the histogram's bars are paler, their edges darker).
    const QImage gates = TrendOf(log, {}, true);
    const auto [blueLeft, blueSpan] = Extent(Inked(gates, blue));
    const auto [redLeft, redSpan] = Extent(Inked(gates, red));
    QVERIFY2(blueSpan > 600, qPrintable(QString::number(blueSpan)));
    // The 10 ms run between the 1 ms ones: 70 % of the time axis, 14 % from its start.
    QVERIFY2(
        std::abs(redLeft - (blueLeft + 0.14 * blueSpan)) < 0.03 * blueSpan &&
            std::abs(redSpan - 0.71 * blueSpan) < 0.03 * blueSpan,
        qPrintable(
            QStringLiteral("%1 %2 %3 %4").arg(blueLeft).arg(blueSpan).arg(redLeft).arg(redSpan)));
    const std::vector<bool> alone = Inked(TrendOf(log, {}, false), red);
    QCOMPARE(std::count(alone.begin(), alone.end(), true), 0);
  }
};

QTEST_MAIN(PlotTrendTest)
#include "tst_plot_trend.moc"
