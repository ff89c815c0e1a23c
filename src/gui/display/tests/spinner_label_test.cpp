// The spinner draws each caption from a picture of itself. What it shows must
// stay what a plain QLabel with the same caption, font, palette and size shows:
// on every turn of the spinner, and after anything that changes its look.
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QtTest/QtTest>
#include <functional>

#include "display/reading_display.h"
#include "display/spinner_label.h"

namespace {

// The spinner and a plain QLabel set up alike, side by side on a black panel.
struct SpinnerBeside {
  QWidget panel;
  Freq_Cnt::SpinnerLabel* spinner;
  QLabel* plain;

  SpinnerBeside() {
    panel.resize(60, 40);
    panel.setAutoFillBackground(true);
    QPalette black = panel.palette();
    black.setColor(QPalette::Window, Qt::black);
    panel.setPalette(black);
    spinner = new Freq_Cnt::SpinnerLabel(QStringLiteral("-"), &panel);
    plain = new QLabel(QStringLiteral("-"), &panel);
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(19);
    font.setBold(true);
    for (QLabel* label : {static_cast<QLabel*>(spinner), plain}) {
      label->setFont(font);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setAutoFillBackground(true);
      QPalette pal = label->palette();
      pal.setColor(QPalette::Window, Qt::black);
      pal.setColor(QPalette::WindowText, Qt::red);
      label->setPalette(pal);
    }
    spinner->setGeometry(5, 5, 11, 22);
    plain->setGeometry(30, 5, 11, 22);
  }

  // Both labels as the panel's picture shows them.
  QImage spinnerPixels() { return shot().copy(spinner->geometry()); }
  QImage plainPixels() { return shot().copy(plain->geometry()); }

  // Changes both labels alike.
  void both(const std::function<void(QLabel&)>& change) {
    change(*spinner);
    change(*plain);
  }

 private:
  QImage shot() { return panel.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

bool HasRed(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qRed(image.pixel(x, y)) > 128) return true;
    }
  }
  return false;
}

}  // namespace

class SpinnerLabelTest : public QObject {
  Q_OBJECT

 private slots:
  // Two full turns: every caption is drawn as a QLabel draws it, also the
  // second time it comes round (from its picture), and each one differs
  // from the one before.
  void turnsThroughAllFourCaptions() {
    SpinnerBeside row;
    row.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row.panel));
    const QStringList turn{"\\", "|", "/", "-"};
    QImage previous = row.spinnerPixels();
    QVERIFY(HasRed(previous));
    for (int step = 0; step < 8; ++step) {
      Freq_Cnt::AdvanceSpinner(*row.spinner);
      row.plain->setText(row.spinner->text());
      QCOMPARE(row.spinner->text(), turn[step % 4]);
      const QImage now = row.spinnerPixels();
      QCOMPARE(now, row.plainPixels());
      QVERIFY(now != previous);
      previous = now;
    }
  }

  void followsAChangeOfLook_data() {
    QTest::addColumn<std::function<void(QLabel&)>>("change");
    QTest::newRow("font") << std::function<void(QLabel&)>([](QLabel& l) {
      QFont f = l.font();
      f.setPixelSize(12);
      l.setFont(f);
    });
    QTest::newRow("palette") << std::function<void(QLabel&)>([](QLabel& l) {
      QPalette p = l.palette();
      p.setColor(QPalette::WindowText, QColor(71, 0, 0));
      p.setColor(QPalette::Window, QColor(0, 0, 64));
      l.setPalette(p);
    });
    QTest::newRow("alignment") << std::function<void(QLabel&)>(
        [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignBottom); });
    QTest::newRow("indent") << std::function<void(QLabel&)>([](QLabel& l) { l.setIndent(3); });
    QTest::newRow("size") << std::function<void(QLabel&)>([](QLabel& l) { l.resize(14, 30); });
  }

  // A picture made before the change must not be shown after it.
  void followsAChangeOfLook() {
    QFETCH(std::function<void(QLabel&)>, change);
    SpinnerBeside row;
    row.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row.panel));
    const QImage before = row.spinnerPixels();
    QCOMPARE(before, row.plainPixels());
    row.both(change);
    const QImage after = row.spinnerPixels();
    QCOMPARE(after, row.plainPixels());
    QVERIFY(after != before);
  }
};

QTEST_MAIN(SpinnerLabelTest)
#include "spinner_label_test.moc"
