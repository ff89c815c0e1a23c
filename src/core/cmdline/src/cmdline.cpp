#include "cmdline/cmdline.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace cmdline {
namespace {

constexpr qsizetype kOptionColumn = 30;
constexpr qsizetype kLineWidth = 79;

constexpr double kMinute = 60;
constexpr double kHour = 3600;
constexpr double kDay = 86400;
constexpr double kWeek = 7 * kDay;

// The names of the units of a duration, as systemd.time spells them, but
// for months and years: their length is not one a user would guess, and "M"
// for a month is too close to "m".
struct DurationUnit {
  QStringView name;
  double seconds;
};
constexpr DurationUnit kUnits[] = {
    {u"us", 1e-6},        {u"usec", 1e-6},       {u"\u00b5s", 1e-6}, {u"\u03bcs", 1e-6},
    {u"ms", 1e-3},        {u"msec", 1e-3},       {u"s", 1},          {u"sec", 1},
    {u"second", 1},       {u"seconds", 1},       {u"m", kMinute},    {u"min", kMinute},
    {u"minute", kMinute}, {u"minutes", kMinute}, {u"h", kHour},      {u"hr", kHour},
    {u"hour", kHour},     {u"hours", kHour},     {u"d", kDay},       {u"day", kDay},
    {u"days", kDay},      {u"w", kWeek},         {u"week", kWeek},   {u"weeks", kWeek},
};

// Breaks `text` into lines of at most `width` characters at blanks (a word
// longer than that stands on a line of its own).
QStringList Wrap(const QString& text, qsizetype width) {
  QStringList lines;
  QString line;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
      lines << line;
      line.clear();
    }
    line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

QString OptionNames(const QCommandLineOption& option) {
  QStringList names;
  for (const QString& name : option.names()) {
    names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
  }
  QString text = names.join(QStringLiteral(", "));
  if (!option.valueName().isEmpty()) text += QLatin1Char(' ') + option.valueName();
  return text;
}

}  // namespace

QString Version() {
  return QStringLiteral(TARVO_VERSION);
}

QString VersionText(const QString& program) {
  return program + QLatin1Char(' ') + Version() + QLatin1Char('\n');
}

QCommandLineOption HelpOption() {
  return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit."));
}

QCommandLineOption VersionOption() {
  return QCommandLineOption(QStringLiteral("version"),
                            QStringLiteral("Show the version and exit."));
}

QString HelpText(const QString& usage, const QString& description,
                 const QList<QCommandLineOption>& options, const QString& epilog) {
  QString text = QStringLiteral("Usage: ") + usage + QStringLiteral("\n");
  // Lines of the description that are too long are wrapped; the others (a
  // list laid out by hand, say) stay as they are.
  for (const QString& line : description.split(QLatin1Char('\n'))) {
    text += (line.size() > kLineWidth ? Wrap(line, kLineWidth).join(QLatin1Char('\n')) : line) +
            QLatin1Char('\n');
  }
  if (!options.isEmpty()) text += QStringLiteral("\nOptions:\n");
  for (const QCommandLineOption& option : options) {
    QString line = QStringLiteral("  ") + OptionNames(option);
    line = line.size() + 2 > kOptionColumn
               ? line + QLatin1Char('\n') + QString(kOptionColumn, QLatin1Char(' '))
               : line.leftJustified(kOptionColumn, QLatin1Char(' '));
    QString description = option.description();
    if (!option.defaultValues().isEmpty()) {
      description += QStringLiteral(" (default ") + option.defaultValues().join(QLatin1Char(',')) +
                     QLatin1Char(')');
    }
    const QString indent(kOptionColumn, QLatin1Char(' '));
    line += Wrap(description, kLineWidth - kOptionColumn).join(QLatin1Char('\n') + indent);
    text += line + QLatin1Char('\n');
  }
  if (!epilog.isEmpty()) text += QLatin1Char('\n') + epilog;
  return text;
}

QString MessageText(const QString& sentence) {
  QString text = sentence.trimmed();
  if (text.endsWith(QLatin1Char('.')) && !text.endsWith(QStringLiteral(".."))) text.chop(1);
  if (text.size() >= 2 && text.at(0).isUpper() && !text.at(1).isUpper()) {
    text[0] = text.at(0).toLower();
  }
  return text;
}

