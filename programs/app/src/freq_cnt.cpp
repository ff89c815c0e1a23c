// The main window: every component at its designed place, and the handlers
// that the timers, the gate menu and the Connect button run.
#include "app/freq_cnt.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QPalette>

#include "display/reading.h"
#include "display/spinner_label.h"
#include "link/transport.h"

namespace {

constexpr QColor kRed(255, 0, 0);

QFont LabelFont(int pixelHeight, bool bold) {
  QFont font;
  font.setFamilies(
      {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

// A caption on the panel: red on black, top left aligned.
QLabel* StyleLabel(QLabel* label, const char* name, QRect geometry, const QFont& font) {
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(font);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setAutoFillBackground(true);
  QPalette pal = label->palette();
  pal.setColor(QPalette::Window, Qt::black);
  pal.setColor(QPalette::WindowText, kRed);
  label->setPalette(pal);
  return label;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                  const QFont& font) {
  return StyleLabel(new QLabel(caption, parent), name, geometry, font);
}

}  // namespace

// ---------------------------------------------------------------------------

TPanel::TPanel(QWidget* parent) : QFrame(parent) {}

void TPanel::addAutoSizeLabel(QLabel* label) {
  autoSized_.append(label);
  label->resize(label->sizeHint());
}

bool TPanel::event(QEvent* e) {
  // A child label whose text changed asks its parent for a new layout.
  if (e->type() == QEvent::LayoutRequest) fitLabels();
  return QFrame::event(e);
}

void TPanel::fitLabels() {
  for (QLabel* label : autoSized_) {
    const QSize hint = label->sizeHint();
    if (label->size() != hint) label->resize(hint);
  }
}

// ---------------------------------------------------------------------------

TFreq_Cnt_Top::TFreq_Cnt_Top(QWidget* parent)
    : QWidget(parent), module_(std::make_unique<Freq_Cnt::Module>(&faults_)) {
  setObjectName(QStringLiteral("Freq_Cnt_Top"));
  setWindowTitle(QString::fromLatin1(Freq_Cnt::WindowCaption));
  setFont(LabelFont(11, false));
  move(352, 128);
  setFixedSize(413, 164);

  Panel1 = new TPanel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 413, 164);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Panel1->setAutoFillBackground(true);
  QPalette panelPalette = Panel1->palette();
  panelPalette.setColor(QPalette::Window, Qt::black);
  Panel1->setPalette(panelPalette);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1);
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(10);
  Timer2->setTimerType(Qt::PreciseTimer);

  buildMenu();

  const QFont captionFont = LabelFont(19, false);
  Label1 = MakeLabel(Panel1, "Label1", QStringLiteral(" Sample Window: "), {88, 130, 153, 24},
                     captionFont);
  Label2 = MakeLabel(Panel1, "Label2", QStringLiteral("1 ms"), {250, 130, 40, 24}, captionFont);
  Label3 = MakeLabel(Panel1, "Label3", QStringLiteral("MHz"), {368, 96, 39, 24}, captionFont);
  QFont spinnerFont;
  spinnerFont.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"),
                           QStringLiteral("DejaVu Sans Mono")});
  spinnerFont.setStyleHint(QFont::Monospace);
  spinnerFont.setPixelSize(19);
  spinnerFont.setBold(true);
  Label4 = StyleLabel(new Freq_Cnt::SpinnerLabel(QStringLiteral("-"), Panel1), "Label4",
                      {373, 32, 11, 22}, spinnerFont);
  for (QLabel* label : {Label1, Label2, Label3}) Panel1->addAutoSizeLabel(label);
  // The spinner shows one character of a monospaced font, so its size never
  // changes. Fixed, a new caption asks the panel for no new layout.
  Label4->setFixedSize(Label4->sizeHint());

  Label2->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Label2, &QWidget::customContextMenuRequested, this, &TFreq_Cnt_Top::showGateMenu);

  Button1 = new QPushButton(QStringLiteral("Connect"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(330, 128, 75, 25);
  Button1->setFont(LabelFont(13, true));
  Button1->setVisible(false);
  connect(Button1, &QPushButton::clicked, this, &TFreq_Cnt_Top::Button1Click);

  for (int i = 0; i < 6; ++i) {
    auto* frame = new Frame7Seg::TF7Seg(Panel1);
    frame->setObjectName(QStringLiteral("F7Seg%1").arg(i + 1));
    frame->setGeometry(5 + 60 * i, 10, 60, 113);
    F7Seg[static_cast<size_t>(i)] = frame;
  }
  // Tab order: the button, then the frames left to right.
  QWidget::setTabOrder(Button1, F7Seg[0]);
  for (size_t i = 1; i < F7Seg.size(); ++i) QWidget::setTabOrder(F7Seg[i - 1], F7Seg[i]);

  connect(Timer1, &QTimer::timeout, this, &TFreq_Cnt_Top::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TFreq_Cnt_Top::Timer2Timer);

  // Faults are shown in error boxes; a lost module shows Connect.
  faults_.setConnectButton(Button1);
}

TFreq_Cnt_Top::~TFreq_Cnt_Top() = default;

void TFreq_Cnt_Top::buildMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  gateGroup_ = new QActionGroup(this);
  gateGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);

  auto addGate = [this](const char* name, const char* caption, void (TFreq_Cnt_Top::*handler)()) {
    QAction* item = PopupMenu1->addAction(QString::fromLatin1(caption));
    item->setObjectName(QString::fromLatin1(name));
    item->setCheckable(true);
    item->setActionGroup(gateGroup_);
    connect(item, &QAction::triggered, this, handler);
    return item;
  };
  Auto1 = addGate("Auto1", "Auto", &TFreq_Cnt_Top::Auto1Click);
  N1 = PopupMenu1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  N1sec1 = addGate("N1sec1", "1 sec", &TFreq_Cnt_Top::N1sec1Click);
  N500ms1 = addGate("N500ms1", "500 ms", &TFreq_Cnt_Top::N500ms1Click);
  N100ms1 = addGate("N100ms1", "100 ms", &TFreq_Cnt_Top::N100ms1Click);
  N10ms1 = addGate("N10ms1", "10 ms", &TFreq_Cnt_Top::N10ms1Click);
  N1ms1 = addGate("N1ms1", "1 ms", &TFreq_Cnt_Top::N1ms1Click);
  Auto1->setChecked(true);
  PopupMenu1->setDefaultAction(Auto1);  // drawn bold
}

