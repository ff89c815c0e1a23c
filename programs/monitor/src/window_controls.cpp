// The monitor window's actions, menus and tool bar.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>
#include <iterator>

#include "cmdline/cmdline.h"
#include "monitor_app/module_panel.h"
#include "monitor_app/monitor_window.h"
#include "monitor_app/side_by_side.h"

namespace monitor_app {
namespace {

// Builds the window's actions, menus and tool bar from three tables of choices and applies the
// gate or span chosen. A menu action carries its table index as data and a combo box row has the
// same index, so both end in setGate or setSpan, which bring the other control in step, hand the
// value to the runners or panels and store it in the settings. makeActions comes before makeMenus
// and makeToolBar, which place the actions it creates, and setGate and setSpan also need the tool
// bar's boxes.
struct GateChoice {
  engine::Gate gate;
  const char* text;
};
// The index here is the action's data, its place in the group, the box's row and the digit of its
// shortcut: entry 2, 500 ms, is Ctrl+2. A change of order moves the keys, and the loops in
// makeActions and setGate count to 6 by hand.
constexpr GateChoice kGates[] = {{engine::Gate::Auto, "Auto"},    {engine::Gate::S1, "1 s"},
                                 {engine::Gate::Ms500, "500 ms"}, {engine::Gate::Ms100, "100 ms"},
                                 {engine::Gate::Ms10, "10 ms"},   {engine::Gate::Ms1, "1 ms"}};
// Alt plus the index plus one chooses a span, so entry 1, the last minute, is Alt+2. The tool bar
// walks the whole table, while makeActions and setSpan count to 5, so a new entry needs those
// bounds raised too.
constexpr monitor::Span kSpans[] = {monitor::Span::Last10s, monitor::Span::Last1min,
                                    monitor::Span::Last10min, monitor::Span::Last1h,
                                    monitor::Span::All};
// The first entry is the one checked at the start. Nine entries use up the keys Ctrl+Shift+1 to 9,
// and a tenth would have no digit left.
constexpr monitor::Deviation kDeviations[] = {
    monitor::Deviation::Oadev,  monitor::Deviation::Mdev, monitor::Deviation::Ohdev,
    monitor::Deviation::Tdev,   monitor::Deviation::Adev, monitor::Deviation::Hdev,
    monitor::Deviation::Totdev, monitor::Deviation::Mtie, monitor::Deviation::TieRms};

QString SpanText(monitor::Span span) {
  return QString::fromStdString(std::string(monitor::SpanName(span)));
}

// A checkable action in `group`, its data the choice's index.
QAction* Choice(QActionGroup* group, const QString& text, int index, const QKeySequence& key) {
  // A QAction whose parent is a group joins that group by itself, in order of creation; setGate
  // and setSpan rely on this when they take actions().at(i) for table entry i.
  auto* action = new QAction(text, group);
  action->setCheckable(true);
  action->setData(index);
  action->setShortcut(key);
  return action;
}

}  // namespace

// The handlers reach nominalBox_, tabs_ and sideBySide_ only when an action fires, so these
// widgets may be made after this runs, but must be there before the user can act.
void MonitorWindow::makeActions() {
  gates_ = new QActionGroup(this);
  for (int i = 0; i < 6; ++i) {
    Choice(gates_, QStringLiteral("Gate %1").arg(QString::fromLatin1(kGates[i].text)), i,
           QKeySequence(QStringLiteral("Ctrl+%1").arg(i)));
  }
  // triggered comes from the user's choice and not from setChecked, so setGate can check the
  // action without being called again.
  connect(gates_, &QActionGroup::triggered, this,
          [this](QAction* a) { setGate(kGates[a->data().toInt()].gate); });
  spans_ = new QActionGroup(this);
  for (int i = 0; i < 5; ++i) {
    Choice(spans_, QStringLiteral("Last ") + SpanText(kSpans[i]), i,
           QKeySequence(QStringLiteral("Alt+%1").arg(i + 1)));
  }
  connect(spans_, &QActionGroup::triggered, this,
          [this](QAction* a) { setSpan(kSpans[a->data().toInt()]); });
  deviations_ = new QActionGroup(this);
  for (int i = 0; i < static_cast<int>(std::size(kDeviations)); ++i) {
    Choice(deviations_, QString::fromStdString(std::string(monitor::DeviationName(kDeviations[i]))),
           i, QKeySequence(QStringLiteral("Ctrl+Shift+%1").arg(i + 1)));
  }
  deviations_->actions().first()->setChecked(true);
  // The deviation goes to every tab's panel, logs included, and to the side-by-side page,
  // whichever is visible, so a change of view keeps it. It has no box in the tool bar and is not
  // stored in the settings here.
  connect(deviations_, &QActionGroup::triggered, this, [this](QAction* a) {
    for (int i = 0; i < panelCount(); ++i) panel(i)->setDeviation(kDeviations[a->data().toInt()]);
    static_cast<SideBySide*>(sideBySide_)->setDeviation(kDeviations[a->data().toInt()]);
  });

  runAction_ = new QAction(QStringLiteral("Pause"), this);
  runAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Space")));
  connect(runAction_, &QAction::triggered, this, [this] { setRunning(!running_); });
  clearAction_ = new QAction(QStringLiteral("Clear statistics"), this);
  clearAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
  connect(clearAction_, &QAction::triggered, this, &MonitorWindow::clearStatistics);
  nominalAction_ = new QAction(QStringLiteral("Nominal frequency\u2026"), this);
  nominalAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
  // Only moves to the tool bar's field and selects its text, so that typing replaces it; the value
  // is taken by takeNominalText when editing ends.
  connect(nominalAction_, &QAction::triggered, this, [this] {
    nominalBox_->setFocus();
    nominalBox_->selectAll();
  });
  recordAction_ = new QAction(QStringLiteral("Record\u2026"), this);
  recordAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
  connect(recordAction_, &QAction::triggered, this, [this] {
    if (recording()) {
      stopRecording();
    } else {
      chooseAndRecord();
    }
  });
  openAction_ = new QAction(QStringLiteral("Open log\u2026"), this);
  openAction_->setShortcut(QKeySequence::Open);
  connect(openAction_, &QAction::triggered, this, &MonitorWindow::chooseAndOpenLog);
  configurationAction_ = new QAction(QStringLiteral("Choose FPGA configuration file\u2026"), this);
  connect(configurationAction_, &QAction::triggered, this, &MonitorWindow::chooseConfigurationFile);
  followAction_ = new QAction(QStringLiteral("Follow latest reading"), this);
  followAction_->setShortcut(QKeySequence(Qt::Key_End));
  connect(followAction_, &QAction::triggered, this, [this] {
    if (sideBySide()) {
      static_cast<SideBySide*>(sideBySide_)->followLatest();
    } else if (ModulePanel* panel = currentPanel()) {
      panel->followLatest();
    }
  });
  closeTabAction_ = new QAction(QStringLiteral("Close log tab"), this);
  closeTabAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
  connect(closeTabAction_, &QAction::triggered, this,
          [this] { closeLogTab(tabs_->currentIndex()); });
  labelAction_ = new QAction(QStringLiteral("Label this module\u2026"), this);
  connect(labelAction_, &QAction::triggered, this, [this] {
    const int index = tabs_->currentIndex();
    // runners_ has one entry per tab, null for a log. Without the test for -1, the cast would turn
    // it into a huge index.
    if (index < 0 || !runners_[static_cast<std::size_t>(index)]) return;
    askForLabel(runners_[static_cast<std::size_t>(index)]->serial());
  });
  sideBySideAction_ = new QAction(QStringLiteral("Modules side by side"), this);
  sideBySideAction_->setCheckable(true);
  sideBySideAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+B")));
  // toggled also fires when setSideBySide checks the action itself. This ends because setChecked
  // emits nothing when the state is unchanged, and a toggle to the view already shown is passed
  // over.
  connect(sideBySideAction_, &QAction::toggled, this, [this](bool on) {
    if (on != sideBySide()) setSideBySide(on);
  });
  offsetAction_ = new QAction(QStringLiteral("Trend as offset from nominal"), this);
  offsetAction_->setCheckable(true);
  offsetAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
  connect(offsetAction_, &QAction::toggled, this, [this](bool on) {
    for (int i = 0; i < panelCount(); ++i) panel(i)->setShowOffset(on);
    static_cast<SideBySide*>(sideBySide_)->setShowOffset(on);
  });
}

void MonitorWindow::makeMenus() {
  // Fills exportActions_, which the File menu walks below, so it has to come first.
  makeExportActions();
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(openAction_);
  file->addAction(closeTabAction_);
  file->addAction(recordAction_);
  file->addSeparator();
  file->addAction(configurationAction_);
  file->addSeparator();
  for (QAction* action : exportActions_) file->addAction(action);
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  QMenu* measure = menuBar()->addMenu(QStringLiteral("&Measure"));
  measure->addAction(runAction_);
  measure->addAction(clearAction_);
  measure->addAction(nominalAction_);
  // The dialog returned can be dropped: calibrate sets it to delete itself when closed.
  measure->addAction(QStringLiteral("Calibrate timebase\u2026"), this, [this] { calibrate(); });
  measure->addSeparator();
  measure->addActions(gates_->actions());
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->addActions(spans_->actions());
  view->addSeparator();
  view->addAction(sideBySideAction_);
  view->addAction(labelAction_);
  view->addSeparator();
  view->addAction(followAction_);
  view->addAction(offsetAction_);
  view->addSeparator();
  view->addActions(deviations_->actions());
  makeHelpMenu();
}

// This text is kept by hand and must follow the shortcuts in makeActions and makeExportActions and
// the order of the tables: Ctrl+Shift+5 reads ADEV because kDeviations[4] is Adev.
QString MonitorWindow::KeysAndMouseText() {
  return QStringLiteral(
      "<h3>Keys</h3><table>"
      "<tr><td>Ctrl+Space</td><td>pause or go on measuring</td></tr>"
      "<tr><td>Ctrl+0 \u2026 Ctrl+5</td><td>gate Auto, 1 s, 500 ms, 100 ms, 10 ms, 1 ms</td></tr>"
      "<tr><td>Alt+1 \u2026 Alt+5</td><td>the time window: 10 s, 1 min, 10 min, 1 h, all</td></tr>"
      "<tr><td>Ctrl+Shift+1 \u2026 4</td><td>OADEV, MDEV, OHDEV, TDEV</td></tr>"
      "<tr><td>Ctrl+Shift+5 \u2026 9</td><td>ADEV, HDEV, TOTDEV, MTIE, TIE rms</td></tr>"
      "<tr><td>Ctrl+L</td><td>clear the statistics</td></tr>"
      "<tr><td>Ctrl+N</td><td>type the nominal frequency (10 MHz, 10e6, 12 345 678)</td></tr>"
      "<tr><td>Ctrl+T</td><td>trend as offset from the nominal</td></tr>"
      "<tr><td>End</td><td>the trend follows the latest reading again</td></tr>"
      "<tr><td>Ctrl+R</td><td>record, or stop recording</td></tr>"
      "<tr><td>Ctrl+O / Ctrl+W</td><td>open a recorded log / close its tab</td></tr>"
      "<tr><td>Ctrl+P</td><td>print the page</td></tr>"
      "<tr><td>Ctrl+A, Ctrl+C</td><td>in a table: select all, copy as tab-separated text</td></tr>"
      "<tr><td>Ctrl+B</td><td>the modules side by side, or one tab each</td></tr>"
      "<tr><td>Ctrl+Q</td><td>quit</td></tr></table>"
      "<h3>Mouse</h3><table>"
      "<tr><td>wheel on the trend</td><td>zoom in or out about the cursor</td></tr>"
      "<tr><td>drag on the trend</td><td>pan back or forth in time</td></tr>"
      "<tr><td>double-click on the trend</td><td>follow the latest reading again</td></tr>"
      "<tr><td>hover on the trend</td><td>the time and value under the cursor</td></tr>"
      "<tr><td>hover on \u03c3(\u03c4)</td><td>\u03c4, deviation, interval, noise and terms of "
      "the nearest point</td></tr></table>"
      "<p>Zoomed or panned, the trend says \u201cpaused view\u201d until it follows again.</p>");
}

// The box starts with the present label. An empty string comes back both from Cancel and from a
// cleared field, so ok tells them apart: Cancel changes nothing, while an accepted empty text
// makes setModuleLabel remove the stored label.
void MonitorWindow::askForLabel(const std::string& serial) {
  bool ok = false;
  const QString label =
      QInputDialog::getText(this, QStringLiteral("Label the module"),
                            QStringLiteral("Label for %1 (such as REF or DUT; empty: none):")
                                .arg(QString::fromStdString(serial)),
                            QLineEdit::Normal, moduleLabel(serial), &ok);
  if (ok) setModuleLabel(serial, label);
}

void MonitorWindow::makeHelpMenu() {
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("Keys and mouse"), this, [this] {
    QMessageBox::information(this, QStringLiteral("Keys and mouse"), KeysAndMouseText());
  });
  help->addAction(QStringLiteral("About"), this, [this] {
    QMessageBox::about(this, QStringLiteral("About the Tarvo frequency monitor"), AboutText());
  });
}

