// The report of an analysis a lab can file: the summary, the trend with the
// histogram and phase, the deviation table and plot with noise types and
// intervals, the spectrum when computed (its power laws and panel), the gaps and outliers, the
// method and its references, and the program's version and command line. HTML is one self-contained
// file: the figures inline SVG, no script, no font or anything else fetched. PDF is the same text
// laid out by QTextDocument and written by Qt's QPdfWriter (A4), its figures drawn as images (2400
// pixels wide over 17 cm). Needs a QGuiApplication.
#pragma once

#include <QString>
#include <QStringList>

#include <span>

#include "engine/log_reader.h"
#include "stability/analysis.h"

namespace stability {

// True when `path` ends in .html, .htm or .pdf (any case).
bool IsReportPath(const QString& path);

// What the report records of how it was made. Outside input, all of it:
// escaped wherever it is shown.
struct ReportContext {
  QString input;          // the file analysed, as given
  QStringList arguments;  // the command line, the program first
  QString version;        // of the program
  QString created;        // when, e.g. 2027-01-02T03:04:05Z
};

// The report as HTML: `inlineFigures` puts the figures in as SVG; else they
// are <img> of "figure:trend", "figure:stability" and "figure:spectrum" (the
// PDF's resources). `others`: the log's other gates (see OtherGates): the
// summary names every gate, the sigma(tau) figure draws each and each has a
// table of its own, in order of gate.
QString ReportHtml(const engine::Log& log, const Analysis& analysis, const ReportContext& context,
                   bool inlineFigures = true, std::span<const GateAnalysis> others = {});

// Writes the report to `path` (.html or .pdf). Returns an empty string, or
// one line saying why the file was not written.
QString WriteReport(const QString& path, const engine::Log& log, const Analysis& analysis,
                    const ReportContext& context, std::span<const GateAnalysis> others = {});

// The command line as one would type it into a POSIX shell: arguments with
// anything but letters, digits and -_./=:,+@% in single quotes.
QString ShellQuoted(const QStringList& arguments);

}  // namespace stability
