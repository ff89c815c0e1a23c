/*
 * Lays out pictures of an analysis on a QPainter and writes them out: it chooses fonts, composes
 * the heading and shares the area among panels, while the detail::Draw functions paint the curves.
 * WritePlot and WriteComparison hand a drawing callback to Write, which picks PNG or SVG by the
 * path's suffix; FigureSvg paints into memory instead. In DrawPlot the order matters: the fonts
 * fix the left margin, the heading returns where the panels may begin, and they divide what is
 * left. GatesShown decides which gates get traces, and heading and panels both ask it so that they
 * agree.
 */
#include "stability/plot.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "plot_internal.h"

namespace stability {

namespace {

using axes::Ink;
using axes::Text;
using detail::DrawCentred;

// The fonts of a picture `h` pixels high, and the left margin that holds the
// value axes' labels and titles.
struct Fonts {
  QFont text;
  QFont title;
  double left = 0;
};
// Sizes follow `h` down to a floor: 900 gives 15 px text and a 21 px title (fractions are cut
// off), and below 580 the text stays at 9 px.
Fonts FontsFor(const QPainter& p, double h) {
  // One family named, so that an SVG shows in a browser with the metrics
  // its text was laid out with.
  QFont base = p.font();
  base.setFamily(QStringLiteral("DejaVu Sans"));
  Fonts f{base, base, 0};
  f.text.setPixelSize(std::max(9, static_cast<int>(h / 58)));
  f.title.setPixelSize(std::max(11, static_cast<int>(h / 42)));
  f.title.setBold(true);
  const QFontMetricsF fm(f.text);
  // Measured from a sample label, so the margin grows with the font. The drawing functions below
  // take 6 px and one text height off it again for the space left of the frame, which comes to the
  // sample's width plus 22 px; change these sums together.
  f.left = fm.horizontalAdvance(QStringLiteral("\u22120.00000")) + fm.height() + 28;
  return f;
}

// Title, subtitle (what was analysed, in the input's unit), the metadata
// line and the dead-time warning; returns where the panels may begin.
double DrawHeading(QPainter& p, const QRectF& area, const engine::Log& log, const Analysis& a,
                   std::span<const GateAnalysis> others, const QString& title, const Fonts& fonts) {
  // The title's band is a share of the full height (down to 0.04 of it), whereas the rows under it
  // advance by the text's line height. `y` is the top of the next free row throughout.
  const double h = area.height();
  const double line = QFontMetricsF(fonts.text).height() * 1.25;
  p.setFont(fonts.title);
  p.setPen(Ink);
  DrawCentred(p, QRectF(area.left(), area.top() + h * 0.004, area.width(), h * 0.036), title);
  p.setFont(fonts.text);
  const QString unit = Text(InputUnit(a.input));
  const QString runs = a.records.size() == 1 ? QStringLiteral("1 run")
                                             : QStringLiteral("%1 runs").arg(a.records.size());
  // The run index counts from zero and is shown from one. A whole record that consists of a single
  // run also takes the second form.
  QString what = a.wholeRecord && a.runCount > 1
                     ? QStringLiteral("whole record, ") + runs
                     : QStringLiteral("run %1 of %2").arg(a.runIndex + 1).arg(a.runCount);
  if (!others.empty()) {
    // Every gate's deviations drawn, or the others too short to analyse.
    const bool every = detail::GatesShown(a, others).size() > 1;
    // If only the 1 s gate of three could be analysed, this reads "whole record at gate 1 s (the
    // most readings of 3 gates), " and then the runs; GateName supplies the word "gate".
    what = QStringLiteral("whole record at %1 (the most readings%2), ")
               .arg(detail::GateName(a.gateSeconds),
                    every ? QStringLiteral("; \u03c3(\u03c4) of every gate")
                          : QStringLiteral(" of %1 gates").arg(a.gates.size())) +
           runs;
  }
  const QString sub =
      QStringLiteral("%1 input, %2: %3 readings, mean %4%5, \u03c40 = %6 s")
          .arg(QLatin1String(InputFormName(a.input)))
          .arg(what)
          .arg(a.run.size())
          .arg(Text(a.input == InputForm::Frequency ? Number(a.summary.mean, 10)
                                                    : Scientific(a.summary.mean, 4)))
          .arg(unit.isEmpty() ? QString() : QLatin1Char(' ') + unit)
          .arg(Text(Number(a.tau0, 6)));
  double y = area.top() + h * 0.04;
  DrawCentred(p, QRectF(area.left(), y, area.width(), line), sub);
  y += line;
  p.setPen(QColor(0x50, 0x50, 0x50));
  // On as many lines as it takes, broken between its parts.
  const QFontMetricsF fm(fonts.text);
  // Must be the very string MetadataLine joins its parts with. If the two differ, the split yields
  // a single part and the line is no longer broken to the width.
  const QString separator = QStringLiteral("  \u00b7  ");
  QString meta;
  for (const QString& part : MetadataLine(log, a, others).split(separator)) {
    const QString longer = meta.isEmpty() ? part : meta + separator + part;
    // A part is moved to a new row when adding it would leave less than 20 px spare. The test for
    // an empty `meta` keeps a first part that is too wide by itself from causing a blank row
    // before it.
    if (!meta.isEmpty() && fm.horizontalAdvance(longer) > area.width() - 20) {
      DrawCentred(p, QRectF(area.left(), y, area.width(), line), meta);
      y += line;
      meta = part;
    } else {
      meta = longer;
    }
  }
  // The loop draws a row only when the next part overflows it, so the last row is still pending
  // here.
  DrawCentred(p, QRectF(area.left(), y, area.width(), line), meta);
  y += line;
  if (!Warnings(a).empty()) {  // the dead time, the one warning there is
    p.setPen(QColor(0xb0, 0x30, 0x00));
    DrawCentred(p, QRectF(area.left(), y, area.width(), line),
                QStringLiteral("warning: dead-time ratio %1: the deviations are biased (not "
                               "corrected)")
                    .arg(Text(Number(a.summary.deadTimeRatio, 3))));
    y += line;
  }
  p.setPen(Ink);
  return y + line * 0.6;
}

// Paints into an SVG or PNG at `path`.
QString Write(const QString& path, const QString& title, QSize size,
              const std::function<void(QPainter&, const QRectF&)>& draw) {
  // Checked before the file is opened, because opening truncates: a path with another suffix
  // leaves an existing file as it was.
  if (!IsPlotPath(path)) return QStringLiteral("%1: a plot is a .png or .svg file").arg(path);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  }
  const QRectF area(0, 0, size.width(), size.height());
  if (QFileInfo(path).suffix().toLower() == QLatin1String("svg")) {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(size);
    svg.setResolution(150);  // 1200 x 900 is 20 x 15 cm
    svg.setViewBox(area);
    svg.setTitle(title);
    QPainter p(&svg);
    draw(p, area);
    // QSvgGenerator completes its document when the painter ends, so this has to come before the
    // file is closed.
    p.end();
  } else {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it needs a fill whatever the callback goes on to
    // paint.
    image.fill(Qt::white);
    QPainter p(&image);
    draw(p, area);
    p.end();
    if (!image.save(&file, "PNG")) return QStringLiteral("cannot write %1").arg(path);
  }
  // Closing flushes what QFile still buffers, so a write that fails only then, on a full disk for
  // example, shows up in the error check after it and not before.
  file.close();
  if (file.error() != QFileDevice::NoError) {
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  }
  return {};
}

}  // namespace

