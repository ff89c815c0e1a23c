// The plot's layout measured: tick labels that never overlap and read what
// they mark, and boxes (legend, slope guides) placed where no point is.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>

#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>

#include <random>
#include <sstream>
#include <string>

#include "engine/log_reader.h"
#include "stability/analysis.h"
#include "stability/plot.h"
#include "stability/plot_axes.h"
#include "stability/plot_layout.h"

using stability::axes::Axis;
using stability::axes::Ticks;

class PlotLayoutTest : public QObject {
  Q_OBJECT

 private:
  static QFont Font() {
    QFont font;
    font.setPixelSize(15);
    return font;
  }
  // Labels apart from each other, and each reading the value it marks.
  static void CheckLabels(const Ticks& ticks, const Axis& axis, bool vertical, double unit) {
    QVERIFY2(ticks.labels.size() >= 2, "at least two labels");
    for (std::size_t i = 0; i < ticks.labels.size(); ++i) {
      const auto& l = ticks.labels[i];
      QVERIFY2(l.text.size() <= 8, qPrintable(l.text));
      if (!axis.log) {
        QString text = l.text;
        bool ok = false;
        const double read = text.replace(QChar(u'\u2212'), QLatin1Char('-')).toDouble(&ok) * unit;
        QVERIFY2(ok, qPrintable(l.text));
        QVERIFY2(std::abs(read - l.value) <= 1e-9 * std::abs(axis.hi - axis.lo),
                 qPrintable(l.text));
      }
      const double at = axis.Map(l.value);
      QVERIFY(vertical ? std::abs(l.rect.center().y() - at) < 1
                       : std::abs(l.rect.center().x() - at) < 1);
      if (i == 0) continue;
      const QRectF& before = ticks.labels[i - 1].rect;
      QVERIFY2(!before.adjusted(-2, -2, 2, 2).intersects(l.rect),
               qPrintable(ticks.labels[i - 1].text + QStringLiteral(" / ") + l.text));
    }
  }

 private slots:
  void linearLabelsFitAndReadRight_data() {
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<double>("length");  // pixels
    QTest::addColumn<QString>("scale");
    // Fractional frequency about 2e-9: labels in a power of ten, not 2.0000000e-09.
    QTest::newRow("2e-9 vertical")
        << 1.9e-9 << 2.1e-9 << true << 120.0 << QStringLiteral("\u00d710\u207b\u2079");
    QTest::newRow("+-1e-5 vertical")
        << -1.2e-5 << 1.2e-5 << true << 130.0 << QStringLiteral("\u00d710\u207b\u2076");
    QTest::newRow("Hz about a nominal") << -103.0 << 103.0 << true << 130.0 << QString();
    QTest::newRow("10 MHz absolute")
        << 9999900.0 << 10000100.0 << true << 300.0 << QStringLiteral("\u00d710\u2076");
    QTest::newRow("seconds, narrow") << 0.0 << 20.0 << false << 180.0 << QString();
    QTest::newRow("minutes, wide") << 0.5 << 99.5 << false << 840.0 << QString();
    // A low panel (the phase under the trend): two labels still, not a lone 0.
    QTest::newRow("low panel") << -1.3e-6 << 2.4e-6 << true << 88.0
                               << QStringLiteral("\u00d710\u207b\u2076");
    QTest::newRow("counts") << 0.0 << 1023.0 << false << 170.0 << QString();
    QTest::newRow("short span far from zero")
        << 1000.001 << 1000.004 << false << 500.0 << QString();
  }
  void linearLabelsFitAndReadRight() {
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(bool, vertical);
    QFETCH(double, length);
    QFETCH(QString, scale);
    const QRectF r(100, 50, vertical ? 600 : length, vertical ? length : 100);
    const Axis axis{lo, hi, vertical ? r.bottom() : r.left(), vertical ? r.top() : r.right()};
    const QFontMetricsF fm(Font());
    const Ticks ticks = stability::axes::LayoutLinearTicks(r, axis, vertical, fm);
    QCOMPARE(ticks.scale, scale);
    const double unit =
        scale.isEmpty()
            ? 1
            : std::pow(10.0,
                       std::round(std::log10(std::max(std::abs(lo), std::abs(hi))) / 3 - 0.5) * 3);
    CheckLabels(ticks, axis, vertical, unit);
    // The widest label is what the axis title must stay clear of.
    for (const auto& l : ticks.labels) QVERIFY(l.rect.width() <= ticks.extent + 1e-9 || !vertical);
  }

