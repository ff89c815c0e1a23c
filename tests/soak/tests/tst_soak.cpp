// The meter under random faults for SOAK_EXCHANGES count exchanges (default
// 100,000) from the seed SOAK_SEED; every check of the run is made after each
// cycle, and the summary of faults and outcomes is printed at the end.
#include <QApplication>
#include <QTest>
#include <algorithm>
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

int main(int argc, char** argv) {
  // Qt Test ends a test function after five minutes; a long run needs more:
  // two milliseconds an exchange, which a sanitizer build keeps well within.
  if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) {
    const uint64_t ms = std::max<uint64_t>(300'000, soak::OptionsFromEnvironment().exchanges * 2);
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(static_cast<qulonglong>(ms)));
  }
  QApplication app(argc, argv);
  SoakTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_soak.moc"