// Only what follows the last dot counts: "a.b.PNG" passes, while "a.png.txt" and a name without a
// dot do not.
bool IsPlotPath(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("png") || suffix == QLatin1String("svg");
}

namespace {

// The gaps of the readings analysed, as the text's summary counts them: the
// breaks between the stretches of the whole record, with what ended the
// stretch before each ("3 gaps (12 readings missing; after 2 timeouts, 1
// gate change)"). A run alone has none.
QString GapsPart(const Analysis& a) {
  // Fewer than two stretches means no break between them, and this early return also keeps the
  // subtraction below from wrapping round on an empty list.
  if (!a.wholeRecord || a.records.size() < 2) {
    return a.runGiven && a.runCount > 1 ? QStringLiteral("no gaps in the run")
                                        : QStringLiteral("no gaps");
  }
  const std::size_t gaps = a.records.size() - 1;
  struct Cause {
    engine::RunEnd end;
    const char* one;
    const char* many;
    std::size_t count = 0;
  };
  // A RunEnd that can stand between two stretches needs a row here, since the loop below counts
  // just the ends listed; the array's size changes with it. The rows' order is the order of the
  // causes in the text.
  std::array<Cause, 7> causes = {{{engine::RunEnd::Timeout, "timeout", "timeouts"},
                                  {engine::RunEnd::Overflow, "overflow", "overflows"},
                                  {engine::RunEnd::Gap, "gap row", "gap rows"},
                                  {engine::RunEnd::GateChange, "gate change", "gate changes"},
                                  {engine::RunEnd::Restart, "restart", "restarts"},
                                  {engine::RunEnd::Skipped, "skipped row", "skipped rows"},
                                  {engine::RunEnd::EndOfInput, "end of a file", "ends of files"}}};
  // Stops before the last stretch, whose end closes the record and is no gap. Four stretches that
  // ended by timeout, gate change, timeout and end of input give 3 gaps, "after 2 timeouts, 1 gate
  // change".
  for (std::size_t k = 0; k < gaps; ++k) {
    for (Cause& c : causes) c.count += a.records[k].endedBy == c.end ? 1 : 0;
  }
  QStringList after;
  for (const Cause& c : causes) {
    if (c.count > 0) {
      after << QStringLiteral("%1 %2").arg(c.count).arg(
          QLatin1String(c.count == 1 ? c.one : c.many));
    }
  }
  QString s =
      QStringLiteral("%1 %2 (%3 %4 missing")
          .arg(gaps)
          .arg(gaps == 1 ? QStringLiteral("gap") : QStringLiteral("gaps"))
          .arg(a.missingReadings)
          .arg(a.missingReadings == 1 ? QStringLiteral("reading") : QStringLiteral("readings"));
  if (a.unknownGaps > 0) s += QStringLiteral(", %1 of unknown length").arg(a.unknownGaps);
  return s + QStringLiteral("; after ") + after.join(QStringLiteral(", ")) + ')';
}

}  // namespace

