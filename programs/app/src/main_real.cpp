// The meter for a real Tarvo-IC-II on Linux: channel A through the kernel's
// USB-serial driver, configuration through the module maker's library.
#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/environment.h"
#include "app/meter.h"
#include "app/sim_options.h"
#include "cmdline/cmdline.h"
#include "kxlink/backend.h"
#include "kxlink/linux_backend.h"
#include "tarvoprg/backend.h"
#include "tarvoprg/maker_backend.h"
#include "ui/error_dialog.h"

namespace {

constexpr const char* kProgram = "tarvo-freq-meter";

QString Usage() {
  return cmdline::HelpText(
      QStringLiteral("tarvo-freq-meter [options]"),
      QStringLiteral(
          "Measures frequencies with a Tarvo-IC-II module on USB and shows them in a window. "
          "The FPGA configuration file freq_cnt_top.rbf must be in the working directory, and "
          "the module maker's programming library libtarvoprg.so where the dynamic loader "
          "finds it."),
      {app::SerialOption(), cmdline::HelpOption(), cmdline::VersionOption()},
      QStringLiteral("Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) are "
                     "handed to Qt.\n"));
}

// Answers --help, --version and wrong arguments, leaving Qt's own options to
// Qt. Gives the exit status when the program is to stop here, nothing when the
// meter is to start (with `serial` set from --serial).
std::optional<int> AnswerCommandLine(int argc, char** argv, std::string& serial) {
  QCommandLineParser parser;
  parser.addOptions({app::SerialOption(), cmdline::HelpOption(), cmdline::VersionOption()});
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  arguments = cmdline::WithoutQtOptions(arguments);
  QString error;
  if (!parser.parse(arguments)) {
    error = cmdline::MessageText(parser.errorText());
  } else if (!parser.positionalArguments().isEmpty()) {
    error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
  }
  if (!error.isEmpty()) {
    std::cerr << kProgram << ": " << error.toStdString() << "\n"
              << "Try '" << kProgram << " --help'.\n";
    return 2;
  }
  if (parser.isSet(QStringLiteral("help"))) {
    std::cout << Usage().toStdString();
    return 0;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    std::cout << cmdline::VersionText(QString::fromLatin1(kProgram)).toStdString();
    return 0;
  }
  serial = parser.value(QStringLiteral("serial")).toStdString();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the window system is touched, so that --help and
  // --version work without a display (help2man runs them at build time).
  std::string serial;
  if (const std::optional<int> status = AnswerCommandLine(argc, argv, serial)) return *status;

  app::PrepareEnvironment();
  QApplication application(argc, argv);
  app::SetUpApplication(application);

  std::string error;
  std::unique_ptr<tarvoprg::Backend> programmer = tarvoprg::LoadMakerBackend(error);
  if (!programmer) {
    // Without the programming library the meter cannot configure the module.
    const std::string message = tarvoprg::MakerLoadErrorText(error);
    std::fprintf(stderr, "tarvo-freq-meter: %s\n", message.c_str());
    ui::ShowErrorDialog(message);
    return 1;
  }
  std::unique_ptr<kxlink::Backend> usb = kxlink::MakeLinuxBackend();
  kxlink::SetBackend(usb.get());
  tarvoprg::SetBackend(programmer.get());

  const int status = app::RunMeter(application, serial);
  kxlink::SetBackend(nullptr);
  tarvoprg::SetBackend(nullptr);
  return status;
}
