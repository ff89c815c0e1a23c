// A test-only SCPI server: serves a deterministic simulated counter through
// RunServeCommand, for the tests with a real SCPI client.
//
//   scpi_test_server [--listen ADDRESS:PORT] [--frequency HZ]
//
// Each reading takes as long as its gates would on the module (Auto: every
// gate it tried) and gives the count the module would give for HZ.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include "loop_counter.h"

#include "scpi/serve.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption listen(
      "listen", "Address and port to listen on.", "ADDRESS:PORT",
      QString::fromUtf8(scpi::DefaultListen.data(), scpi::DefaultListen.size()));
  const QCommandLineOption frequency("frequency", "Simulated frequency in Hz.", "HZ", "12345678");
  parser.addOption(listen);
  parser.addOption(frequency);
  parser.process(app);
  bool ok = false;
  const double hz = parser.value(frequency).toDouble(&ok);
  if (!ok || hz < 0) {
    std::fprintf(stderr, "scpi_test_server: bad --frequency\n");
    return 2;
  }
  scpitest::LoopCounter counter(hz, scpitest::LoopCounter::Wait::GateTime);
  scpi::ServeOptions options;
  options.listen = parser.value(listen).toStdString();
  return scpi::RunServeCommand(counter, options);
}
