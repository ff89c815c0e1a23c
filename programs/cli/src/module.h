// The module a command talks to: the simulated one (--sim and its options),
// or a real one through the Linux backends of the two driver libraries.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <memory>
#include <string>

namespace cli {

class Console;

// --sim and the simulated module's options.
QList<QCommandLineOption> ModuleOptions();

class ModuleBackends {
 public:
  enum class Failure { None, Usage, Unavailable };

  // Installs the backends the parsed options ask for; `withProgrammer` also
  // loads the programming library (for a real module, the maker's). Null and
  // a message on failure.
  static std::unique_ptr<ModuleBackends> Install(const QCommandLineParser& parser,
                                                 bool withProgrammer, Failure& failure,
                                                 std::string& message);
  ~ModuleBackends();
  ModuleBackends(const ModuleBackends&) = delete;
  ModuleBackends& operator=(const ModuleBackends&) = delete;

  bool simulated() const;

  // Install() for a command that configures the module: on failure the
  // reason is reported (a usage error, or a note on `console`) and
  // `exitStatus` is the status to end with.
  static std::unique_ptr<ModuleBackends> InstallForCommand(const QCommandLineParser& parser,
                                                           const QString& program, Console& console,
                                                           int& exitStatus);

 private:
  ModuleBackends();
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace cli
