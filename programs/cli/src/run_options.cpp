#include "run_options.h"

#include "cmdline/cmdline.h"

namespace cli {
namespace {

std::string Text(const QCommandLineParser& parser, const char* option) {
  return parser.value(QString::fromLatin1(option)).toStdString();
}

}  // namespace

QCommandLineOption GateOption(bool autoToo) {
  if (autoToo) {
    return {QStringLiteral("gate"),
            QStringLiteral("Gate time: auto (start at 1 ms, lengthen until 1000 counts or 1 s), "
                           "1s, 500ms, 100ms, 10ms or 1ms."),
            QStringLiteral("GATE"), QStringLiteral("auto")};
  }
  return {QStringLiteral("gate"), QStringLiteral("Gate time: 1s, 500ms, 100ms, 10ms or 1ms."),
          QStringLiteral("GATE"), QStringLiteral("1s")};
}

std::optional<engine::Gate> ReadGate(const QCommandLineParser& parser, bool autoToo,
                                     std::string& error) {
  const auto gate = engine::ParseGate(Text(parser, "gate"));
  if (!gate || (!autoToo && engine::IsAuto(*gate))) {
    error = "invalid value '" + Text(parser, "gate") + "' for --gate: give " +
            (autoToo ? "auto, " : "") + "1s, 500ms, 100ms, 10ms or 1ms";
    return std::nullopt;
  }
  return gate;
}

QCommandLineOption DurationOption(const QString& more) {
  QString help = QStringLiteral(
      "Stop after this time, e.g. 90s, 10min, 2h, 1h30min (units us, ms, s, min, h, d, w as "
      "systemd writes them).");
  if (!more.isEmpty()) help += QLatin1Char(' ') + more;
  return {QStringLiteral("duration"), help, QStringLiteral("TIME")};
}

std::optional<std::chrono::nanoseconds> ReadTime(const QCommandLineParser& parser,
                                                 const char* option, std::string& error) {
  const auto time = cmdline::ParseDuration(parser.value(QString::fromLatin1(option)));
  if (!time) {
    error = "invalid value '" + Text(parser, option) + "' for --" + option +
            ": give e.g. 90s, 10min, 2h or 250ms";
  }
  return time;
}

}  // namespace cli