  void logLabelsFit_data() {
    QTest::addColumn<double>("lo");  // log10
    QTest::addColumn<double>("hi");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("least");
    // Under a decade (the taus 1 .. 2 ms): 1, 2 and 5 marks labelled.
    QTest::newRow("tau under a decade")
        << std::log10(0.9e-3) << std::log10(2.2e-3) << false << 900.0 << 2;
    QTest::newRow("tau six decades") << -3.0 << 3.2 << false << 1000.0 << 6;
    QTest::newRow("sigma twelve decades, low panel") << -14.0 << -2.0 << true << 120.0 << 2;
    QTest::newRow("sigma two decades") << -7.0 << -5.0 << true << 160.0 << 3;
  }
  void logLabelsFit() {
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(bool, vertical);
    QFETCH(double, length);
    QFETCH(int, least);
    const QRectF r(100, 50, vertical ? 600 : length, vertical ? length : 100);
    const Axis axis{lo, hi, vertical ? r.bottom() : r.left(), vertical ? r.top() : r.right(), true};
    const Ticks ticks = stability::axes::LayoutLogTicks(r, axis, vertical, QFontMetricsF(Font()));
    CheckLabels(ticks, axis, vertical, 1);
    QVERIFY(static_cast<int>(ticks.labels.size()) >= least);
    for (const auto& l : ticks.labels) {
      QVERIFY(std::log10(l.value) >= lo - 1e-9 && std::log10(l.value) <= hi + 1e-9);
    }
  }

  // The box goes where the data leave room: the first free corner, a place
  // between them, or where it hides the fewest points.
  void boxGoesWhereNoPointIs_data() {
    QTest::addColumn<std::vector<QPointF>>("curve");
    QTest::addColumn<QPointF>("expected");  // top left of the box; (-1, -1): anywhere free
    // In a 400 x 200 panel, a 100 x 50 box. sigma falling from top left to bottom right: the top
    // right is free.
    QTest::newRow("falling") << std::vector<QPointF>{{5, 5}, {395, 195}} << QPointF(290, 10);
    // Rising to the top right, as time deviations and a random walk do: top left.
    QTest::newRow("rising") << std::vector<QPointF>{{5, 195}, {395, 5}} << QPointF(10, 10);
    // Along the top (the longest taus high up): a bottom corner.
    QTest::newRow("across the top")
        << std::vector<QPointF>{{0, 30}, {400, 30}} << QPointF(290, 140);
    // A ring through all four corners: somewhere between them.
    QTest::newRow("corners taken")
        << std::vector<QPointF>{{5, 5}, {395, 5}, {395, 195}, {5, 195}, {5, 5}} << QPointF(-1, -1);
  }
  void boxGoesWhereNoPointIs() {
    QFETCH(std::vector<QPointF>, curve);
    QFETCH(QPointF, expected);
    const QRectF area(0, 0, 400, 200);
    std::vector<QPointF> points;
    stability::AddPolyline(points, curve, 3);
    const stability::Placed placed = stability::PlaceBox(area, QSizeF(100, 50), points, {}, 10);
    QCOMPARE(placed.covered, std::size_t{0});
    QVERIFY(area.contains(placed.box));
    for (const QPointF& p : points) QVERIFY(!placed.box.contains(p));
    if (expected.x() >= 0) QCOMPARE(placed.box.topLeft(), expected);
  }

