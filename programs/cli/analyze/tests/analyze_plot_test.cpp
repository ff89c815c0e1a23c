// The analyze command's plot files: PNG and SVG, the panels and axes of the
// deviations, and what the plot says about the values and what was measured.
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "analyze_fixture.h"

namespace {

using cli_test::AnalyzeCommand;
using cli_test::ExpectTexts;
using cli_test::GateLog;
using cli_test::Header;
using cli_test::Outcome;
using cli_test::Row;

TEST_F(AnalyzeCommand, PlotsAsPngAndSvg) {
  std::string log = Header;
  for (int i = 1; i <= 300; ++i) {
    const bool gap = i == 120;
    const std::string count = std::to_string(1000 + (i * 7) % 5);
    log += Row(i, std::to_string(0.5 * i) + ",178,0.1," + (gap ? "" : count) + "," +
                      (gap ? "" : count + "0") + ",10," + (gap ? "gap" : "ok"));
  }
  const QString input = Write(QStringLiteral("plot.csv"), log);

  const Outcome png = Run({input, "--plot", Path("trend.png")});
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_TRUE(png.err.empty()) << png.err;
  const QImage image(Path("trend.png"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1200, 900));
  // Ink in both panels: the trend (upper third) and the deviations (lower half).
  const auto inked = [&](int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; y += 3) {
      for (int x = 200; x < 1150; x += 3) count += image.pixel(x, y) != qRgb(255, 255, 255);
    }
    return count;
  };
  EXPECT_GT(inked(100, 300), 500);
  EXPECT_GT(inked(450, 850), 500);