QString MonitorWindow::AboutText() {
  return QStringLiteral(
             "<p><b>tarvo-freq-monitor</b> %1</p><p>The live monitor of Tarvo-IC-II "
             "frequency-counter modules: readings at full resolution, trend, histogram, "
             "statistics per gate and stability, recorded to logs that tarvo-freq analyze "
             "reads.</p>")
      .arg(cmdline::Version());
}

void MonitorWindow::enableLiveControls() {
  // Gate and pause act on the modules; on a log's tab they would act on
  // something not shown, so they wait for a module's tab.
  // Side by side, only modules are shown (no tab to close; each is
  // labelled by the button above it).
  const int index = tabs_->currentIndex();
  const auto at = static_cast<std::size_t>(index);
  const bool side = sideBySide();
  // With two modules and a log, runners_ holds two pointers and a null: tab 2 gives false, tabs 0
  // and 1 true. A tab past the end of runners_ counts as live, as openLog adds the tab before it
  // adds the null entry.
  const bool live = side || index < 0 || at >= runners_.size() || runners_[at] != nullptr;
  for (QAction* action : gates_->actions()) action->setEnabled(live);
  gateBox_->setEnabled(live);
  runAction_->setEnabled(live);
  labelAction_->setEnabled(live && !side);
  closeTabAction_->setEnabled(!live);
}

