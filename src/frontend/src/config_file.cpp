#include "frontend/config_file.h"

#include <toml++/toml.h>
#include <QFile>
#include <array>
#include <cctype>
#include <charconv>

namespace frontend {
namespace {

const QString kModule = QStringLiteral("module");
const QString kSerial = QStringLiteral("serial");

// The option's name in the file: its first long name.
QString LongName(const QCommandLineOption& option) {
  for (const QString& name : option.names()) {
    if (name.size() > 1) return name;
  }
  return option.names().constFirst();
}

int LineOf(const toml::node& node) {
  return static_cast<int>(node.source().begin.line);
}

// A string, or a number as its shortest text; nothing for any other type.
std::optional<QString> ScalarText(const toml::node& node) {
  if (const auto* s = node.as_string()) return QString::fromStdString(s->get());
  if (const auto* i = node.as_integer()) return QString::number(i->get());
  if (const auto* f = node.as_floating_point()) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), f->get()).ptr;
    return QString::fromLatin1(text.data(), static_cast<int>(end - text.data()));
  }
  return std::nullopt;
}

// A TOML basic string.
QString Quoted(const QString& text) {
  QString out = QStringLiteral("\"");
  for (const QChar c : text) {
    if (c == u'"' || c == u'\\') {
      out += u'\\';
      out += c;
    } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out + u'"';
}

class Reader {
 public:
  Reader(QString path, const QList<QCommandLineOption>& options, const QStringList& repeatable)
      : path_(std::move(path)), options_(options), repeatable_(repeatable) {}

  // Empty when every key of `table` was taken.
  std::string read(const toml::table& table, std::vector<ConfigFile::Entry>& entries) {
    for (const auto& [key, node] : table) {
      const QString name = QString::fromStdString(std::string(key.str()));
      const int line = static_cast<int>(key.source().begin.line);
      std::string problem = name == kModule && repeatable_.contains(kSerial)
                                ? modules(node, line, entries)
                                : value(name, node, line, entries);
      if (!problem.empty()) return problem;
    }
    return {};
  }

 private:
  std::string at(int line, const std::string& message) const {
    return path_.toStdString() + ":" + std::to_string(line) + ": " + message;
  }

  const QCommandLineOption* find(const QString& name) const {
    for (const QCommandLineOption& option : options_) {
      if (option.names().contains(name) && name.size() > 1) return &option;
    }
    return nullptr;
  }

  std::string value(const QString& name, const toml::node& node, int line,
                    std::vector<ConfigFile::Entry>& entries) const {
    const QCommandLineOption* option = find(name);
    std::string key = "'";
    key += name.toStdString();
    key += '\'';
    if (!option) return at(line, "unknown key " + key);
    const QString option_name = LongName(*option);
    if (option->valueName().isEmpty()) {
      const auto* flag = node.as_boolean();
      if (!flag) return at(LineOf(node), key + " takes true or false");
      if (flag->get()) entries.push_back({option_name, std::nullopt, LineOf(node)});
      return {};
    }
    if (const auto* array = node.as_array(); array && repeatable_.contains(option_name)) {
      for (const toml::node& element : *array) {
        const auto text = ScalarText(element);
        if (!text) return at(LineOf(element), key + " takes a list of strings");
        entries.push_back({option_name, *text, LineOf(element)});
      }
      return {};
    }
    const auto text = ScalarText(node);
    if (!text) {
      return at(LineOf(node),
                key + (repeatable_.contains(option_name) ? " takes a string or a list of strings"
                                                         : " takes a string"));
    }
    entries.push_back({option_name, *text, LineOf(node)});
    return {};
  }

  // [[module]] tables: the serial number of each (required), nothing else.
  std::string modules(const toml::node& node, int line,
                      std::vector<ConfigFile::Entry>& entries) const {
    if (!node.is_array_of_tables()) return at(line, "'module' takes [[module]] tables");
    for (const toml::node& element : *node.as_array()) {
      const toml::table& table = *element.as_table();
      if (!table.contains("serial")) {
        return at(LineOf(element), "[[module]] without its serial number (serial = \"...\")");
      }
      for (const auto& [key, value] : table) {
        if (key.str() != "serial") {
          return at(static_cast<int>(key.source().begin.line),
                    "unknown key '" + std::string(key.str()) + "' in [[module]]");
        }
        const auto* serial = value.as_string();
        if (!serial) return at(LineOf(value), "'serial' takes a string");
        entries.push_back({kSerial, QString::fromStdString(serial->get()), LineOf(value)});
      }
    }
    return {};
  }

  QString path_;
  const QList<QCommandLineOption>& options_;
  const QStringList& repeatable_;
};

}  // namespace

