// Turns SIGINT and SIGTERM into a Qt signal (a self-pipe read through a
// QSocketNotifier), so a server can close its sockets in the event loop
// instead of dying inside a signal handler, or a recorder stop between
// readings. One watcher at a time.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <initializer_list>
#include <memory>
#include <vector>

namespace cmdline {

class SignalWatcher : public QObject {
  Q_OBJECT

 public:
  // Installs handlers for the signals `which`; the previous handlers come back on destruction.
  explicit SignalWatcher(std::initializer_list<int> which = {SIGINT, SIGTERM},
                         QObject* parent = nullptr);
  ~SignalWatcher() override;

  // The descriptor that becomes readable when a signal has come, for a wait
  // outside the event loop to wake on (read nothing from it).
  int descriptor() const { return pipe_[0]; }

 signals:
  void received(int signal);

 private:
  void drain();

  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace cmdline
