// tarvo-freq scan: the devices the USB driver library sees, one per line.
#include <QCommandLineParser>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "devices.h"
#include "module.h"

namespace cli {
namespace {

std::string Padded(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace

int RunScan(const QStringList& arguments) {
  const QString& program = arguments.constFirst();
  QCommandLineParser parser;
  if (const auto exit = ParseCommand(parser, arguments, ModuleOptions(),
                                     QStringLiteral("tarvo-freq scan [options]"),
                                     QStringLiteral("Lists the modules and channels the USB driver "
                                                    "library sees: description, serial number and "
                                                    "device node."))) {
    return *exit;
  }
  ModuleBackends::Failure failure = ModuleBackends::Failure::None;
  std::string message;
  const auto backends = ModuleBackends::Install(parser, false, failure, message);
  if (!backends) {
    return failure == ModuleBackends::Failure::Usage ? UsageError(program, message)
                                                     : kExitCannotStart;
  }

  std::string error;
  const std::vector<Device> devices = ListDevices(error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: cannot list the devices: %s\n", program.toLocal8Bit().constData(),
                 error.c_str());
    return kExitCannotStart;
  }
  if (devices.empty()) {
    std::puts("no module found");
    return kExitOk;
  }
  std::size_t descriptionWidth = 11;
  std::size_t serialWidth = 6;
  for (const auto& d : devices) {
    descriptionWidth = std::max(descriptionWidth, d.description.size());
    serialWidth = std::max(serialWidth, d.serial.size());
  }
  std::string table =
      Padded("DESCRIPTION", descriptionWidth + 2) + Padded("SERIAL", serialWidth + 2) + "DEVICE\n";
  for (const auto& d : devices) {
    table += Padded(d.description, descriptionWidth + 2) + Padded(d.serial, serialWidth + 2) +
             d.location + "\n";
  }
  std::fputs(table.c_str(), stdout);
  return kExitOk;
}

}  // namespace cli