  void boxAvoidsWhatIsTakenAndHidesTheFewestWhenFull() {
    const QRectF area(0, 0, 400, 200);
    std::vector<QPointF> points;
    stability::AddPolyline(points, {{5, 5}, {395, 195}}, 3);
    const QRectF legend(290, 10, 100, 50);  // the top right, taken by the legend
    const stability::Placed guides =
        stability::PlaceBox(area, QSizeF(100, 50), points, {legend}, 10);
    QCOMPARE(guides.covered, std::size_t{0});
    QVERIFY(!guides.box.intersects(legend));
    QCOMPARE(guides.box.topLeft(), QPointF(10, 140));  // the bottom left

    // A cloud everywhere but a thinner patch: the box covers that patch.
    std::vector<QPointF> cloud;
    for (int x = 0; x <= 400; x += 8) {
      for (int y = 0; y <= 200; y += 8) {
        if (!(x > 150 && x < 300 && y > 60 && y < 160) || (x + y) % 32 == 0)
          cloud.emplace_back(x, y);
      }
    }
    const stability::Placed full = stability::PlaceBox(area, QSizeF(100, 50), cloud, {}, 10);
    QVERIFY(full.covered > 0);
    QVERIFY(QRectF(150, 60, 150, 100).contains(full.box.center()));
  }

  void polylineIsSampledAlongItsLength() {
    std::vector<QPointF> points;
    stability::AddPolyline(points, {{0, 0}, {30, 0}, {30, 40}}, 5);
    // Every 5 px along both segments: no gap a box could slip a corner into.
    for (double x = 0; x <= 30; x += 1) {
      const bool near = std::any_of(points.begin(), points.end(), [&](const QPointF& p) {
        return QLineF(p, QPointF(x, 0)).length() <= 5;
      });
      QVERIFY(near);
    }
    QVERIFY(std::any_of(points.begin(), points.end(),
                        [](const QPointF& p) { return p == QPointF(30, 40); }));
  }
};

// The whole plot of series whose sigma falls, rises, stays flat or spans
// under a decade of tau, with every deviation there is (the most legend
// entries) and with the spectrum: in every panel the legend and the slope
// guides hide no point and stay apart, every point lies inside the frame
// (MTIE too), no two tick labels meet, and the noise along the foot is
// named once a tau (never at the Theo rows' 0.75 m tau0 between them).
class PlotDrawnTest : public QObject {
  Q_OBJECT

