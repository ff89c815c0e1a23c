// The main window as the user first sees it: caption, size, the panel and its
// labels, the six digits reading 0.00000, and the gate menu on the gate label.
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "app/freq_cnt.h"
#include "app/meter.h"
#include "display/reading.h"

namespace {

// Centre of each shape (segments a..g, then the point) inside a frame.
constexpr QPoint kShapeCentre[8] = {{26, 3}, {48, 29}, {48, 79}, {26, 103},
                                    {3, 79}, {3, 29},  {26, 53}, {56, 103}};

// The lowest byte of a colour value is red, then green, then blue, while qRgb takes the parts in
// that order and packs red highest. So 255 is full red and 64 a dark red.
QRgb ColourValueToRgb(uint32_t value) {
  return qRgb(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
              static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace

// Each test builds its own window and leaves FormCreate uncalled, so no connection is started and
// the captions stay as constructed.
class TestWindow : public QObject {
  Q_OBJECT
 private slots:
  void initialWindow();
  void initialDigitsOnScreen();
  void gateMenuItems();
  void menuChoiceLeavesOneChecked_data();
  void menuChoiceLeavesOneChecked();
  void rightClickOnGateLabelOpensMenuAtMouse();
  void rightClickElsewhereOpensNothing();
  void closingEndsTheEventLoop();
};

void TestWindow::initialWindow() {
  TFreq_Cnt_Top w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.windowTitle(), QStringLiteral("Tarvo-IC Frequency Meter"));
  QCOMPARE(w.size(), QSize(413, 164));
  // Equal minimum and maximum sizes keep the user from resizing the window.
  QCOMPARE(w.minimumSize(), QSize(413, 164));
  QCOMPARE(w.maximumSize(), QSize(413, 164));
  QCOMPARE(w.Panel1->geometry(), QRect(0, 0, 413, 164));
  QCOMPARE(w.Label1->text(), QStringLiteral(" Sample Window: "));
  QCOMPARE(w.Label2->text(), QStringLiteral("1 ms"));
  QCOMPARE(w.Label3->text(), QStringLiteral("MHz"));
  QCOMPARE(w.Label4->text(), QStringLiteral("-"));
  QCOMPARE(w.Label1->pos(), QPoint(88, 130));
  QCOMPARE(w.Label2->pos(), QPoint(250, 130));
  QCOMPARE(w.Label3->pos(), QPoint(368, 96));
  QCOMPARE(w.Label4->pos(), QPoint(373, 32));
  QCOMPARE(w.Label1->font().pixelSize(), 19);
  QVERIFY(w.Label4->font().bold());
  QCOMPARE(w.Button1->text(), QStringLiteral("Connect"));
  QCOMPARE(w.Button1->geometry(), QRect(330, 128, 75, 25));
  // A child of a hidden window is never visible, so this says something only because the window
  // has been shown.
  QVERIFY(!w.Button1->isVisible());
  QVERIFY(!w.Timer1->isActive());
  QVERIFY(!w.Timer2->isActive());
  QCOMPARE(w.Timer1->interval(), 1);
  QCOMPARE(w.Timer2->interval(), 10);
  for (int i = 0; i < 6; ++i) {
    // The frames stand side by side without a gap: the last starts at 5 + 60 * 5 = 305 and ends
    // before x 365, left of the unit label at 368.
    QCOMPARE(w.F7Seg[static_cast<size_t>(i)]->geometry(), QRect(5 + 60 * i, 10, 60, 113));
  }
  // Every spinner caption has the same size, the one the spinner keeps.
  const QSize spinnerSize = w.Label4->size();
  // "-" comes last, which puts the initial caption back.
  for (const char* caption : {"\\", "|", "/", "-"}) {
    w.Label4->setText(QString::fromLatin1(caption));
    QCOMPARE(w.Label4->sizeHint(), spinnerSize);
  }
  // A label keeps its left edge and takes the size of a new caption.
  w.Label2->setText(QStringLiteral("500 ms"));
  // The label may get its new size only once the event loop has run, hence the retrying compare.
  QTRY_COMPARE(w.Label2->size(), w.Label2->sizeHint());
  QCOMPARE(w.Label2->pos(), QPoint(250, 130));
}

void TestWindow::initialDigitsOnScreen() {
  TFreq_Cnt_Top w;
  // The creation handler's first step, without the connection it starts.
  w.F7Seg[0]->setPenColour(8, Frame7Seg::SegmentOnColour);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const QImage image = w.grab().toImage();
  // At a device pixel ratio other than 1 the image would have another size, and the positions
  // sampled below would miss their shapes.
  QCOMPARE(image.size(), QSize(413, 164));
  for (int frame = 0; frame < 6; ++frame) {
    const QPoint origin(5 + 60 * frame, 10);
    for (int shape = 0; shape < 8; ++shape) {
      // A zero lights segments a to f (255) and leaves the middle bar g dim (64). The point is
      // black except in the first frame. In frame 2, for example, g is sampled at (125 + 26, 10 +
      // 53) = (151, 63).
      uint32_t want = shape < 6 ? 255u : shape == 6 ? 64u : 0u;
      if (shape == 7 && frame == 0) want = 255u;
      const QPoint at = origin + kShapeCentre[shape];
      QCOMPARE(QColor(image.pixel(at)).rgb(), ColourValueToRgb(want));
    }
  }
  // The panel is black between the digits.
  QCOMPARE(QColor(image.pixel(25, 35)).rgb(), qRgb(0, 0, 0));
  QCOMPARE(QColor(image.pixel(200, 5)).rgb(), qRgb(0, 0, 0));
  if (const QByteArray dir = qgetenv("METER_GRAB_DIR"); !dir.isEmpty()) {
    image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/window-initial.png"));
  }
}

void TestWindow::gateMenuItems() {
  TFreq_Cnt_Top w;
  const QList<QAction*> items = w.PopupMenu1->actions();
  QStringList captions;
  for (QAction* a : items) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
  QCOMPARE(captions, (QStringList{"Auto", "-", "1 sec", "500 ms", "100 ms", "10 ms", "1 ms"}));
  QVERIFY(w.Auto1->isChecked());
  QCOMPARE(w.PopupMenu1->defaultAction(), w.Auto1);
  for (QAction* a : {w.Auto1, w.N1sec1, w.N500ms1, w.N100ms1, w.N10ms1, w.N1ms1}) {
    QVERIFY(a->isCheckable());
    QVERIFY(a->actionGroup() != nullptr);
    // One shared exclusive group is what unchecks the former gate when another is chosen.
    QCOMPARE(a->actionGroup(), w.Auto1->actionGroup());
  }
  QVERIFY(w.Auto1->actionGroup()->isExclusive());
  QVERIFY(!w.N1->isCheckable());
  // With this policy the label emits a signal on a right click instead of handling the menu event
  // itself; the window keeps the default policy.
  QCOMPARE(w.Label2->contextMenuPolicy(), Qt::CustomContextMenu);
  QCOMPARE(w.contextMenuPolicy(), Qt::DefaultContextMenu);
}

void TestWindow::menuChoiceLeavesOneChecked_data() {
  QTest::addColumn<QString>("item");
  for (const char* name : {"Auto1", "N1sec1", "N500ms1", "N100ms1", "N10ms1", "N1ms1"}) {
    QTest::newRow(name) << QString::fromLatin1(name);
  }
}

void TestWindow::menuChoiceLeavesOneChecked() {
  QFETCH(QString, item);
  TFreq_Cnt_Top w;
  // Looks the action up by its object name, so these names must match the ones set in the window.
  auto* chosen = w.findChild<QAction*>(item);
  QVERIFY(chosen != nullptr);
  // Chosen twice: the second time it is already checked and stays so.
  for (int round = 0; round < 2; ++round) {
    // Acts like a click on the item. Triggering a lone checkable action twice would uncheck it;
    // the exclusive group prevents that.
    chosen->trigger();
    for (QAction* a : {w.Auto1, w.N1sec1, w.N500ms1, w.N100ms1, w.N10ms1, w.N1ms1}) {
      QCOMPARE(a->isChecked(), a == chosen);
    }
  }
  QCOMPARE(w.Label2->text(), QStringLiteral("1 ms"));  // a choice changes no label
}

void TestWindow::rightClickOnGateLabelOpensMenuAtMouse() {
  TFreq_Cnt_Top w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // The click goes to the native window, so that Qt finds the widget under the mouse itself; the
  // position must therefore be in window coordinates.
  const QPoint inWindow = w.Label2->mapTo(&w, QPoint(10, 10));
  QTest::mouseClick(w.windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);
  QTRY_VERIFY(w.PopupMenu1->isVisible());
  const QPoint mouse = w.mapToGlobal(inWindow);
  // QRect::right() is the last column inside the rectangle, so the menu ends just left of the
  // mouse: with the mouse at x 260, right() is 259.
  QCOMPARE(w.PopupMenu1->geometry().right() + 1, mouse.x());
  QCOMPARE(w.PopupMenu1->geometry().top(), mouse.y());
  w.PopupMenu1->close();
}

void TestWindow::rightClickElsewhereOpensNothing() {
  TFreq_Cnt_Top w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // These lie on the first digit, the "Sample Window" label, the unit label and the bare panel
  // corner.
  for (QPoint at : {QPoint(30, 60), QPoint(120, 140), QPoint(380, 110), QPoint(5, 5)}) {
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    // Runs the event loop for a moment, so that a menu opened with a delay would be noticed too.
    QTest::qWait(20);
    QVERIFY2(!w.PopupMenu1->isVisible(),
             qPrintable(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y())));
    QVERIFY(QApplication::activePopupWidget() == nullptr);
  }
}

void TestWindow::closingEndsTheEventLoop() {
  TFreq_Cnt_Top w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
  // The zero timer fires only once exec() is running, so the close happens inside the loop.
  // Closing the last window must then end it with code 0 and announce the quit once.
  QTimer::singleShot(0, &w, &QWidget::close);
  QCOMPARE(qApp->exec(), 0);
  QCOMPARE(quit.count(), 1);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
