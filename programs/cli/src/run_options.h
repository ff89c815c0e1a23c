// The options that measure and calibrate share: the gate and the times of a
// run, each with its one text and check.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <chrono>
#include <optional>
#include <string>

#include "engine/reading.h"

namespace cli {

// --gate GATE; `autoToo`: Auto is one of the choices (and the default),
// else the default is 1 s.
QCommandLineOption GateOption(bool autoToo);
// The gate given; nothing, with the usage message in `error`, when it is not
// one of the choices.
std::optional<engine::Gate> ReadGate(const QCommandLineParser& parser, bool autoToo,
                                     std::string& error);
// --duration TIME: "Stop after this time, e.g. 90s, 10min, ..." and `more`.
QCommandLineOption DurationOption(const QString& more = {});
// The time of --`option` ("90s", "10min", "250ms"); nothing, with the usage
// message in `error`, when it is not one.
std::optional<std::chrono::nanoseconds> ReadTime(const QCommandLineParser& parser,
                                                 const char* option, std::string& error);

}  // namespace cli
