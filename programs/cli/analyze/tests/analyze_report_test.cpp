// The report (HTML and PDF) and the comparison of several logs, through the
// command: what the files hold, that outside input cannot turn into markup,
// and pictures of both taken with the programs a user would open them with
// (headless Chromium, pdftoppm) where those are installed.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "analyze_fixture.h"
#include "cmdline/cmdline.h"

namespace {

using cli_test::AnalyzeCommand;
using cli_test::ExpectTexts;
using cli_test::GateLog;
using cli_test::Header;
using cli_test::Outcome;
using cli_test::Row;

// A 10 Hz log with ±`step` counts of jitter and one time-out.
std::string Log(int step) {
  std::string log = Header;
  for (int i = 1; i <= 400; ++i) {
    const std::string count = std::to_string(1000 + step * ((i * 7) % 5 - 2));
    const bool timeout = i == 150;
    log += Row(i, std::to_string(0.1 * i) + ",178,0.1," + (timeout ? "" : count) + "," +
                      (timeout ? "" : count + "0") + ",10," + (timeout ? "timeout" : "ok"));
  }
  return log;
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pixels other than white in the image, every third row and column.
int Inked(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) count += (image.pixel(x, y) & 0xffffff) != 0xffffff;
  }
  return count;
}

// Where the pictures go for a person to look at: the tests' output folder.
QString OutputFolder() {
  QString dir = QStringLiteral(TARVO_REPORT_OUTPUT);
  QDir().mkpath(dir);
  return dir;
}

TEST_F(AnalyzeCommand, ReportIsOneSelfContainedHtmlFileWithEverythingEscaped) {
  // A file name and an argument that would be markup if copied as they are.
  const QString input = Write(QStringLiteral("a<b>&'c\".csv"), Log(1));
  const QString html = Path(QStringLiteral("report.html"));
  const Outcome o = Run(
      {input, "--deviations", "oadev,mdev,mtie", "--nominal", "10000", "--psd", "--report", html});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.err.empty()) << o.err;
  const QByteArray page = Read(html);
  ASSERT_TRUE(page.startsWith("<!DOCTYPE html>"));
  for (const char* part :
       {"<h2>Summary</h2>", "mean:", "<h2>Trend, histogram and phase</h2>", "<th>OADEV</th>",
        "<th>MDEV</th>", "<th>MTIE</th>", "(lag-1 ACF)", "<h2>Power spectral density</h2>",
        "Welch&#39;s method", "<th>h<sub>\u03b1</sub> in S<sub>y</sub>(f)",
        "<td class=\"noise\">WPM</td>", "<h2>Gaps and outliers</h2>", "1 time-outs, 0 gap rows",
        "<h2>Method and references</h2>", "Greenhall", "68 % intervals: chi-squared",
        "--nominal 10000"}) {
    EXPECT_TRUE(page.contains(part)) << part;
  }
  EXPECT_EQ(page.count("<svg"), 3);  // the figures, inline: trend, sigma(tau), spectrum
  // Without --psd the report says how to get the spectrum, and has no panel for it.
  const QString plain = Path(QStringLiteral("plain.html"));
  ASSERT_EQ(Run({input, "--report", plain}).status, 0);
  const QByteArray without = Read(plain);
  EXPECT_TRUE(without.contains("Not computed: <code>--psd</code> adds it."));
  EXPECT_EQ(without.count("<svg"), 2);
  EXPECT_TRUE(page.contains((QStringLiteral("tarvo-freq ") + cmdline::Version()).toUtf8()));
  // Nothing to fetch: no script, style sheet, font, image or frame from elsewhere.
  for (const char* fetch : {"<script", "<link", "<img", "<iframe", "@import", "url(",
                            "src=", "href=\"http", "@font-face"}) {
    EXPECT_FALSE(page.contains(fetch)) << fetch;
  }
  // The name and the command line escaped wherever they are shown.
  EXPECT_FALSE(page.contains("a<b>"));
  EXPECT_TRUE(page.contains("Frequency stability of a&lt;b&gt;&amp;&#39;c&quot;.csv</h1>"));
  EXPECT_TRUE(page.contains("/a&lt;b&gt;&amp;&#39;\\&#39;&#39;c&quot;.csv&#39; --deviations"));

  // A look at it in a browser, where one is installed.
  const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
  if (chromium.isEmpty()) {
    std::cout << "chromium is not installed: no picture of the report\n";
    return;
  }
  const QTemporaryDir profile;  // a new, empty profile each time
  const QString shot = OutputFolder() + QStringLiteral("/report-html.png");
  QFile::remove(shot);
  QStringList args = {QStringLiteral("--headless"),
                      QStringLiteral("--disable-gpu"),
                      QStringLiteral("--disable-quic"),
                      QStringLiteral("--no-first-run"),
                      QStringLiteral("--disable-background-networking"),
                      QStringLiteral("--disable-component-update"),
                      QStringLiteral("--disable-sync"),
                      QStringLiteral("--user-data-dir=") + profile.path(),
                      QStringLiteral("--window-size=1280,2400"),
                      QStringLiteral("--screenshot=") + shot};
  if (::geteuid() == 0) args << QStringLiteral("--no-sandbox");  // Chromium refuses root otherwise
  args << QStringLiteral("file://") + html;
  QProcess browser;
  browser.start(chromium, args);
  ASSERT_TRUE(browser.waitForFinished(120000)) << "chromium did not finish";
  const QImage image(shot);
  ASSERT_FALSE(image.isNull()) << browser.readAllStandardError().toStdString();
  EXPECT_EQ(image.size(), QSize(1280, 2400));
  // The figures drawn: ink in the band where the trend and sigma(tau) are.
  EXPECT_GT(Inked(image.copy(0, 400, 1280, 1200)), 5000);
  std::cout << "report as Chromium shows it: " << shot.toStdString() << "\n";
}