void TFreq_Cnt_Top::showGateMenu(const QPoint& labelPos) {
  // The menu opens with its right edge at the mouse.
  const QPoint at = Label2->mapToGlobal(labelPos);
  PopupMenu1->popup(at - QPoint(PopupMenu1->sizeHint().width(), 0));
}

Freq_Cnt::ReadingWidgets TFreq_Cnt_Top::readingWidgets() const {
  Freq_Cnt::ReadingWidgets w;
  w.unitLabel = Label3;
  w.spinner = Label4;
  w.frames = F7Seg;
  return w;
}

Freq_Cnt::CycleWidgets TFreq_Cnt_Top::cycleWidgets() {
  Freq_Cnt::CycleWidgets w;
  w.Timer2 = Timer2;
  w.Label2 = Label2;
  w.Auto1 = Auto1;
  w.N1sec1 = N1sec1;
  w.N500ms1 = N500ms1;
  w.N100ms1 = N100ms1;
  w.N10ms1 = N10ms1;
  w.N1ms1 = N1ms1;
  w.reading = readingWidgets();
  w.module = module_.get();
  w.pacer = pacer_;
  return w;
}

// --- handlers ----------------------------------------------------------------

void TFreq_Cnt_Top::FormCreate() {
  F7Seg[0]->setPenColour(8, Frame7Seg::SegmentOnColour);
  StartConnection();
}

void TFreq_Cnt_Top::Timer2Timer() {
  Freq_Cnt::Timer2Timer(cycleWidgets());
  if (!Freq_Cnt::CycleRunning(module())) runDeferredChannelPhase();
}

void TFreq_Cnt_Top::N1sec1Click() {
  N1sec1->setChecked(true);
}
void TFreq_Cnt_Top::N500ms1Click() {
  N500ms1->setChecked(true);
}
void TFreq_Cnt_Top::N100ms1Click() {
  N100ms1->setChecked(true);
}
void TFreq_Cnt_Top::N10ms1Click() {
  N10ms1->setChecked(true);
}
void TFreq_Cnt_Top::Auto1Click() {
  Auto1->setChecked(true);
}
void TFreq_Cnt_Top::N1ms1Click() {
  N1ms1->setChecked(true);
}

void TFreq_Cnt_Top::Button1Click() {
  StartConnection();
}
