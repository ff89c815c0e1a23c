#include "app/meter.h"

#include <QApplication>
#include <QIcon>

#include "app/freq_cnt.h"

// The icon resource is compiled into this static library. Nothing in it is
// referenced by name, so the linker would leave it out of the programs unless
// its initialiser is called; Q_INIT_RESOURCE must be used outside a namespace.
static void InitAppResources() {
  Q_INIT_RESOURCE(app);
}

namespace app {

void SetUpApplication(QApplication& application) {
  // What the desktop shows for the program; the window caption differs.
  QApplication::setApplicationName(QString::fromLatin1(Freq_Cnt::ApplicationTitle));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
  QApplication::setDesktopFileName(QStringLiteral("tarvo-freq-meter"));
  InitAppResources();
  application.setWindowIcon(QIcon(QStringLiteral(":/icons/tarvo-freq-meter.png")));
  application.setQuitOnLastWindowClosed(true);
}

int RunMeter(QApplication& application, const std::string& serial) {
  TFreq_Cnt_Top window;
  window.module().WantedSerial = serial;
  window.FormCreate();
  window.show();
  return application.exec();
}

}  // namespace app