// What was analysed, said as it was: the whole record with its gaps (the
// first few listed with lines and times), or the run asked for.
TEST_F(AnalyzeCommand, ReportSaysWhatWasAnalysedAndListsTheGaps) {
  std::string log = Header;
  for (int i = 1; i <= 400; ++i) {
    const std::string count = std::to_string(1000 + (i * 7) % 5);
    const bool timeout = i % 50 == 0 && i < 400;  // 7 time-outs
    log += Row(i, std::to_string(0.1 * i) + ",178,0.1," + (timeout ? "" : count) + "," +
                      (timeout ? "" : count + "0") + ",10," + (timeout ? "timeout" : "ok"));
  }
  const QString input = Write(QStringLiteral("gaps.csv"), log);
  struct Case {
    QStringList args;
    std::vector<QByteArray> present;
    std::vector<QByteArray> absent;
  };
  const std::vector<Case> cases = {
      {{},
       {"400 rows, 393 ok readings in 8 runs; whole record at gate 0.1 s analysed: 393 readings "
        "in 8 of the runs (lines 2\u2013401), 7 gaps, 0.7 s without readings (7 readings "
        "missing)",
        "<li>gap 1: after line 50 (timeout) to line 52, elapsed 4.9 s to 5.1 s (0.2 s apart)</li>",
        "<li>gap 5: after line 250 (timeout) to line 252", "<li>and 2 more gaps</li>"},
       {"run 1 analysed", "gap 6:"}},
      {{"--run", "2"},
       {"run 2 analysed (lines 52\u2013100, 49 readings)"},
       {"whole record", "gap 1:"}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const QString html = Path(QStringLiteral("gaps%1.html").arg(c));
    const Outcome o = Run(QStringList{input, "--report", html} + cases[c].args);
    ASSERT_EQ(o.status, 0) << o.err;
    const QByteArray page = Read(html);
    ExpectTexts(page, cases[c].present, cases[c].absent, c);
  }
}

// A log whose gate changed: the summary names every gate, the sigma(tau)
// figure draws each (a legend entry a trace) and each gate has a table of
// its own, in order of gate; a gate too short to analyse says why.
TEST_F(AnalyzeCommand, ReportOfSeveralGatesHasATableAndTracesForEach) {
  struct Case {
    std::string log;
    std::vector<QByteArray> present;
    std::vector<QByteArray> absent;
    int tables;  // of ADEV
  };
  const QByteArray twoGates =
      "The log has 2 gates: 0.001 s: 400 readings in 2 runs, 1 gap (the most readings); 0.01 s: "
      "200 readings in 2 runs, 1 gap. The summary, the histogram, the phase and the gaps are of "
      "the record at gate 0.001 s";
  const QByteArray oneTooShort =
      "The log has 2 gates: 0.001 s: not analysed: the record at gate 0.001 s has only 2 "
      "readings; at least 3 are needed; 0.01 s: 40 readings in 1 run, 0 gaps (the most readings)";
  const std::vector<Case> cases = {
      {GateLog().Jittered().Add(200, true).Add(100, false).Add(200, true).Add(100, false).Text(),
       {twoGates, "gates 0.001, 0.01 s", "1 gap (", "<h3>Gate 0.001 s (the most readings)</h3>",
        "<h3>Gate 0.01 s</h3>", ">ADEV, gate 1 ms<", ">MDEV, gate 10 ms<"},
       {"no gaps", "not analysed"},
       2},
      {GateLog().Jittered().Add(40, false).Add(2, true).Text(),
       {oneTooShort, "<h3>Gate 0.001 s</h3>", "<h3>Gate 0.01 s (the most readings)</h3>", ">ADEV<"},
       {"gate 1 ms", "gate 10 ms"},
       1},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const QString input = Write(QStringLiteral("gates%1.csv").arg(c), cases[c].log);
    const QString html = Path(QStringLiteral("gates%1.html").arg(c));
    const Outcome o = Run({input, "--deviations", "adev,mdev", "--report", html});
    ASSERT_EQ(o.status, 0) << o.err;
    const QByteArray page = Read(html);
    ExpectTexts(page, cases[c].present, cases[c].absent, c);
    EXPECT_EQ(page.count("<th>ADEV</th>"), cases[c].tables) << c;
    // The gates' tables in order of gate, the 1 ms gate's first.
    EXPECT_LT(page.indexOf("<h3>Gate 0.001 s"), page.indexOf("<h3>Gate 0.01 s")) << c;
  }
}

TEST_F(AnalyzeCommand, ReportAsPdf) {
  const QString input = Write(QStringLiteral("pdf.csv"), Log(1));
  const QString pdf = Path(QStringLiteral("report.PDF"));
  const Outcome o = Run({input, "--deviations", "all", "--psd", "--report", pdf});
  ASSERT_EQ(o.status, 0) << o.err;
  const QByteArray file = Read(pdf);
  ASSERT_TRUE(file.startsWith("%PDF-"));
  EXPECT_GE(file.count("/Type /Page\n") + file.count("/Type /Page\r") + file.count("/Type /Page "),
            2);

  const Outcome unwritable = Run({input, "--report", Path(QStringLiteral("no/such/dir/r.pdf"))});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err.rfind("tarvo-freq analyze: cannot write ", 0), 0u) << unwritable.err;

  const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (pdftoppm.isEmpty()) {
    std::cout << "pdftoppm is not installed: no picture of the PDF\n";
    return;
  }
  const QString prefix = OutputFolder() + QStringLiteral("/report-pdf");
  QProcess convert;
  convert.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                           QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                           QStringLiteral("1"), pdf, prefix});
  ASSERT_TRUE(convert.waitForFinished(60000));
  ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
  const QImage page(prefix + QStringLiteral("-1.png"));
  ASSERT_FALSE(page.isNull());
  EXPECT_LT(page.width(), page.height());  // A4 upright
  EXPECT_GT(Inked(page), 2000);
  std::cout << "the PDF's first page: " << (prefix + QStringLiteral("-1.png")).toStdString()
            << "\n";
}