void MonitorWindow::makeToolBar() {
  QToolBar* bar = addToolBar(QStringLiteral("Controls"));
  bar->setObjectName(QStringLiteral("controls"));
  bar->setMovable(false);
  bar->addWidget(new QLabel(QStringLiteral(" Gate "), bar));
  gateBox_ = new QComboBox(bar);
  for (const GateChoice& choice : kGates) gateBox_->addItem(QString::fromLatin1(choice.text));
  // activated comes only from the user, not from setCurrentIndex, so setGate can move the box
  // without a second call.
  connect(gateBox_, &QComboBox::activated, this, [this](int i) { setGate(kGates[i].gate); });
  bar->addWidget(gateBox_);
  bar->addAction(runAction_);
  bar->addAction(clearAction_);
  bar->addSeparator();
  bar->addWidget(new QLabel(QStringLiteral(" Nominal "), bar));
  nominalBox_ = new QLineEdit(bar);
  nominalBox_->setObjectName(QStringLiteral("nominal"));
  nominalBox_->setPlaceholderText(QStringLiteral("none (offsets from the mean)"));
  nominalBox_->setMinimumWidth(190);
  nominalBox_->setMaximumWidth(260);
  connect(nominalBox_, &QLineEdit::editingFinished, this, &MonitorWindow::takeNominalText);
  nominalBox_->installEventFilter(this);
  bar->addWidget(nominalBox_);
  // Side by side, the module whose nominal the field holds, to choose (a
  // widget of the bar's own, which it widens with a longer label).
  auto* forLabel = new QLabel(QStringLiteral(" for "), bar);
  nominalFor_ = new QComboBox(bar);
  nominalFor_->setObjectName(QStringLiteral("nominalFor"));
  nominalFor_->setToolTip(QStringLiteral("The module whose nominal frequency the field holds"));
  nominalFor_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Unlike activated, this signal also comes from changes made in code, which is why
  // updateNominalChoice blocks it while it refills the box.
  connect(nominalFor_, &QComboBox::currentIndexChanged, this, &MonitorWindow::showNominalOfModule);
  // A widget in a tool bar is shown and hidden through the action addWidget returns, not through
  // the widget, so setSideBySide needs both of these kept.
  forLabelAction_ = bar->addWidget(forLabel);
  forLabelAction_->setVisible(false);
  nominalForAction_ = bar->addWidget(nominalFor_);
  nominalForAction_->setVisible(false);
  bar->addSeparator();
  bar->addWidget(new QLabel(QStringLiteral(" Span "), bar));
  spanBox_ = new QComboBox(bar);
  for (monitor::Span span : kSpans) spanBox_->addItem(SpanText(span));
  connect(spanBox_, &QComboBox::activated, this, [this](int i) { setSpan(kSpans[i]); });
  bar->addWidget(spanBox_);
  bar->addSeparator();
  bar->addAction(recordAction_);
  recordingLabel_ = new QLabel(this);
  statusBar()->addPermanentWidget(recordingLabel_);
}

