#include "app/error_dialog.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace app {

void ShowErrorDialog(std::string_view text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                  QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("ErrorDialog"));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    box.adjustSize();
    QRect area = screen->availableGeometry();
    box.move(area.center() - box.rect().center());
  }
  box.exec();
}

}  // namespace app
