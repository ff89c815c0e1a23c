#include "app/meter.h"

#include <QApplication>
#include <QIcon>

#include "app/freq_cnt.h"

namespace app {

void SetUpApplication(QApplication& application) {
  // What the desktop shows for the program; the window caption differs.
  QApplication::setApplicationName(QString::fromLatin1(Freq_Cnt::ApplicationTitle));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
  QApplication::setDesktopFileName(QStringLiteral("tarvo-freq-meter"));
  application.setWindowIcon(QIcon(QStringLiteral(":/icons/tarvo-freq-meter.png")));
  application.setQuitOnLastWindowClosed(true);
}

int RunMeter(QApplication& application) {
  TFreq_Cnt_Top window;
  window.FormCreate();
  window.show();
  return application.exec();
}

}  // namespace app