QString MetadataLine(const engine::Log& log, const Analysis& a,
                     std::span<const GateAnalysis> others) {
  QStringList parts;
  if (!log.firstTimeUtc.empty()) {
    // 2027-01-02T03:07:42.631888Z to the second; the end without its date on the same day.
    const QString start = Text(log.firstTimeUtc);
    const QString end = Text(log.lastTimeUtc);
    // Guards the cutting below: 19 characters cover the date (0 to 9), the T at 10 and the time
    // (11 to 18), and the length test comes first so that t[10] exists. Times of another shape are
    // shown as they stand.
    const auto utc = [](const QString& t) {
      return t.size() >= 19 && t[10] == QLatin1Char('T') && t.endsWith(QLatin1Char('Z'));
    };
    if (utc(start) && utc(end)) {
      // Fractions of a second are cut, not rounded. A log that ends on the next day reads
      // "2027-01-02 03:07:42 – 2027-01-03 00:10:05 UTC".
      const bool sameDay = start.left(10) == end.left(10);
      parts << QStringLiteral("%1 %2 \u2013 %3 UTC")
                   .arg(start.left(10), start.mid(11, 8),
                        sameDay ? end.mid(11, 8) : end.left(10) + ' ' + end.mid(11, 8));
    } else {
      parts << QStringLiteral("%1 \u2013 %2").arg(start, end);
    }
  }
  if (a.fromLog && log.form != engine::LogForm::PlainList)
    parts << QStringLiteral("serial not in log");
  // With several gates, every gate; what follows is of the one analysed.
  QString at;
  // `others` only decides which form is used; the gates listed come from the analysis itself.
  if (!others.empty()) {
    QStringList gates;
    for (const double g : a.gates) gates << Text(Number(g, 6));
    parts << QStringLiteral("gates %1 s").arg(gates.join(QStringLiteral(", ")));
    at = QStringLiteral("at %1 s: ").arg(Text(Number(a.gateSeconds, 6)));
  } else {
    parts << (a.gateSeconds > 0 ? QStringLiteral("gate %1 s").arg(Text(Number(a.gateSeconds, 6)))
                                : QStringLiteral("gate unknown"));
  }
  if (a.timed) {
    parts << at +
                 QStringLiteral("dead-time ratio %1").arg(Text(Number(a.summary.deadTimeRatio, 3)));
    // The "at ... s: " prefix heads just the first value that depends on the gate: the dead-time
    // ratio if there is one, else N.
    at.clear();
  }
  parts << at + QStringLiteral("N = %1").arg(a.summary.count);
  parts << GapsPart(a);
  return parts.join(QStringLiteral("  \u00b7  "));
}

