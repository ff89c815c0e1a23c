#include "testsupport/dialog_recorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>

namespace testsupport {

DialogRecorder::DialogRecorder() {
  timer_.setInterval(1);
  connect(&timer_, &QTimer::timeout, this, &DialogRecorder::poll);
  timer_.start();
}

DialogRecorder::~DialogRecorder() {
  if (atOnce_) qApp->removeEventFilter(this);
}

void DialogRecorder::answerAtOnce() {
  if (atOnce_) return;
  atOnce_ = true;
  qApp->installEventFilter(this);
}

bool DialogRecorder::eventFilter(QObject* watched, QEvent* event) {
  // The box is shown before its event loop starts; the queued poll runs inside it.
  if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) != nullptr) {
    QMetaObject::invokeMethod(this, &DialogRecorder::poll, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

QStringList DialogRecorder::texts() const {
  QStringList out;
  for (const auto& d : dialogs_) out << d.text;
  return out;
}

void DialogRecorder::poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible() || box->property("recorded").toBool()) return;
  box->setProperty("recorded", true);
  RecordedDialog d;
  d.title = box->windowTitle();
  d.text = box->text();
  d.errorIcon = box->icon() == QMessageBox::Critical;
  for (QAbstractButton* b : box->buttons()) d.buttons << b->text().remove(QLatin1Char('&'));
  dialogs_.append(d);
  if (hook_) hook_(d);
  if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
    ok->click();
  } else {
    box->reject();
  }
}

}  // namespace testsupport
