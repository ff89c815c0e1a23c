#include "testsupport/dialog_recorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace testsupport {

DialogRecorder::DialogRecorder() {
  timer_.setInterval(1);
  connect(&timer_, &QTimer::timeout, this, &DialogRecorder::poll);
  timer_.start();
}

DialogRecorder::~DialogRecorder() = default;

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