void DrawPlot(QPainter& p, const QRectF& area, const engine::Log& log, const Analysis& a,
              const QString& title, std::vector<PanelLayout>* layout,
              std::span<const GateAnalysis> others) {
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(area, Qt::white);
  // Fonts of the width's usual picture: a taller one (with the spectrum) has more room, not larger
  // text.
  const Fonts fonts = FontsFor(p, std::min(area.height(), area.width() * 0.75));
  const double top = DrawHeading(p, area, log, a, others, title, fonts);
  const std::vector<detail::Shown> shown = detail::GatesShown(a, others);
  const detail::Overlay overlay = detail::Overlay::Gates;
  const QFontMetricsF fm(fonts.text);
  const double left = area.left() + fonts.left;
  const double right = area.right() - 30;
  const double gap = fm.height() * 5;
  const double bottom = area.bottom() - fm.height() * 3;
  const double leftSpace = left - area.left() - 6 - fm.height();
  if (!a.psd) {
    // One gap lies between the two panels. Of the height left after it the trend block takes 42 %
    // and the deviations the other 58 %.
    const double upperHeight = (bottom - top - gap) * 0.42;
    detail::DrawTrendBlock(p, QRectF(left, top, right - left, upperHeight), log, a, leftSpace,
                           shown);
    detail::DrawStability(
        p, QRectF(left, top + upperHeight + gap, right - left, bottom - top - upperHeight - gap),
        shown, leftSpace, gap, layout, overlay);
    return;
  }
  // The spectrum under the deviations.
  const double free = bottom - top - 2 * gap;
  const double upperHeight = free * 0.32;
  const double sigmaHeight = free * 0.42;
  const double sigmaTop = top + upperHeight + gap;
  const double spectrumTop = sigmaTop + sigmaHeight + gap;
  detail::DrawTrendBlock(p, QRectF(left, top, right - left, upperHeight), log, a, leftSpace, shown);
  detail::DrawStability(p, QRectF(left, sigmaTop, right - left, sigmaHeight), shown, leftSpace, gap,
                        layout, overlay);
  detail::DrawSpectrum(p, QRectF(left, spectrumTop, right - left, bottom - spectrumTop), a,
                       leftSpace, layout);
}

QSize PlotSize(const Analysis& a) {
  // The multiplication has to come first: 900 * 4 / 3 is 1200, whereas 4 / 3 in whole numbers
  // would be 1.
  return a.psd ? QSize(DefaultPlotSize.width(), DefaultPlotSize.height() * 4 / 3) : DefaultPlotSize;
}

QString WritePlot(const QString& path, const engine::Log& log, const Analysis& a,
                  const QString& title, std::span<const GateAnalysis> others, QSize size) {
  // The default QSize() counts as empty, and so does a size with either side zero or negative.
  if (size.isEmpty()) size = PlotSize(a);
  // Capturing by reference holds because Write calls the callback before it returns and does not
  // keep it.
  return Write(path, title, size, [&](QPainter& p, const QRectF& area) {
    DrawPlot(p, area, log, a, title, nullptr, others);
  });
}

void DrawComparison(QPainter& p, const QRectF& area, const std::vector<Compared>& logs,
                    const QString& title) {
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(area, Qt::white);
  // The reverse of DrawPlot's limit: a picture lower than 900 px keeps the text of one that high.
  // At the default height of 700 the text is 15 px and not 12.
  const Fonts fonts = FontsFor(p, std::max(area.height(), 900.0));
  const QFontMetricsF fm(fonts.text);
  p.setFont(fonts.title);
  p.setPen(Ink);
  DrawCentred(p, QRectF(area.left(), area.top() + 6, area.width(), fm.height() * 1.8), title);
  p.setFont(fonts.text);
  std::vector<detail::Shown> shown;
  QStringList what;
  // Each entry's analysis must be set, although Compared starts it as null, because it is
  // dereferenced here. `shown` keeps the pointers, so the analyses have to live until the drawing
  // is done.
  for (const Compared& c : logs) {
    shown.push_back({c.analysis, c.name});
    what << QStringLiteral("%1: %2 readings, \u03c40 = %3 s")
                .arg(c.name)
                .arg(c.analysis->summary.count)
                .arg(Text(Number(c.analysis->tau0, 6)));
  }
  DrawCentred(
      p, QRectF(area.left(), area.top() + 6 + fm.height() * 1.8, area.width(), fm.height() * 1.3),
      what.join(QStringLiteral("   \u00b7   ")));
  const double left = area.left() + fonts.left;
  // The two rows above end at 6 px plus 3.1 text heights, so starting at 5 leaves them clear of
  // the panel.
  const double top = area.top() + fm.height() * 5;
  const double bottom = area.bottom() - fm.height() * 3;
  detail::DrawStability(p, QRectF(left, top, area.right() - 30 - left, bottom - top), shown,
                        left - area.left() - 6 - fm.height(), fm.height() * 5);
}

