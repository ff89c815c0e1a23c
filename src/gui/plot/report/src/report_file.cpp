#include "stability/report_file.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include "report_html.h"
#include "stability/plot.h"

namespace stability {

namespace {

QString Suffix(const QString& path) {
  return QFileInfo(path).suffix().toLower();
}

// A figure as an image for the PDF, twice the size it is drawn at.
QImage FigureImage(const engine::Log& log, const Analysis& a, Figure figure,
                   std::span<const GateAnalysis> others) {
  const QSize size = detail::FigureSize(figure);
  QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.scale(2, 2);
  DrawFigure(p, QRectF(0, 0, size.width(), size.height()), log, a, figure, others);
  p.end();
  return image;
}

QString WritePdf(const QString& path, const engine::Log& log, const Analysis& a,
                 const ReportContext& context, std::span<const GateAnalysis> others) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  }
  QTextDocument document;
  for (const Figure figure : {Figure::Trend, Figure::Stability, Figure::Spectrum}) {
    if (figure == Figure::Spectrum && !a.psd) continue;
    document.addResource(
        QTextDocument::ImageResource,
        QUrl(QStringLiteral("figure:") + QLatin1String(detail::FigureName(figure))),
        FigureImage(log, a, figure, others));
  }
  document.setHtml(ReportHtml(log, a, context, false, others));
  {
    QPdfWriter pdf(&file);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter);
    // The document's pixels are the screen's: at 96 dpi a figure's 640 px
    // are the 17 cm between the margins (its image has 3.75 times as many).
    pdf.setResolution(96);
    // Laid out on the page's own rectangle: QTextDocument adds no margins of its own.
    document.setPageSize(QSizeF(pdf.width(), pdf.height()));
    pdf.setTitle(
        QStringLiteral("Frequency stability of %1").arg(QFileInfo(context.input).fileName()));
    pdf.setCreator(QStringLiteral("tarvo-freq analyze %1").arg(context.version));
    document.print(&pdf);
  }
  file.close();
  if (file.error() != QFileDevice::NoError || file.size() == 0) {
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  }
  return {};
}

}  // namespace

bool IsReportPath(const QString& path) {
  const QString suffix = Suffix(path);
  return suffix == QLatin1String("html") || suffix == QLatin1String("htm") ||
         suffix == QLatin1String("pdf");
}

QString ShellQuoted(const QStringList& arguments) {
  QStringList quoted;
  const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:,+@%-]+$"));
  for (const QString& argument : arguments) {
    if (plain.match(argument).hasMatch()) {
      quoted << argument;
    } else {
      QString q = argument;
      q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
      quoted << QLatin1Char('\'') + q + QLatin1Char('\'');
    }
  }
  return quoted.join(QLatin1Char(' '));
}

QString WriteReport(const QString& path, const engine::Log& log, const Analysis& a,
                    const ReportContext& context, std::span<const GateAnalysis> others) {
  if (!IsReportPath(path)) return QStringLiteral("%1: a report is a .html or .pdf file").arg(path);
  if (Suffix(path) == QLatin1String("pdf")) return WritePdf(path, log, a, context, others);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  }
  const QByteArray html = ReportHtml(log, a, context, true, others).toUtf8();
  if (file.write(html) != html.size() || !file.flush()) {
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  }
  file.close();
  return {};
}

}  // namespace stability