std::variant<ConfigFile, std::string> ConfigFile::Read(const QString& path,
                                                       const QList<QCommandLineOption>& options,
                                                       const QStringList& repeatable) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return "cannot read " + path.toStdString() + ": " + file.errorString().toStdString();
  }
  const QByteArray text = file.readAll();
  ConfigFile config;
  config.path_ = path;
  try {
    const toml::table table =
        toml::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                    path.toStdString());
    Reader reader(path, options, repeatable);
    if (std::string problem = reader.read(table, config.entries_); !problem.empty()) {
      return problem;
    }
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    return path.toStdString() + ":" + std::to_string(begin.line) + ":" +
           std::to_string(begin.column) + ": " + std::string(error.description());
  }
  return config;
}

QStringList ConfigFile::arguments(const QCommandLineParser& commandLine) {
  QStringList out;
  overridden_.clear();
  for (const Entry& e : entries_) {
    if (commandLine.isSet(e.option)) {
      if (!overridden_.contains(e.option)) overridden_ << e.option;
      continue;
    }
    // One argument "--name=value", so that a value that begins with a dash
    // is not taken for an option.
    out << QStringLiteral("--") + e.option + (e.value ? QStringLiteral("=") + *e.value : QString());
  }
  return out;
}

std::string ConfigFile::whereNamed(const std::string& message) const {
  for (std::size_t at = message.find("--"); at != std::string::npos;
       at = message.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < message.size() &&
           (std::isalnum(static_cast<unsigned char>(message[end])) != 0 || message[end] == '-')) {
      ++end;
    }
    const QString name = QString::fromStdString(message.substr(at + 2, end - at - 2));
    if (overridden_.contains(name)) continue;
    for (const Entry& e : entries_) {
      if (e.option == name) return path_.toStdString() + ":" + std::to_string(e.line) + ": ";
    }
  }
  return {};
}

QString EffectiveSettings(const QCommandLineParser& parser,
                          const QList<QCommandLineOption>& options, const QStringList& repeatable) {
  QString out;
  for (const QCommandLineOption& option : options) {
    const QString name = LongName(option);
    if (option.valueName().isEmpty()) {
      out +=
          name + (parser.isSet(name) ? QStringLiteral(" = true\n") : QStringLiteral(" = false\n"));
      continue;
    }
    if (!parser.isSet(name)) {
      const QStringList defaults = option.defaultValues();
      out += defaults.isEmpty() ? QStringLiteral("# %1 is not set\n").arg(name)
                                : QStringLiteral("# %1 = %2  (the default)\n")
                                      .arg(name, Quoted(defaults.constLast()));
      continue;
    }
    if (repeatable.contains(name)) {
      QStringList quoted;
      for (const QString& value : parser.values(name)) quoted << Quoted(value);
      out +=
          name + QStringLiteral(" = [") + quoted.join(QStringLiteral(", ")) + QStringLiteral("]\n");
    } else {
      out += name + QStringLiteral(" = ") + Quoted(parser.value(name)) + u'\n';
    }
  }
  return out;
}

}  // namespace frontend