 private:
  // Every point inside the frame and under no box; the legend inside the
  // frame or beside it within the panel's area; no two tick labels meeting.
  static void CheckPanel(const stability::PanelLayout& panel) {
    QVERIFY(panel.points.size() > 1);
    QVERIFY(!panel.legend.isEmpty());
    for (const QPointF& p : panel.points) {
      QVERIFY2(panel.frame.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
      QVERIFY(!panel.legend.contains(p));
      QVERIFY(panel.guides.isEmpty() || !panel.guides.contains(p));
    }
    QVERIFY(panel.area.contains(panel.legend));
    QVERIFY(panel.frame.contains(panel.legend) || !panel.frame.intersects(panel.legend));
    QVERIFY(panel.guides.isEmpty() || panel.frame.contains(panel.guides));
    QVERIFY(!panel.legend.intersects(panel.guides));
    for (std::size_t i = 0; i < panel.tickLabels.size(); ++i) {
      for (std::size_t j = i + 1; j < panel.tickLabels.size(); ++j) {
        const QRectF& a = panel.tickLabels[i];
        const QRectF& b = panel.tickLabels[j];
        QVERIFY2(!a.intersects(b), qPrintable(QStringLiteral("%1,%2 %3x%4 / %5,%6 %7x%8")
                                                  .arg(a.x())
                                                  .arg(a.y())
                                                  .arg(a.width())
                                                  .arg(a.height())
                                                  .arg(b.x())
                                                  .arg(b.y())
                                                  .arg(b.width())
                                                  .arg(b.height())));
      }
    }
  }

 private slots:
  void boxesHideNoPointAndPointsStayInside_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("walk");  // 0: white noise, 1: a random walk of y
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("deviations");
    QTest::addColumn<double>("carrier");  // 0: no spectrum; NaN: the spectrum without a carrier
    const double none = 0;
    const double spectrum = std::nan("");
    QTest::newRow("falling, the usual deviations") << "fractional" << 0 << 4000 << "usual" << none;
    QTest::newRow("falling, all, spectrum") << "fractional" << 0 << 4000 << "all" << spectrum;
    QTest::newRow("rising, all") << "fractional" << 1 << 4000 << "all" << none;
    QTest::newRow("rising, with MTIE, spectrum")
        << "fractional" << 1 << 4000 << "adev,oadev,mdev,hdev,mtie" << spectrum;
    QTest::newRow("flat: white phase noise as phase")
        << "phase" << 0 << 4000 << "adev,oadev,mdev" << none;
    QTest::newRow("phase, Sx") << "phase" << 0 << 4000 << "oadev,theo1" << spectrum;
    QTest::newRow("random walk, L(f) of 10 MHz")
        << "fractional" << 1 << 4000 << "oadev,theoh" << 1e7;
    QTest::newRow("tau under a decade")
        << "fractional" << 0 << 12 << "adev,oadev,mdev,tdev" << none;
  }
  void boxesHideNoPointAndPointsStayInside() {
    QFETCH(QString, form);
    QFETCH(int, walk);
    QFETCH(int, count);
    QFETCH(QString, deviations);
    QFETCH(double, carrier);
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0, 1e-9);
    std::ostringstream list;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
      sum += normal(random);
      list << (walk ? sum : normal(random)) << '\n';
    }
    std::istringstream in(list.str());
    const engine::LogResult read = engine::ReadLog(in);
    QVERIFY2(read.ok(), read.error.c_str());
    stability::AnalysisOptions options;
    options.tau0 = 1;
    options.input = form == QLatin1String("phase") ? stability::InputForm::Phase
                                                   : stability::InputForm::Fractional;
    options.kinds.clear();
    if (deviations == QLatin1String("all")) {
      options.kinds.assign(stability::AllKinds.begin(), stability::AllKinds.end());
    }
    for (const QString& key : deviations == QLatin1String("usual")
                                  ? QStringList{"adev", "oadev", "mdev", "hdev", "ohdev", "totdev",
                                                "tdev", "mtie", "tierms"}
                              : deviations == QLatin1String("all") ? QStringList{}
                                                                   : deviations.split(',')) {
      options.kinds.push_back(*stability::ParseKind(key.toStdString()));
    }
    options.psd = carrier != 0;
    if (carrier > 0) options.spectrum.carrier = carrier;
    const stability::AnalysisResult analysed = stability::Analyze(read.log, options);
    QVERIFY2(analysed.ok(), analysed.error.c_str());

    const QSize size = stability::PlotSize(analysed.analysis);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    std::vector<stability::PanelLayout> panels;
    stability::DrawPlot(painter, QRectF(QPointF(0, 0), size), read.log, analysed.analysis,
                        QStringLiteral("test"), &panels);
    painter.end();
    QVERIFY(!panels.empty());
    // The spectrum's panel last, when asked for, with its power laws.
    QCOMPARE(panels.back().spectrum, options.psd);
    if (options.psd) QVERIFY(!analysed.analysis.psd->noise.empty());
    for (const stability::PanelLayout& panel : panels) {
      CheckPanel(panel);
      if (QTest::currentTestFailed()) return;
      for (std::size_t i = 0; i < panel.namedTaus.size(); ++i) {
        // tau0 = 1 at octave spacing: the taus of the rows named are powers of two.
        const double power = std::log2(panel.namedTaus[i]);
        QVERIFY2(std::abs(power - std::round(power)) < 1e-9,
                 qPrintable(QString::number(panel.namedTaus[i])));
        if (i > 0) QVERIFY(panel.namedTaus[i] > panel.namedTaus[i - 1]);
      }
    }
  }

  // A log whose gate changed: runs at 1 ms and 10 ms in turn, and two
  // readings at 100 ms, too few to analyse. Each analysed gate's deviations
  // are traces of their own, a legend entry each naming the gate, in the
  // plot and in the report's figure alike; the 100 ms gate has none.
  void severalGatesEachATraceOfItsOwn_data() {
    QTest::addColumn<QString>("deviations");
    QTest::addColumn<bool>("figure");  // the report's sigma(tau) figure, else the whole plot
    QTest::addColumn<QStringList>("legends");  // of each panel, '|' between the entries
    QTest::newRow("the usual three, plot")
        << "adev,oadev,mdev" << false
        << QStringList{
               "ADEV, gate 1 ms|OADEV, gate 1 ms|MDEV, gate 1 ms|ADEV, gate 10 ms|"
               "OADEV, gate 10 ms|MDEV, gate 10 ms"};
    QTest::newRow("sigma and time panels, report figure")
        << "oadev,tdev,mtie" << true
        << QStringList{"OADEV, gate 1 ms|OADEV, gate 10 ms",
                       "TDEV, gate 1 ms|MTIE, gate 1 ms|TDEV, gate 10 ms|MTIE, gate 10 ms"};
  }
  void severalGatesEachATraceOfItsOwn() {
    QFETCH(QString, deviations);
    QFETCH(bool, figure);
    QFETCH(QStringList, legends);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> jitter(-2, 2);
    std::ostringstream text;
    text << "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status\n";
    int seq = 0;
    double t = 0;
    const auto run = [&](int readings, int code, double gate) {
      for (int i = 0; i < readings; ++i) {
        t += gate * 1.02;
        const long count = std::lround(1e6 * gate) + jitter(random);
        text << ++seq << ",2026-12-16T06:01:02.123456Z," << t << ',' << code << ',' << gate << ','
             << count << ',' << std::lround(static_cast<double>(count) / gate) << ','
             << std::lround(1 / gate) << ",ok\n";
      }
    };
    run(300, 176, 0.001);
    run(150, 177, 0.01);
    run(300, 176, 0.001);
    run(150, 177, 0.01);
    run(2, 178, 0.1);
    std::istringstream in(text.str());
    const engine::LogResult read = engine::ReadLog(in);
    QVERIFY2(read.ok(), read.error.c_str());
    stability::AnalysisOptions options;
    options.kinds.clear();
    for (const QString& key : deviations.split(',')) {
      options.kinds.push_back(*stability::ParseKind(key.toStdString()));
    }
    const stability::AnalysisResult analysed = stability::Analyze(read.log, options);
    QVERIFY2(analysed.ok(), analysed.error.c_str());
    QCOMPARE(analysed.analysis.gateSeconds, 0.001);
    const std::vector<stability::GateAnalysis> others =
        stability::OtherGates(read.log, analysed.analysis, options);
    QCOMPARE(others.size(), std::size_t{2});
    QVERIFY(!others.back().result.ok());  // 100 ms: two readings

    const QSize size = figure ? QSize(1200, 560) : stability::PlotSize(analysed.analysis);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    std::vector<stability::PanelLayout> panels;
    const QRectF area(QPointF(0, 0), size);
    if (figure) {
      stability::DrawFigure(painter, area, read.log, analysed.analysis,
                            stability::Figure::Stability, others, &panels);
    } else {
      stability::DrawPlot(painter, area, read.log, analysed.analysis, QStringLiteral("test"),
                          &panels, others);
    }
    painter.end();
    QCOMPARE(panels.size(), static_cast<std::size_t>(legends.size()));
    for (std::size_t i = 0; i < panels.size(); ++i) {
      CheckPanel(panels[i]);
      if (QTest::currentTestFailed()) return;
      const QStringList labels(panels[i].legendLabels.begin(), panels[i].legendLabels.end());
      QCOMPARE(labels.join('|'), legends[static_cast<qsizetype>(i)]);
      // Both gates drawn in the frame, each in its colour (1 ms blue, 10 ms red).
      for (const QColor colour : {QColor(0x1f, 0x5f, 0xb4), QColor(0xd6, 0x27, 0x28)}) {
        int inked = 0;
        const QRect frame = panels[i].frame.toAlignedRect();
        for (int y = frame.top(); y < frame.bottom(); ++y) {
          for (int x = frame.left(); x < frame.right(); ++x)
            inked += image.pixelColor(x, y) == colour;
        }
        QVERIFY2(inked > 50, qPrintable(colour.name()));
      }
    }
  }
};

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  PlotLayoutTest layout;
  PlotDrawnTest drawn;
  return QTest::qExec(&layout, argc, argv) | QTest::qExec(&drawn, argc, argv);
}
#include "tst_plot_layout.moc"