// Two logs, one colour and legend entry each; the output of each under its name.
TEST_F(AnalyzeCommand, CompareOverlaysSeveralLogs) {
  const QString quiet = Write(QStringLiteral("quiet.csv"), Log(1));
  const QString noisy = Write(QStringLiteral("noisy.csv"), Log(4));
  const QString svg = Path(QStringLiteral("compare.svg"));
  const Outcome o = Run({"--compare", quiet, noisy, "--plot", svg});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string quietHead = "==> " + quiet.toStdString() + " <==\n";
  const std::string noisyHead = "\n==> " + noisy.toStdString() + " <==\n";
  ASSERT_EQ(o.out.rfind(quietHead, 0), 0u) << o.out;
  ASSERT_NE(o.out.find(noisyHead), std::string::npos) << o.out;
  // Each the same as analysed alone.
  EXPECT_EQ(o.out.substr(quietHead.size(), o.out.find(noisyHead) - quietHead.size()),
            Run({quiet}).out);
  EXPECT_EQ(o.out.substr(o.out.find(noisyHead) + noisyHead.size()), Run({noisy}).out);
  const QByteArray plot = Read(svg);
  EXPECT_TRUE(plot.contains("Frequency stability compared"));
  EXPECT_TRUE(plot.contains(">quiet.csv<"));
  EXPECT_TRUE(plot.contains(">noisy.csv<"));
  EXPECT_TRUE(plot.contains(">overlapping ADEV<"));  // the deviations by marker
  EXPECT_TRUE(plot.contains("stroke=\"#1f5fb4\""));  // a colour per log
  EXPECT_TRUE(plot.contains("stroke=\"#d62728\""));
  const QString png = OutputFolder() + QStringLiteral("/compare.png");
  EXPECT_EQ(Run({"--compare", quiet, noisy, "--plot", png}).status, 0);

  const Outcome bad = Run({"--compare", quiet, Path(QStringLiteral("none.csv"))});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("tarvo-freq analyze: cannot open ", 0), 0u) << bad.err;
}

}  // namespace
