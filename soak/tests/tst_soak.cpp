// The meter under random faults for SOAK_EXCHANGES count exchanges (default
// 100,000) from the seed SOAK_SEED; every check of the run is made after each
// cycle, and the summary of faults and outcomes is printed at the end.
#include <QTest>
#include <cstdio>

#include "soak_harness.h"

namespace {

QtMessageHandler g_previousHandler = nullptr;

// The offscreen platform warns at every box it shows; thousands of the same
// line would bury the summary.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QStringLiteral("does not support propagateSizeHints"))) return;
  if (g_previousHandler != nullptr) g_previousHandler(type, context, text);
}

}  // namespace

class SoakTest : public QObject {
  Q_OBJECT
 private slots:
  void meterUnderRandomFaults();
};

void SoakTest::meterUnderRandomFaults() {
  g_previousHandler = qInstallMessageHandler(QuietHandler);
  const soak::Options options = soak::OptionsFromEnvironment();
  std::printf("soak: seed %llu (SOAK_SEED), %llu exchanges (SOAK_EXCHANGES)\n",
              static_cast<unsigned long long>(options.seed),
              static_cast<unsigned long long>(options.exchanges));
  std::fflush(stdout);
  const soak::Result result = soak::Run(options);
  std::printf("%s", qPrintable(soak::Summary(options, result)));
  if (!result.failure.isEmpty()) std::printf("soak: FAILED: %s\n", qPrintable(result.failure));
  std::fflush(stdout);
  qInstallMessageHandler(g_previousHandler);

  QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
  QVERIFY(result.exchanges >= options.exchanges);
  // Every kind of outcome the run is there to reach did happen.
  QVERIFY(result.outcomes.count("readings") > 0);
  QVERIFY(result.outcomes.count("time-outs") > 0);
  QVERIFY(result.outcomes.count("reconnects") > 0);
  QVERIFY(result.outcomes.count("fault-free cycles checked") > 0);
  // Memory stays flat once the run has warmed up.
  constexpr int64_t kBound = 8 * 1024 * 1024;
  QVERIFY(result.memoryAtTenth > 0 && result.memoryAtEnd > 0);
  QVERIFY2(result.memoryAtEnd - result.memoryAtTenth < kBound,
           qPrintable(QStringLiteral("memory grew from %1 to %2 bytes")
                          .arg(result.memoryAtTenth)
                          .arg(result.memoryAtEnd)));
}

QTEST_MAIN(SoakTest)
#include "tst_soak.moc"