QString ParseErrorText(const QCommandLineParser& parser, const QStringList& arguments) {
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty()) {
    const QString& name = unknown.constFirst();
    // The name as given: "--name" or "--name=value" is a long option; any
    // other form (-x, -xyz, -name) was given with one dash.
    const QString longForm = QStringLiteral("--") + name;
    QString given = QStringLiteral("-") + name;
    for (const QString& arg : arguments.mid(1)) {
      if (arg == QStringLiteral("--")) break;
      if (arg == longForm || arg.startsWith(longForm + QLatin1Char('='))) {
        given = longForm;
        break;
      }
    }
    return QStringLiteral("unknown option '%1'").arg(given);
  }
  // Qt names the option as it was given in the other two texts.
  const QString error = parser.errorText();
  constexpr QLatin1String kMissing("Missing value after '");
  constexpr QLatin1String kUnexpected("Unexpected value after '");
  const auto quoted = [&error](qsizetype from) {
    return error.mid(from, error.lastIndexOf(QLatin1Char('\'')) - from);
  };
  if (error.startsWith(kMissing)) {
    return QStringLiteral("option '%1' requires an argument").arg(quoted(kMissing.size()));
  }
  if (error.startsWith(kUnexpected)) {
    return QStringLiteral("option '%1' doesn't allow an argument").arg(quoted(kUnexpected.size()));
  }
  return MessageText(error);
}

QString UsageErrorText(const QString& program, const QString& message) {
  return program + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + program +
         QStringLiteral(" --help' for more information.\n");
}

std::optional<std::chrono::nanoseconds> ParseDuration(QStringView text) {
  const QStringView all = text.trimmed();
  const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
  double seconds = 0;
  qsizetype at = 0;
  int terms = 0;
  bool unitless = false;
  while (at < all.size()) {
    // A number: digits with a fraction, or a fraction alone (".5s").
    const qsizetype from = at;
    while (at < all.size() && isDigit(all[at])) ++at;
    if (at < all.size() && all[at] == QLatin1Char('.')) {
      ++at;
      while (at < all.size() && isDigit(all[at])) ++at;
    }
    bool ok = false;
    const double value = all.mid(from, at - from).toDouble(&ok);
    if (!ok) return std::nullopt;
    while (at < all.size() && all[at].isSpace()) ++at;
    // Its unit: everything up to the next digit, dot or blank.
    const qsizetype unitFrom = at;
    while (at < all.size() && !isDigit(all[at]) && all[at] != QLatin1Char('.') &&
           !all[at].isSpace()) {
      ++at;
    }
    const QStringView name = all.mid(unitFrom, at - unitFrom);
    double scale = 1;
    if (name.isEmpty()) {
      unitless = true;
    } else {
      const auto unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                     [name](const DurationUnit& u) { return u.name == name; });
      if (unit == std::end(kUnits)) return std::nullopt;
      scale = unit->seconds;
    }
    seconds += value * scale;
    ++terms;
    while (at < all.size() && all[at].isSpace()) ++at;
  }
  // A bare number counts seconds, but only alone: "1h 30" says nothing clear.
  constexpr double kYear = 366.0 * kDay;
  if (terms == 0 || (unitless && terms > 1) || !std::isfinite(seconds) || seconds > kYear) {
    return std::nullopt;
  }
  return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

QStringList WithoutQtOptions(const QStringList& arguments) {
  // Qt's own options, as QGuiApplication and its X11 platform read them.
  const QStringList withValue = {QStringLiteral("platform"),
                                 QStringLiteral("platformpluginpath"),
                                 QStringLiteral("platformtheme"),
                                 QStringLiteral("plugin"),
                                 QStringLiteral("qwindowgeometry"),
                                 QStringLiteral("geometry"),
                                 QStringLiteral("qwindowicon"),
                                 QStringLiteral("icon"),
                                 QStringLiteral("qwindowtitle"),
                                 QStringLiteral("title"),
                                 QStringLiteral("display"),
                                 QStringLiteral("style"),
                                 QStringLiteral("stylesheet"),
                                 QStringLiteral("session"),
                                 QStringLiteral("name"),
                                 QStringLiteral("visual"),
                                 QStringLiteral("qmljsdebugger"),
                                 QStringLiteral("qdevicepixelratio")};
  const QStringList alone = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                             QStringLiteral("nograb"), QStringLiteral("dograb"),
                             QStringLiteral("sync")};
  QStringList out;
  bool options = true;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (i == 0 || !options || !arg.startsWith(QLatin1Char('-'))) {
      out << arg;
      continue;
    }
    if (arg == QStringLiteral("--")) {
      options = false;
      out << arg;
      continue;
    }
    QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    const bool valueAttached = equals >= 0;
    if (valueAttached) name.truncate(equals);
    if (withValue.contains(name)) {
      if (!valueAttached) ++i;  // its value
      continue;
    }
    if (alone.contains(name) && !valueAttached) continue;
    out << arg;
  }
  return out;
}

}  // namespace cmdline