  const Outcome svg = Run({input, "--plot", Path("trend.SVG")});
  ASSERT_EQ(svg.status, 0) << svg.err;
  QFile file(Path("trend.SVG"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray content = file.readAll();
  EXPECT_TRUE(content.contains("<svg"));
  EXPECT_TRUE(content.contains("viewBox=\"0 0 1200 900\""));
  EXPECT_TRUE(content.contains("modified ADEV"));
  // 20 x 15 cm; decades as powers of ten, slope guides, the noise per tau,
  // and the dead-time warning (readings 5 gate times apart).
  EXPECT_TRUE(content.contains("width=\"203.2mm\" height=\"152.4mm\""));
  EXPECT_TRUE(content.contains(QStringLiteral("10\u207b\u2074").toUtf8()));
  EXPECT_FALSE(content.contains(">1e-"));
  EXPECT_TRUE(content.contains(QStringLiteral("\u03c4\u207b\u00bd").toUtf8()));
  EXPECT_TRUE(content.contains(">WPM<") || content.contains(">WFM<"));
  EXPECT_TRUE(content.contains("warning: dead-time ratio 5: the deviations are biased"));
  EXPECT_TRUE(content.contains("elapsed time (s)"));

  // 100 minutes at 10 MHz: the time axis in minutes, the trend about the mean.
  std::string hours = Header;
  for (int i = 1; i <= 2000; ++i) {
    const std::string hz = std::to_string(10000000 + (i * 7) % 5);
    hours += Row(i, std::to_string(3 * i) + ",180,1," + hz + "," + hz + ",1,ok");
  }
  const Outcome longRun =
      Run({Write(QStringLiteral("hours.csv"), hours), "--plot", Path("hours.svg")});
  ASSERT_EQ(longRun.status, 0) << longRun.err;
  QFile longFile(Path("hours.svg"));
  ASSERT_TRUE(longFile.open(QIODevice::ReadOnly));
  const QByteArray longContent = longFile.readAll();
  EXPECT_TRUE(longContent.contains("elapsed time (min)"));
  EXPECT_TRUE(longContent.contains(QStringLiteral("f \u2212 10000002 Hz (mean)").toUtf8()));

  const Outcome unwritable = Run({input, "--plot", Path("no/such/folder/trend.png")});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err.rfind("tarvo-freq analyze: cannot write ", 0), 0u) << unwritable.err;
  EXPECT_EQ(unwritable.err.find('\n'), unwritable.err.size() - 1) << unwritable.err;
  EXPECT_FALSE(unwritable.out.empty());  // the figures were printed before the plot failed
}

// TDEV, MTIE and TIE rms are times, not sigma_y: they get a panel and an axis
// of their own, under sigma_y(tau) or alone.
TEST_F(AnalyzeCommand, PlotsTimeDeviationsOnAnAxisOfTheirOwn) {
  std::string log = Header;
  for (int i = 1; i <= 300; ++i) {
    const std::string count = std::to_string(1000 + (i * 7) % 5);
    log += Row(i, std::to_string(0.1 * i) + ",178,0.1," + count + "," + count + "0,10,ok");
  }
  const QString input = Write(QStringLiteral("times.csv"), log);
  const auto svgOf = [&](const char* deviations, const char* name) {
    const Outcome run = Run({input, "--deviations", deviations, "--plot", Path(name)});
    EXPECT_EQ(run.status, 0) << run.err;
    QFile file(Path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  // The slope guides belong to sigma_y(tau) alone.
  const QByteArray slopes = QStringLiteral("\u03c4\u207b\u00bd").toUtf8();
  const QByteArray both = svgOf("oadev,tdev,mtie", "both.svg");
  EXPECT_TRUE(both.contains(slopes));
  EXPECT_TRUE(both.contains("overlapping ADEV"));
  // The value title fits along the panel's height: the long form where the
  // time panel is tall, the deviations' names or "time (s)" where it is short.
  EXPECT_FALSE(both.contains("time deviations (s)"));
  EXPECT_TRUE(both.contains("TDEV, MTIE (s)"));
  EXPECT_TRUE(both.contains("time (TDEV)"));
  EXPECT_TRUE(both.contains("MTIE (maximum)"));

  const QByteArray alone = svgOf("tdev,tierms", "alone.svg");
  EXPECT_TRUE(alone.contains("time deviations (s)"));
  EXPECT_TRUE(alone.contains("TIE rms"));
  EXPECT_FALSE(alone.contains(slopes));
  EXPECT_FALSE(alone.contains("no deviation above zero to plot"));
  const QByteArray all = svgOf("adev,oadev,mdev,hdev,ohdev,totdev,tdev,mtie,tierms", "all.svg");
  EXPECT_TRUE(all.contains(">time (s)"));
}

// The plot names what its values are for every input form, says what was
// measured (times, gate, N, the readings missing), shows the phase of
// frequency input and the drift line when a drift was removed.
TEST_F(AnalyzeCommand, PlotSaysWhatTheValuesAreAndWhatWasMeasured) {
  std::string log = Header;
  for (int i = 1; i <= 300; ++i) {
    const std::string count = std::to_string(1000 + (i * 7) % 5);
    const bool timeout = i == 200;
    log += Row(i, std::to_string(0.1 * i) + ",178,0.1," + (timeout ? "" : count) + "," +
                      (timeout ? "" : count + "0") + ",10," + (timeout ? "timeout" : "ok"));
  }
  std::string fractional;
  std::string phase;
  for (int i = 0; i < 300; ++i) {
    fractional += std::to_string(1e-9 * ((i * 7) % 5)) + "\n";
    phase += std::to_string(1e-9 * i + 1e-10 * ((i * 7) % 5)) + "\n";
  }
  const QString logFile = Write(QStringLiteral("timeout.csv"), log);
  const QString fractionalFile = Write(QStringLiteral("y.txt"), fractional);
  const QString phaseFile = Write(QStringLiteral("x.txt"), phase);
  const auto u8 = [](const char16_t* s) { return QString::fromUtf16(s).toUtf8(); };
  struct Case {
    QStringList args;
    std::vector<QByteArray> present;
    std::vector<QByteArray> absent;
  };
  const std::vector<Case> cases = {
      {{logFile},
       {"frequency input, whole record, 2 runs", " Hz, ",
        u8(u"2026-12-16 06:01:02 \u2013 06:01:02 UTC"), "serial not in log", "gate 0.1 s",
        "N = 299", "1 gap (1 reading missing; after 1 timeout)", "phase x (", "histogram",
        "of the analysed record: "},
       {"fitted", "2.0000000e"}},
      {{fractionalFile, "--input", "fractional", "--tau0", "1"},
       {"fractional input", "fractional frequency y (", u8(u"\u00d710\u207b\u2079"), "N = 300",
        "no gaps", "phase x ("},
       {"Hz", "serial"}},
      {{phaseFile, "--input", "phase", "--tau0", "1"},
       {"phase input", " s, ", "phase x ("},
       {"Hz", "of the analysed run"}},
      {{logFile, "--remove-drift", "linear"},
       {"fitted linear drift (removed) dashed", "residual phase", "after the drift fit"},
       {}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const QString svg = Path(QStringLiteral("case%1.svg").arg(c));
    const Outcome o = Run(cases[c].args + QStringList{"--plot", svg});
    ASSERT_EQ(o.status, 0) << o.err;
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    ExpectTexts(content, cases[c].present, cases[c].absent, c);
  }
}

// A log whose gate changed: every gate's deviations on the plot, a legend
// entry a trace naming its gate; the gaps the plot names are those the
// text's summary counts (a gate change splits the record at each gate).
TEST_F(AnalyzeCommand, PlotOfSeveralGatesDrawsEachAndCountsGapsAsTheText) {
  // 1 ms: 450 readings in 3 runs; 10 ms: 200 readings in 2 runs.
  const QString input = Write(QStringLiteral("auto.csv"), GateLog()
                                                              .Jittered()
                                                              .Add(200, true)
                                                              .Add(100, false)
                                                              .Add(200, true)
                                                              .Add(100, false)
                                                              .Add(50, true)
                                                              .Text());
  struct Case {
    QStringList args;
    std::vector<QByteArray> present;
    std::vector<QByteArray> absent;
  };
  const std::vector<Case> cases = {
      {{},
       {"gates 0.001, 0.01 s", "at 0.001 s: dead-time ratio", "N = 450",
        "gate 1 ms blue, gate 10 ms red", "histogram, gate 1 ms",
        "of the analysed record at gate 1 ms", "stroke=\"#1f5fb4\"", "stroke=\"#d62728\""},
       {"no gaps", "overlapping ADEV"}},
      {{"--gate", "0.01"},
       {"gate 0.01 s", "N = 200", ">overlapping ADEV<", "analysed runs in blue, others in grey"},
       {"gate 1 ms", "gate 10 ms", "no gaps", "gates "}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const QString svg = Path(QStringLiteral("gates%1.svg").arg(c));
    const Outcome o = Run(QStringList{input, "--plot", svg} + cases[c].args);
    ASSERT_EQ(o.status, 0) << o.err;
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    ExpectTexts(content, cases[c].present, cases[c].absent, c);
    // The text's "gaps: N (M readings missing, ..." of the gate shown, and
    // what ended the stretch before each: a gate change.
    const std::size_t at = o.out.find("\ngaps:");
    ASSERT_NE(at, std::string::npos) << o.out;
    std::istringstream line(o.out.substr(at + 7));
    std::size_t gaps = 0;
    std::string missing;
    line >> gaps >> missing;
    ASSERT_GT(gaps, 0u) << o.out;
    const std::string said = std::to_string(gaps) + (gaps == 1 ? " gap " : " gaps ") + missing +
                             " readings missing; after " + std::to_string(gaps) +
                             (gaps == 1 ? " gate change)" : " gate changes)");
    EXPECT_TRUE(content.contains(QByteArray::fromStdString(said))) << c << ": " << said;
  }
  // One legend entry a trace: each deviation of each gate once.
  QFile both(Path(QStringLiteral("gates0.svg")));
  ASSERT_TRUE(both.open(QIODevice::ReadOnly));
  const QByteArray content = both.readAll();
  for (const char* kind : {"ADEV", "OADEV", "MDEV"}) {
    for (const char* gate : {"1 ms", "10 ms"}) {
      const QByteArray entry = QByteArray(">") + kind + ", gate " + gate + "<";
      EXPECT_EQ(content.count(entry), 1) << entry.toStdString();
    }
  }
}

}  // namespace
