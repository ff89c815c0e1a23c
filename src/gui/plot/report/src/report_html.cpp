#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "report_html.h"
#include "stability/noise.h"
#include "stability/plot.h"
#include "stability/report_file.h"
#include "stability/spectrum.h"

namespace stability {

namespace {

using detail::Escaped;
using detail::FigureName;
using detail::FigureSize;

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// Page style: system fonts only (nothing fetched), printable on A4.
const char* const Style =
    "body{font-family:sans-serif;max-width:1200px;margin:1.5em auto;padding:0 1em;color:#202020}"
    "h1{font-size:1.5em}h2{font-size:1.2em;border-bottom:1px solid #ccc;margin-top:1.6em}"
    "h3{font-size:1em;margin:1.2em 0 .2em}"
    "pre{background:#f6f6f6;padding:.6em;overflow-x:auto;font-size:.85em}"
    "table{border-collapse:collapse;font-size:.85em}"
    "td,th{border:1px solid #ccc;padding:.15em .45em;text-align:right}"
    "th{background:#eee}td.noise{text-align:left}.few{color:#999}"
    "svg{max-width:100%;height:auto}.meta{color:#555}";
// The same for QTextDocument's subset on an A4 page (the PDF).
const char* const PrintStyle =
    "body{font-family:sans-serif;color:#202020}h1{font-size:16pt}h2{font-size:12pt}h3{font-size:"
    "9pt}"
    "pre{font-size:6pt;white-space:pre-wrap}table{font-size:6pt}td,th{font-size:6pt;white-space:"
    "nowrap}"
    "td.noise{white-space:normal}th{background-color:#eeeeee}.few{color:#999999}"
    ".meta{color:#555555}";

QString FigureHtml(const engine::Log& log, const Analysis& a, Figure figure, bool inlineFigures,
                   std::span<const GateAnalysis> others = {}) {
  const QSize size = FigureSize(figure);
  if (!inlineFigures) {
    return QStringLiteral("<p><img src=\"figure:%1\" width=\"640\"></p>")
        .arg(QLatin1String(FigureName(figure)));
  }
  return QStringLiteral("<figure>") + QString::fromUtf8(FigureSvg(log, a, figure, size, others)) +
         QStringLiteral("</figure>");
}

// One row per tau: the sigma, terms and 68 % interval of `kinds`, the noise.
QString Table(const Analysis& a, std::span<const Kind> kinds) {
  QString html = QStringLiteral(
      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr><th>\u03c4 "
      "(s)</th><th>m</th>");
  for (const Kind kind : kinds) {
    html += QStringLiteral("<th>%1</th><th>n</th><th>68 % low</th><th>high</th>")
                .arg(QLatin1String(KindName(kind)));
  }
  html += QStringLiteral("<th>noise</th></tr></thead>\n");
  for (const TauRow& row : a.table) {
    if (std::none_of(kinds.begin(), kinds.end(),
                     [&](Kind k) { return row.points[KindIndex(k)].shown; })) {
      continue;
    }
    html +=
        QStringLiteral("<tr><td>%1</td><td>%2</td>").arg(Text(Scientific(row.tau, 4))).arg(row.m);
    for (const Kind kind : kinds) {
      const Point& pt = row.points[KindIndex(kind)];
      if (!pt.shown) {
        html += QStringLiteral("<td class=\"few\">\u2013</td><td></td><td></td><td></td>");
        continue;
      }
      const bool bars = pt.interval.low > 0 && std::isfinite(pt.interval.high);
      html += QStringLiteral("<td>%1</td><td>%2</td><td>%3</td><td>%4</td>")
                  .arg(Text(Scientific(pt.deviation.sigma, 4)))
                  .arg(pt.deviation.terms)
                  .arg(bars ? Text(Scientific(pt.interval.low, 4)) : QString())
                  .arg(bars ? Text(Scientific(pt.interval.high, 4)) : QString());
    }
    html += QStringLiteral("<td class=\"noise\">%1 (%2)</td></tr>\n")
                .arg(QLatin1String(NoiseName(row.noise.alpha)),
                     QLatin1String(NoiseMethodName(row.noise.method)));
  }
  return html + QStringLiteral("</table>\n");
}

// The table three deviations at a time: as wide as a printed page holds.
QString Tables(const Analysis& a) {
  QString html;
  const std::span<const Kind> kinds(a.kinds);
  for (std::size_t i = 0; i < kinds.size(); i += 3) {
    html += QStringLiteral("<p></p>") +
            Table(a, kinds.subspan(i, std::min<std::size_t>(3, kinds.size() - i)));
  }
  return html;
}

// Each gate of a log with several, in order of gate: its analysis, or why
// it has none.
struct Gate {
  double seconds = 0;
  const Analysis* analysis = nullptr;
  QString error;
};
std::vector<Gate> Gates(const Analysis& a, std::span<const GateAnalysis> others) {
  std::vector<Gate> gates{{a.gateSeconds, &a, {}}};
  for (const GateAnalysis& other : others) {
    gates.push_back({other.gate, other.result.ok() ? &other.result.analysis : nullptr,
                     Text(other.result.error)});
  }
  std::sort(gates.begin(), gates.end(),
            [](const Gate& x, const Gate& y) { return x.seconds < y.seconds; });
  return gates;
}

// "1517 readings in 494 runs, 493 gaps" (the record at the gate), or why
// there is no analysis.
QString GateText(const Gate& gate) {
  if (gate.analysis == nullptr) return QStringLiteral("not analysed: ") + gate.error;
  const Analysis& g = *gate.analysis;
  const std::size_t gaps = g.records.empty() ? 0 : g.records.size() - 1;
  return QStringLiteral("%1 readings in %2 %3, %4 %5")
      .arg(g.recordReadings)
      .arg(g.records.size())
      .arg(g.records.size() == 1 ? QStringLiteral("run") : QStringLiteral("runs"))
      .arg(gaps)
      .arg(gaps == 1 ? QStringLiteral("gap") : QStringLiteral("gaps"));
}

// Which gates the log has, and which of them the summary and the trend are of.
QString GatesSummary(const Analysis& a, std::span<const GateAnalysis> others) {
  QStringList items;
  for (const Gate& gate : Gates(a, others)) {
    items << QStringLiteral("%1 s: ").arg(Text(Number(gate.seconds, 6))) + Escaped(GateText(gate)) +
                 (gate.analysis == &a ? QStringLiteral(" (the most readings)") : QString());
  }
  return QStringLiteral(
             "<p>The log has %1 gates: %2. The summary, the histogram, the phase%3 and the gaps "
             "are of the record at gate %4 s; \u03c3(\u03c4) is drawn and tabled for each gate "
             "(<code>--gate G</code> reports one alone).</p>\n")
      .arg(items.size())
      .arg(items.join(QStringLiteral("; ")), a.psd ? QStringLiteral(", the spectrum") : QString(),
           Text(Number(a.gateSeconds, 6)));
}

// The tables of every gate, in order of gate, each under its own heading.
QString GateTables(const Analysis& a, std::span<const GateAnalysis> others) {
  if (others.empty()) return Tables(a);
  QString html;
  for (const Gate& gate : Gates(a, others)) {
    html += QStringLiteral("<h3>Gate %1 s%2</h3>\n<p class=\"meta\">%3</p>\n")
                .arg(Text(Number(gate.seconds, 6)),
                     gate.analysis == &a ? QStringLiteral(" (the most readings)") : QString(),
                     Escaped(GateText(gate)));
    if (gate.analysis != nullptr) html += Tables(*gate.analysis);
  }
  return html;
}

// The spectrum: how it was taken, the power laws read off it with their
// h_alpha, and its panel.
QString Spectrum(const engine::Log& log, const Analysis& a, bool inlineFigures) {
  QString html = QStringLiteral("<h2>Power spectral density</h2>\n");
  if (!a.psd) {
    return html + QStringLiteral("<p>Not computed: <code>--psd</code> adds it.</p>\n");
  }
  const PowerSpectrum& s = *a.psd;
  html += QStringLiteral("<p>%1</p>\n").arg(Escaped(Text(SpectrumMethod(s))));
  html += QStringLiteral(
      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr><th>from (Hz)</th>"
      "<th>to (Hz)</th><th>noise</th><th>\u03b1</th><th>fitted slope</th><th>h<sub>\u03b1</sub> "
      "in S<sub>y</sub>(f) = h<sub>\u03b1</sub> "
      "f<sup>\u03b1</sup></th><th>bins</th></tr></thead>\n");
  for (const PowerLawRange& law : s.noise) {
    html += QStringLiteral(
                "<tr><td>%1</td><td>%2</td><td class=\"noise\">%3</td><td>%4</td><td>%5</td>"
                "<td>%6</td><td>%7</td></tr>\n")
                .arg(Text(Scientific(law.low, 4)), Text(Scientific(law.high, 4)),
                     QLatin1String(NoiseName(law.alpha)))
                .arg(law.alpha)
                .arg(Text(Number(law.slope, 3)), Text(Scientific(law.h, 4)))
                .arg(law.bins);
  }
  html += QStringLiteral("</table>\n");
  if (s.noise.empty()) html += QStringLiteral("<p>No power law read off the spectrum.</p>\n");
  return html + FigureHtml(log, a, Figure::Spectrum, inlineFigures);
}

// What was analysed: the whole record at its gate with its gaps (the first
// few listed with their lines and times), or the one run asked for.
QString Analysed(const engine::Log& log, const Analysis& a) {
  QString html = QStringLiteral("<li>%1 rows, %2 ok readings in %3 runs; ")
                     .arg(a.rows)
                     .arg(a.readings)
                     .arg(a.runCount);
  if (!a.wholeRecord || a.records.empty()) {
    return html + QStringLiteral("run %1 analysed (lines %2\u2013%3, %4 readings)</li>")
                      .arg(a.runIndex + 1)
                      .arg(a.run.firstLine)
                      .arg(a.run.lastLine)
                      .arg(a.run.size());
  }
  const std::size_t gaps = a.records.size() - 1;
  html += QStringLiteral(
              "whole record at gate %1 s analysed: %2 readings in %3 of the runs (lines "
              "%4\u2013%5), %6 %7")
              .arg(Text(Number(a.gateSeconds, 6)))
              .arg(a.recordReadings)
              .arg(a.records.size())
              .arg(a.records.front().firstLine)
              .arg(a.records.back().lastLine)
              .arg(gaps)
              .arg(gaps == 1 ? QStringLiteral("gap") : QStringLiteral("gaps"));
  if (gaps > 0) {
    html += QStringLiteral(", %1 s without readings (%2 readings missing)")
                .arg(Text(Number(a.gapSeconds, 6)))
                .arg(a.missingReadings);
    if (a.unknownGaps > 0) {
      html +=
          QStringLiteral(", %1 of unknown length where the times start again").arg(a.unknownGaps);
    }
    html += QStringLiteral("; the deviations leave out every term that spans a gap");
  }
  html += QStringLiteral("</li>");
  constexpr std::size_t Listed = 5;
  const bool timed = log.elapsed.size() == log.frequency.size();
  for (std::size_t k = 0; k < gaps && k < Listed; ++k) {
    const engine::Run& before = a.records[k];
    const engine::Run& after = a.records[k + 1];
    html += QStringLiteral("<li>gap %1: after line %2 (%3) to line %4")
                .arg(k + 1)
                .arg(before.lastLine)
                .arg(QLatin1String(engine::RunEndName(before.endedBy)))
                .arg(after.firstLine);
    if (timed && before.end > before.begin) {
      const double from = log.elapsed[before.end - 1];
      const double to = log.elapsed[after.begin];
      html +=
          QStringLiteral(", elapsed %1 s to %2 s").arg(Text(Number(from, 9)), Text(Number(to, 9)));
      if (to > from) html += QStringLiteral(" (%1 s apart)").arg(Text(Number(to - from, 6)));
    }
    html += QStringLiteral("</li>");
  }
  if (gaps > Listed) html += QStringLiteral("<li>and %1 more gaps</li>").arg(gaps - Listed);
  return html;
}

QString GapsAndOutliers(const engine::Log& log, const Analysis& a) {
  QString html = QStringLiteral("<ul>") + Analysed(log, a);
  html += QStringLiteral(
              "<li>missing readings: %1 time-outs, %2 gap rows, %3 overflows; %4 gate changes, %5 "
              "restarts, %6 rows skipped</li>")
              .arg(a.timeouts)
              .arg(a.gaps)
              .arg(a.overflows)
              .arg(a.gateChanges)
              .arg(a.restarts)
              .arg(a.skipped);
  if (!a.outliers.checked) {
    html += QStringLiteral(
        "<li>outliers: not looked for (phase input or readings held in memory)</li>");
  } else {
    html += QStringLiteral(
                "<li>outliers: %1 (more than 5 \u00d7 %2 from the median of the 11 readings "
                "around)%3</li>")
                .arg(a.outliers.indices.size())
                .arg(Text(Number(a.outliers.robustSd, 6)))
                .arg(a.outliers.removed ? QStringLiteral(", left out of the analysis")
                                        : QStringLiteral(", kept in the analysis"));
    for (const Outliers::Note& n : a.outliers.first) {
      html += QStringLiteral("<li>line %1, elapsed %2 s: %3</li>")
                  .arg(n.line)
                  .arg(Text(Number(n.elapsed, 9)))
                  .arg(Text(Number(n.value, 12)));
    }
  }
  return html + QStringLiteral("</ul>\n");
}

const char* const Method =
    "<p>The values are turned into fractional frequency y = (f \u2212 f<sub>nominal</sub>) / "
    "f<sub>nominal</sub> (frequency input), taken as y (fractional input) or differenced over "
    "\u03c4<sub>0</sub> (phase input), and into phase x by summing y\u00b7\u03c4<sub>0</sub>. "
    "The deviations are those of NIST Special Publication 1065 (W. J. Riley, <i>Handbook of "
    "Frequency Stability Analysis</i>, 2008): the Allan deviation and its overlapping form, the "
    "modified Allan deviation, the Hadamard deviations, the total deviation, the time deviation "
    "TDEV, and the time-interval error MTIE and TIE rms (ITU-T G.810). The 68 % intervals are "
    "chi-squared with the equivalent degrees of freedom of C. A. Greenhall and W. J. Riley, "
    "\u201cUncertainty of stability variances based on finite differences\u201d, PTTI 2003, for "
    "the noise at each \u03c4: identified by the lag-1 autocorrelation (W. J. Riley and C. A. "
    "Greenhall, \u201cPower law noise identification using the lag 1 autocorrelation\u201d, "
    "EFTF 2004), or by Barnes\u2019s B1 bias ratio and R(n) = MVAR/AVAR where too few "
    "averages remain (NIST SP 1065 sec. 5.6), unless given. Power-law noise names follow "
    "IEEE Std 1139: WPM, FPM (white and flicker phase), WFM, FFM, RWFM (white, flicker and "
    "random-walk frequency). The deviations are not corrected for dead time.</p>\n";

const char* const SpectrumReference =
    "<p>The power spectral density is Welch\u2019s (P. D. Welch, \u201cThe use of fast Fourier "
    "transform for the estimation of power spectra\u201d, IEEE Trans. Audio Electroacoust. "
    "AU-15, 1967): Hann-windowed segments overlapping by half, each less its mean, their "
    "periodograms averaged; one-sided, per Hz. S<sub>x</sub>(f) = S<sub>y</sub>(f) "
    "\u03c4<sub>0</sub>\u00b2 / (4 sin\u00b2(\u03c0 f \u03c4<sub>0</sub>)), and with a carrier "
    "\u03bd<sub>0</sub> L(f) = 10 log<sub>10</sub>(S<sub>\u03c6</sub>(f) / 2) with "
    "S<sub>\u03c6</sub> = (2\u03c0\u03bd<sub>0</sub>)\u00b2 S<sub>x</sub>. The power laws "
    "S<sub>y</sub>(f) = h<sub>\u03b1</sub> f<sup>\u03b1</sup> are read off octave bands of the "
    "bins and named as in IEEE Std 1139.</p>\n";

}  // namespace

QString ReportHtml(const engine::Log& log, const Analysis& a, const ReportContext& context,
                   bool inlineFigures, std::span<const GateAnalysis> others) {
  const QString name = QFileInfo(context.input).fileName();
  const std::string text = FormatText(a);
  const std::size_t tableAt = text.find("\n\n");
  const std::string summary = text.substr(0, tableAt);
  std::string method;
  if (tableAt != std::string::npos) {
    const std::size_t end = text.find('\n', tableAt + 2);
    method =
        text.substr(tableAt + 2, end == std::string::npos ? std::string::npos : end - tableAt - 2);
  }
  QString html = QStringLiteral(
                     "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width\">"
                     "<title>Frequency stability of %1</title><style>%2</style></head><body>\n")
                     .arg(Escaped(name), QLatin1String(inlineFigures ? Style : PrintStyle));
  html += QStringLiteral("<h1>Frequency stability of %1</h1>\n").arg(Escaped(name));
  html += QStringLiteral("<p class=\"meta\">%1</p>\n").arg(Escaped(MetadataLine(log, a, others)));
  html += QStringLiteral("<h2>Summary</h2>\n");
  if (!others.empty()) html += GatesSummary(a, others);
  html += QStringLiteral("<pre>%1</pre>\n").arg(Escaped(Text(summary)));
  for (const std::string& warning : Warnings(a)) {
    html += QStringLiteral("<p><b>warning:</b> %1</p>\n").arg(Escaped(Text(warning)));
  }
  html += QStringLiteral("<h2>Trend, histogram and phase</h2>\n") +
          FigureHtml(log, a, Figure::Trend, inlineFigures, others);
  html +=
      QStringLiteral("<h2>Stability: \u03c3(\u03c4) with noise types and 68 % intervals</h2>\n") +
      FigureHtml(log, a, Figure::Stability, inlineFigures, others);
  html += QStringLiteral("<p>%1</p>\n").arg(Escaped(Text(method)));
  html += GateTables(a, others);
  html += Spectrum(log, a, inlineFigures);
  html += QStringLiteral("<h2>Gaps and outliers</h2>\n") + GapsAndOutliers(log, a);
  html += QStringLiteral("<h2>Method and references</h2>\n") + QString::fromUtf8(Method);
  if (a.psd) html += QString::fromUtf8(SpectrumReference);
  html +=
      QStringLiteral(
          "<h2>Program</h2>\n<p>tarvo-freq %1; report written %2; input %3</p>\n<pre>%4</pre>\n")
          .arg(Escaped(context.version), Escaped(context.created), Escaped(context.input),
               Escaped(ShellQuoted(context.arguments)));
  return html + QStringLiteral("</body></html>\n");
}

}  // namespace stability
