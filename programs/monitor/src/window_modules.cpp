// The monitor window's modules: their labels, the side-by-side view, and the
// nominal frequency, which belongs to each module and is typed for the one
// the window names.
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QVariant>

#include "monitor_app/module_panel.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/monitor_window.h"
#include "monitor_app/reading_text.h"
#include "monitor_app/side_by_side.h"
#include "numeric/parse.h"

namespace monitor_app {

QString MonitorWindow::moduleLabel(const std::string& serial) const {
  return settings_.value(QStringLiteral("labels/") + QString::fromStdString(serial)).toString();
}

QString MonitorWindow::moduleTitle(const std::string& serial) const {
  const QString label = moduleLabel(serial);
  const QString number = QString::fromStdString(serial);
  return label.isEmpty() ? number : label + QStringLiteral(" (") + number + QStringLiteral(")");
}

void MonitorWindow::setModuleLabel(const std::string& serial, const QString& label) {
  const QString key = QStringLiteral("labels/") + QString::fromStdString(serial);
  if (label.trimmed().isEmpty()) {
    settings_.remove(key);
  } else {
    settings_.setValue(key, label.trimmed());
  }
  for (int i = 0; i < panelCount(); ++i) {
    ModuleRunner* runner = runners_[static_cast<std::size_t>(i)];
    if (runner && runner->serial() == serial) tabs_->setTabText(i, moduleTitle(serial));
  }
  updateSideBySide();
}

void MonitorWindow::setSideBySide(bool on) {
  sideBySideAction_->setChecked(on);
  tabs_->setVisible(!on);
  sideBySide_->setVisible(on);
  updateSideBySide();
  // The field is for the module whose tab was shown, if it was a module's.
  const int current =
      nominalFor_->findData(QVariant::fromValue(static_cast<void*>(currentPanel())));
  if (on && current >= 0) nominalFor_->setCurrentIndex(current);
  enableLiveControls();
  nominalForAction_->setVisible(on);
  forLabelAction_->setVisible(on);
  showNominalOfModule();
}

bool MonitorWindow::sideBySide() const {
  return sideBySide_->isVisibleTo(this);
}

void MonitorWindow::updateSideBySide() {
  std::vector<SideBySide::Module> modules;
  for (int i = 0; i < panelCount(); ++i) {
    ModuleRunner* runner = runners_[static_cast<std::size_t>(i)];
    if (runner) modules.push_back({tabs_->tabText(i), panel(i)});
  }
  auto* side = static_cast<SideBySide*>(sideBySide_);
  side->setSpan(span_);
  side->setShowOffset(offsetAction_->isChecked());
  side->setModules(modules);
  updateNominalChoice();
}

void MonitorWindow::updateNominalChoice() {
  const auto panelOf = [this](int item) {
    return static_cast<ModulePanel*>(nominalFor_->itemData(item).value<void*>());
  };
  // The module chosen stays chosen; else the current tab's, else the first.
  ModulePanel* const before =
      nominalFor_->count() > 0 ? panelOf(nominalFor_->currentIndex()) : nullptr;
  ModulePanel* chosen = before;
  const auto* side = static_cast<SideBySide*>(sideBySide_);
  bool found = false;
  for (int c = 0; c < side->columns(); ++c) found = found || side->panelAt(c) == chosen;
  if (!found) chosen = currentPanel();
  const QSignalBlocker quiet(nominalFor_);
  nominalFor_->clear();
  for (int c = 0; c < side->columns(); ++c) {
    nominalFor_->addItem(side->titleText(c),
                         QVariant::fromValue(static_cast<void*>(side->panelAt(c))));
    if (side->panelAt(c) == chosen) nominalFor_->setCurrentIndex(c);
  }
  // What is being typed in the field stays while it is for the same module.
  if (sideBySide() && nominalPanel() != before) showNominalOfModule();
}

ModulePanel* MonitorWindow::nominalPanel() const {
  if (!sideBySide()) return currentPanel();
  if (nominalFor_->currentIndex() < 0) return nullptr;
  return static_cast<ModulePanel*>(nominalFor_->currentData().value<void*>());
}

void MonitorWindow::showNominalOfModule() {
  if (ModulePanel* panel = nominalPanel()) {
    nominal_ = panel->feed().nominal();
    showNominal();
  }
}

bool MonitorWindow::eventFilter(QObject* watched, QEvent* event) {
  // The field holds one number, where End would only move the cursor past
  // its last digit (Shift+End still selects to there): End is the window's,
  // as everywhere else in it.
  if (watched == nominalBox_ && event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_End && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->ignore();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MonitorWindow::takeNominalText() {
  const QString text = nominalBox_->text().trimmed();
  if (text.isEmpty()) {
    setNominal(0);
    return;
  }
  const numeric::ParsedFrequency parsed = numeric::ParseFrequency(text.toStdString());
  if (!parsed.ok()) {
    // Kept as typed, to be put right; the offsets stay those of the last
    // nominal taken.
    const QString why = QStringLiteral("Nominal \u201c%1\u201d not taken: %2")
                            .arg(text, QString::fromStdString(parsed.problem));
    nominalBox_->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #d03030; }"));
    nominalBox_->setToolTip(why);
    statusBar()->showMessage(why);
    return;
  }
  setNominal(parsed.hz);
}

void MonitorWindow::showNominal() {
  nominalBox_->setStyleSheet({});
  nominalBox_->setToolTip(QStringLiteral(
      "The nominal frequency, e.g. 10 MHz, 10e6, 12 345 678 Hz or 12,345,678.5; empty: offsets "
      "from the mean"));
  nominalBox_->setText(QString::fromStdString(NominalText(nominal_)));
}

}  // namespace monitor_app
