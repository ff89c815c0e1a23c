// The SCPI instrument on a TCP socket: one command line per LF (CR LF too),
// every client's lines in one queue in the order they arrived, one line
// executed at a time, each answer written back to the client that asked. A
// client that leaves (or breaks a limit) has its queued lines dropped.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "scpi/instrument.h"
#include "scpi/session.h"

class QTcpSocket;

namespace scpi {

// What one client may hold of the server's memory.
struct ServerLimits {
  // A line longer than this (without its LF) drops the client.
  qsizetype maxLineBytes = 64 * 1024;
  // Received lines waiting in the queue; above it the server reads no more
  // from that client until they are done (the socket's own buffer is bounded too).
  qsizetype maxQueuedBytes = 64 * 1024;
  // Answers the client has not taken yet; above it the client is dropped.
  qsizetype maxUnsentBytes = 1024 * 1024;
  // Connections at once; one more is closed at once.
  int maxClients = 16;
};

class Server : public QObject {
  Q_OBJECT

 public:
  explicit Server(Instrument& instrument, ServerLimits limits = {}, QObject* parent = nullptr);
  ~Server() override;

  bool listen(const QHostAddress& address, quint16 port);
  QString errorString() const { return listener_.errorString(); }
  QHostAddress address() const { return listener_.serverAddress(); }
  quint16 port() const { return listener_.serverPort(); }

  // Stops listening and closes every client; lines not yet executed are
  // dropped and a run of readings under way stops after the current one.
  void close();

  int clientCount() const { return static_cast<int>(clients_.size()); }
  int queuedLines() const { return static_cast<int>(queue_.size()); }
  // The most received input (queued lines and the unfinished line) held for
  // any one client so far.
  qsizetype peakHeldInput() const { return peakHeldInput_; }

 signals:
  // A client broke a limit and was disconnected.
  void clientDropped(const QString& reason);
  // A client came or went.
  void clientsChanged();
  // A received line joined the queue.
  void lineQueued();
  // A line was executed (its answer, if any, handed to the client's socket).
  void lineExecuted();

 private:
  struct Client {
    QPointer<QTcpSocket> socket;
    Session session;
    std::string partial;  // received bytes after the last LF
    qsizetype queuedBytes = 0;
    bool dropped = false;  // left or broke a limit: its queued lines are gone
  };
  struct Pending {
    std::shared_ptr<Client> client;
    std::string line;
  };

  void accept();
  void readFrom(const std::shared_ptr<Client>& client);
  void enqueue(const std::shared_ptr<Client>& client, std::string line);
  void disconnected(const std::shared_ptr<Client>& client);
  void drop(const std::shared_ptr<Client>& client, const QString& reason);
  void discard(const std::shared_ptr<Client>& client);
  void forget(const std::shared_ptr<Client>& client);
  void schedule();
  void executeNext();

  Instrument& instrument_;
  ServerLimits limits_;
  QTcpServer listener_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::deque<Pending> queue_;
  std::shared_ptr<Client> running_;  // whose line is being executed
  bool busy_ = false;
  bool scheduled_ = false;
  bool closed_ = false;
  qsizetype peakHeldInput_ = 0;
};

}  // namespace scpi