// Menu and box both come here. A gate not in kGates leaves both controls as they were but still
// reaches the runners and the settings.
void MonitorWindow::setGate(engine::Gate gate) {
  gate_ = gate;
  for (int i = 0; i < 6; ++i) {
    if (kGates[i].gate != gate) continue;
    gates_->actions().at(i)->setChecked(true);
    gateBox_->setCurrentIndex(i);
  }
  for (ModuleRunner* runner : runners_) {
    if (runner) runner->setGate(gate);
  }
  settings_.setValue(QStringLiteral("gate"),
                     QString::fromStdString(std::string(engine::GateName(gate))));
}

void MonitorWindow::setSpan(monitor::Span span) {
  span_ = span;
  for (int i = 0; i < 5; ++i) {
    if (kSpans[i] != span) continue;
    spans_->actions().at(i)->setChecked(true);
    spanBox_->setCurrentIndex(i);
  }
  // A span is a matter of display, so unlike the gate it goes to the log panels too.
  for (int i = 0; i < panelCount(); ++i) panel(i)->setSpan(span);
  // The test lets a span be set while the side-by-side page does not exist; updateSideBySide hands
  // it span_ later.
  if (sideBySide_) static_cast<SideBySide*>(sideBySide_)->setSpan(span);
  // Kept as the enum's number, where the gate is kept by name, so renumbering monitor::Span would
  // change what a stored value means.
  settings_.setValue(QStringLiteral("span"), static_cast<int>(span));
}

}  // namespace monitor_app