QString WriteComparison(const QString& path, const std::vector<Compared>& logs,
                        const QString& title, QSize size) {
  return Write(path, title, size,
               [&](QPainter& p, const QRectF& area) { DrawComparison(p, area, logs, title); });
}

void DrawFigure(QPainter& p, const QRectF& area, const engine::Log& log, const Analysis& a,
                Figure figure, std::span<const GateAnalysis> others,
                std::vector<PanelLayout>* layout) {
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(area, Qt::white);
  // A fixed height, so that figures of different sizes in one report have text of the same size.
  const Fonts fonts = FontsFor(p, 900);
  p.setFont(fonts.text);
  const QFontMetricsF fm(fonts.text);
  const double left = area.left() + fonts.left;
  // One text height is kept free above the panel and three below it, which makes the four taken
  // off the height.
  const QRectF r(left, area.top() + fm.height(), area.right() - 30 - left,
                 area.height() - fm.height() * 4);
  const double leftSpace = left - area.left() - 6 - fm.height();
  const std::vector<detail::Shown> shown = detail::GatesShown(a, others);
  if (figure == Figure::Trend) {
    detail::DrawTrendBlock(p, r, log, a, leftSpace, shown);
  } else if (figure == Figure::Spectrum) {
    // Without a spectrum the white background painted above is all that is drawn, and `layout` is
    // left untouched, as it is for the trend.
    if (a.psd) detail::DrawSpectrum(p, r, a, leftSpace, layout);
  } else {
    detail::DrawStability(p, r, shown, leftSpace, fm.height() * 5, layout, detail::Overlay::Gates);
  }
}

QByteArray FigureSvg(const engine::Log& log, const Analysis& a, Figure figure, QSize size,
                     std::span<const GateAnalysis> others) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRectF(0, 0, size.width(), size.height()));
    QPainter p(&svg);
    DrawFigure(p, QRectF(0, 0, size.width(), size.height()), log, a, figure, others);
    // The document is complete in the buffer only after this, so the buffer is read outside the
    // block, once painter and generator are gone.
    p.end();
  }
  QByteArray svg = buffer.data();
  // Drops whatever precedes the root element, which could not stand in the middle of an HTML page.
  // If no root element is found, the bytes are returned whole.
  const qsizetype at = svg.indexOf("<svg");
  return at < 0 ? svg : svg.mid(at);
}

namespace detail {

// Gates under one second are named in milliseconds: 0.1 gives "gate 100 ms", 1 gives "gate 1 s".
QString GateName(double seconds) {
  return seconds < 1 ? QStringLiteral("gate %1 ms").arg(Text(Number(seconds * 1000, 6)))
                     : QStringLiteral("gate %1 s").arg(Text(Number(seconds, 6)));
}

// Collects `a` and those of `others` whose analysis succeeded. The entries point into the caller's
// objects, so these must outlive the list. With `a` at 1 s, a good result at 0.1 s and a failed
// one at 10 s, it returns "gate 100 ms" and "gate 1 s".
std::vector<Shown> GatesShown(const Analysis& a, std::span<const GateAnalysis> others) {
  std::vector<Shown> shown{{&a, GateName(a.gateSeconds)}};
  for (const GateAnalysis& other : others) {
    if (other.result.ok()) shown.push_back({&other.result.analysis, GateName(other.gate)});
  }
  // A gate left alone gets an empty label, as there is nothing to tell it apart from. DrawHeading
  // relies on the size being one here to know that no other gate is drawn.
  if (shown.size() == 1) return {{&a, QString()}};
  // Shortest gate first, so the analysed gate is not necessarily the first entry; code that needs
  // it must not take shown[0].
  std::sort(shown.begin(), shown.end(), [](const Shown& x, const Shown& y) {
    return x.analysis->gateSeconds < y.analysis->gateSeconds;
  });
  return shown;
}

}  // namespace detail

}  // namespace stability
