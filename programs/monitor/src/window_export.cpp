// The monitor window's exports: the plots as PNG or SVG, the statistics and
// the σ(τ) table as CSV, and the page printed with Qt's print support.
#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStatusBar>
#include <QSvgGenerator>
#include <algorithm>
#include <vector>

#include "monitor_app/module_panel.h"
#include "monitor_app/monitor_window.h"
#include "monitor_app/recording.h"
#include "monitor_app/side_by_side.h"

namespace monitor_app {
namespace {

// Exports what the window shows to image files, CSV files or a printer. A menu action for a file
// goes through chooseAndExport, which asks for a path and runs the export handed to it; the export
// returns false with error set, or true with the files written in exported_, which the status bar
// then names. Plots and print take the side-by-side page as a whole, while the tables go through
// exportTables and WriteText, one file for each module shown.
bool WriteText(const QString& path, const std::string& text, QString& error) {
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and puts it in place of the target only at commit, so
  // after a failed or short write an existing file stays as it was.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    error = path + QStringLiteral(": ") + file.errorString();
    return false;
  }
  return true;
}

}  // namespace

void MonitorWindow::makeExportActions() {
  const auto add = [this](const QString& text, const std::function<void()>& run,
                          const QKeySequence& key = {}) {
    auto* action = new QAction(text, this);
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, run);
    exportActions_.push_back(action);
  };
  // Both plot exports call exportPlots, which goes by the path's suffix and not by this filter: a
  // name ending in .svg typed here gives an SVG.
  add(QStringLiteral("Export plots as PNG\u2026"), [this] {
    chooseAndExport(QStringLiteral("Export the plots"), QStringLiteral("PNG image (*.png)"),
                    [this](const QString& p, QString& e) { return exportPlots(p, e); });
  });
  add(QStringLiteral("Export plots as SVG\u2026"), [this] {
    chooseAndExport(QStringLiteral("Export the plots"), QStringLiteral("SVG image (*.svg)"),
                    [this](const QString& p, QString& e) { return exportPlots(p, e); });
  });
  add(QStringLiteral("Export statistics as CSV\u2026"), [this] {
    chooseAndExport(QStringLiteral("Export the statistics"), QStringLiteral("CSV (*.csv)"),
                    [this](const QString& p, QString& e) { return exportStatistics(p, e); });
  });
  add(QStringLiteral("Export \u03c3(\u03c4) table as CSV\u2026"), [this] {
    chooseAndExport(QStringLiteral("Export the \u03c3(\u03c4) table"),
                    QStringLiteral("CSV (*.csv)"),
                    [this](const QString& p, QString& e) { return exportStability(p, e); });
  });
  add(
      QStringLiteral("Print\u2026"),
      [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) printTo(printer);
      },
      QKeySequence(QStringLiteral("Ctrl+P")));
}

void MonitorWindow::chooseAndExport(const QString& title, const QString& filter,
                                    const std::function<bool(const QString&, QString&)>& write) {
  const QString path = QFileDialog::getSaveFileName(this, title, lastFolder(), filter);
  if (path.isEmpty()) return;
  rememberFolder(path);
  QString error;
  if (write(path, error)) {
    // exported_ is named rather than path, as tables shown side by side go to several files.
    statusBar()->showMessage(QStringLiteral("Written to ") + exported_.join(QStringLiteral(", ")));
  } else {
    showError(QStringLiteral("Cannot export: ") + error);
  }
}

bool MonitorWindow::exportPlots(const QString& path, QString& error) {
  ModulePanel* panel = currentPanel();
  if (!panel) {
    error = QStringLiteral("there is no tab to export");
    return false;
  }
  // Side by side, the modules' page is what is shown and exported.
  QWidget* plots = sideBySide() ? sideBySide_ : panel->plots();
  // Any suffix but svg, in either case of letters, gives a PNG, and so does a name without one.
  if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(plots->size());
    svg.setViewBox(QRect(QPoint(0, 0), plots->size()));
    svg.setTitle(windowTitle());
    QPainter painter;
    if (!painter.begin(&svg)) {
      error = path + QStringLiteral(": cannot be written");
      return false;
    }
    plots->render(&painter);
    // The painting has to end before the file is looked at, since the generator completes its
    // output only then; a missing or empty file then counts as failure.
    painter.end();
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
      error = path + QStringLiteral(": cannot be written");
      return false;
    }
    exported_ = {path};
    return true;
  }
  if (!plots->grab().save(path, "PNG")) {
    error = path + QStringLiteral(": cannot be written");
    return false;
  }
  exported_ = {path};
  return true;
}

bool MonitorWindow::exportStatistics(const QString& path, QString& error) {
  return exportTables(path, &ModulePanel::statisticsCsv, error);
}

bool MonitorWindow::exportStability(const QString& path, QString& error) {
  return exportTables(path, &ModulePanel::stabilityCsv, error);
}

bool MonitorWindow::exportTables(const QString& path, std::string (ModulePanel::*csv)() const,
                                 QString& error) {
  // Files are added as they are written: if the second of three fails, the first stays on disk and
  // in exported_, and false is returned.
  exported_.clear();
  std::vector<ModulePanel*> shown;
  if (sideBySide()) {
    const auto* side = static_cast<SideBySide*>(sideBySide_);
    for (int c = 0; c < side->columns(); ++c) shown.push_back(side->panelAt(c));
  } else if (ModulePanel* panel = currentPanel()) {
    shown.push_back(panel);
  }
  if (shown.empty()) {
    error = QStringLiteral("there is no tab to export");
    return false;
  }
  // Each module's table as on its tab, in a file of its own, as the
  // recording names its logs: the one format whatever the view.
  for (ModulePanel* panel : shown) {
    // A single table takes the path as given, so a log's panel is never asked for a runner; two or
    // more come from the side-by-side page, whose panels all have one.
    const QString file =
        shown.size() == 1
            ? path
            : QString::fromStdString(PathForModule(path.toStdString(), panel->runner()->serial()));
    if (!WriteText(file, (panel->*csv)(), error)) return false;
    exported_ << file;
  }
  return true;
}

void MonitorWindow::printTo(QPrinter& printer) {
  QWidget* panel = sideBySide() ? sideBySide_ : currentPanel();
  if (!panel) return;
  QPainter painter(&printer);
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  // The smaller ratio makes the whole panel fit with its proportions kept: 1200 by 800 on a page
  // of 4800 by 6600 gives min(4, 8.25) = 4, so 4800 by 3200 is filled.
  const double scale = std::min(page.width() / panel->width(), page.height() / panel->height());
  painter.scale(scale, scale);
  panel->render(&painter);
}

}  // namespace monitor_app
