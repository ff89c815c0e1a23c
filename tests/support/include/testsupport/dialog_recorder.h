// Answers the meter's modal error boxes during a test: every box that opens is
// recorded (caption, text, icon, buttons) and closed with its OK button.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace testsupport {

struct RecordedDialog {
  QString title;
  QString text;
  bool errorIcon = false;
  QStringList buttons;
};

class DialogRecorder : public QObject {
  Q_OBJECT
 public:
  DialogRecorder();
  ~DialogRecorder() override;

  const QList<RecordedDialog>& dialogs() const { return dialogs_; }
  QStringList texts() const;
  void clear() { dialogs_.clear(); }
  // Called while a box is open, before it is closed (for checks made inside it).
  void onDialog(std::function<void(const RecordedDialog&)> hook) { hook_ = std::move(hook); }
  // Answers each box as soon as its own event loop runs, instead of at the
  // next 1 ms poll (for tests that meet many boxes).
  void answerAtOnce();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void poll();
  QTimer timer_;
  QList<RecordedDialog> dialogs_;
  std::function<void(const RecordedDialog&)> hook_;
  bool atOnce_ = false;
};

}  // namespace testsupport
