// The meter's main window and the state shared across the program.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <string>

#include "app/cycle.h"
#include "app/dialog_listener.h"
#include "display/frame7seg.h"
#include "display/reading_display.h"
#include "link/module.h"
#include "measure/pacer.h"

namespace Freq_Cnt {

// Module-name candidates and the configuration file.
extern const std::string SecondDeviceName;   // "Tarvo-IC-II"
extern const std::string ThirdDeviceName;    // "TarvoIC-II"
extern const std::string BitstreamFileName;  // "freq_cnt_top.rbf"

inline constexpr const char* WindowCaption = "Tarvo-IC Frequency Meter";
inline constexpr const char* ApplicationTitle = "Tarvo-IC-II Frequency Meter";

}  // namespace Freq_Cnt

// The black panel that fills the window. Labels marked as auto-sized keep
// their left edge and take the size of their text whenever it changes.
class TPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent);
  void addAutoSizeLabel(QLabel* label);

 protected:
  bool event(QEvent* e) override;

 private:
  void fitLabels();
  QList<QLabel*> autoSized_;
};

class TFreq_Cnt_Top : public QWidget {
  Q_OBJECT
 public:
  explicit TFreq_Cnt_Top(QWidget* parent = nullptr);
  ~TFreq_Cnt_Top() override;

  TPanel* Panel1;
  QTimer* Timer1;
  QTimer* Timer2;
  QMenu* PopupMenu1;
  QAction* N1sec1;
  QAction* N500ms1;
  QAction* N100ms1;
  QAction* N10ms1;
  QAction* Auto1;
  QAction* N1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QAction* N1ms1;
  QLabel* Label4;
  QPushButton* Button1;
  std::array<Frame7Seg::TF7Seg*, 6> F7Seg;  // F7Seg[0] is F7Seg1, the leftmost

  Freq_Cnt::ReadingWidgets readingWidgets() const;
  Freq_Cnt::CycleWidgets cycleWidgets();

  // The window's module: its handle, buffers, name candidate and flags. Its
  // faults are shown in error boxes.
  Freq_Cnt::Module& module() { return *module_; }
  // The wait between two polls of the receive queue (default, and with
  // nullptr: the event loop). The pacer must outlive its use.
  void setPacer(Freq_Cnt::Pacer* pacer) { pacer_ = pacer != nullptr ? pacer : &ownPacer_; }
  Freq_Cnt::Pacer& pacer() { return *pacer_; }
  // Configures the module (up to three tries) and arms Timer1.
  void StartConnection();

 public slots:
  void FormCreate();
  void Timer1Timer();
  void Timer2Timer();
  void N1sec1Click();
  void N500ms1Click();
  void N100ms1Click();
  void N10ms1Click();
  void Auto1Click();
  void N1ms1Click();
  void Button1Click();

 private:
  void buildMenu();
  void showGateMenu(const QPoint& labelPos);
  void runDeferredChannelPhase();
  QActionGroup* gateGroup_;
  bool channelPhaseDeferred_ = false;
  app::DialogListener faults_;
  std::unique_ptr<Freq_Cnt::Module> module_;
  Freq_Cnt::EventLoopPacer ownPacer_;
  Freq_Cnt::Pacer* pacer_ = &ownPacer_;
};
