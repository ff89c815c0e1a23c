#include "scpi/server.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace scpi {

namespace {
constexpr qint64 ReadChunk = 4096;
}

Server::Server(Instrument& instrument, ServerLimits limits, QObject* parent)
    : QObject(parent), instrument_(instrument), limits_(limits) {
  connect(&listener_, &QTcpServer::newConnection, this, &Server::accept);
}

Server::~Server() {
  close();
}

bool Server::listen(const QHostAddress& address, quint16 port) {
  closed_ = false;
  return listener_.listen(address, port);
}

void Server::close() {
  closed_ = true;
  if (busy_) instrument_.abortReadings();
  listener_.close();
  queue_.clear();
  const auto clients = clients_;
  for (const auto& client : clients) {
    client->dropped = true;
    forget(client);
  }
}

void Server::accept() {
  while (QTcpSocket* socket = listener_.nextPendingConnection()) {
    if (closed_ || clientCount() >= limits_.maxClients) {
      socket->abort();
      socket->deleteLater();
      emit clientDropped(closed_ ? QStringLiteral("server closed")
                                 : QStringLiteral("too many clients"));
      continue;
    }
    // Qt stops taking data from the system once this much waits unread.
    socket->setReadBufferSize(limits_.maxLineBytes);
    auto client = std::make_shared<Client>();
    client->socket = socket;
    clients_.push_back(client);
    const std::weak_ptr<Client> weak = client;
    connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
      if (const auto c = weak.lock()) readFrom(c);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
      if (const auto c = weak.lock()) disconnected(c);
    });
    emit clientsChanged();
  }
}

// Takes complete lines out of the socket while the client's queue has room.
void Server::readFrom(const std::shared_ptr<Client>& client) {
  QTcpSocket* socket = client->socket;
  while (socket != nullptr && !client->dropped && client->queuedBytes < limits_.maxQueuedBytes &&
         socket->bytesAvailable() > 0) {
    char chunk[ReadChunk];
    const qint64 n = socket->read(chunk, ReadChunk);
    if (n <= 0) break;
    const char* begin = chunk;
    const char* const end = chunk + n;
    while (begin != end) {
      const char* newline = std::find(begin, end, '\n');
      client->partial.append(begin, newline);
      if (static_cast<qsizetype>(client->partial.size()) > limits_.maxLineBytes) {
        drop(client, QStringLiteral("line longer than %1 bytes").arg(limits_.maxLineBytes));
        return;
      }
      if (newline == end) break;
      std::string line = std::move(client->partial);
      client->partial.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      enqueue(client, std::move(line));
      begin = newline + 1;
    }
    peakHeldInput_ = std::max(peakHeldInput_,
                              client->queuedBytes + static_cast<qsizetype>(client->partial.size()));
  }
}

void Server::enqueue(const std::shared_ptr<Client>& client, std::string line) {
  client->queuedBytes += static_cast<qsizetype>(line.size()) + 1;
  queue_.push_back({client, std::move(line)});
  emit lineQueued();
  schedule();
}

// A client that leaves takes its queued lines with it: no one waits for
// their answers, and the other clients should not wait for them either.
void Server::disconnected(const std::shared_ptr<Client>& client) {
  discard(client);
}

void Server::drop(const std::shared_ptr<Client>& client, const QString& reason) {
  discard(client);
  emit clientDropped(reason);
}

// Drops the client's queued lines, ends a run of readings that its line has
// under way after the current reading, and forgets the client.
void Server::discard(const std::shared_ptr<Client>& client) {
  client->dropped = true;
  std::erase_if(queue_, [&client](const Pending& p) { return p.client == client; });
  client->queuedBytes = 0;
  if (running_ == client) instrument_.abortReadings();
  forget(client);
}

// Closes the client's socket and lets it go; the line under way keeps the
// client (and its session) alive until it is done.
void Server::forget(const std::shared_ptr<Client>& client) {
  const auto known = std::find(clients_.begin(), clients_.end(), client);
  if (known == clients_.end()) return;
  clients_.erase(known);
  client->partial.clear();
  client->partial.shrink_to_fit();
  if (QTcpSocket* socket = client->socket) {
    client->socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  emit clientsChanged();
}

// One line per turn of the event loop, so a long queue never holds it up.
void Server::schedule() {
  if (scheduled_ || busy_ || queue_.empty()) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    executeNext();
  });
}

void Server::executeNext() {
  if (busy_ || queue_.empty()) return;
  Pending next = std::move(queue_.front());
  queue_.pop_front();
  const std::shared_ptr<Client>& client = next.client;
  client->queuedBytes -= static_cast<qsizetype>(next.line.size()) + 1;
  if (!client->dropped) {
    busy_ = true;
    running_ = client;
    // May run a nested event loop: more lines arrive, clients come and go.
    const std::optional<std::string> answer = instrument_.execute(next.line, client->session);
    running_.reset();
    busy_ = false;
    QTcpSocket* socket = client->socket;
    if (answer && socket != nullptr && !closed_) {
      const std::string out = *answer + '\n';
      socket->write(out.data(), static_cast<qint64>(out.size()));
      // A failed write forgets the client at once (socket is then null).
      if (client->socket != nullptr && socket->bytesToWrite() > limits_.maxUnsentBytes) {
        drop(client,
             QStringLiteral("more than %1 bytes of answers not taken").arg(limits_.maxUnsentBytes));
      }
    }
    emit lineExecuted();
  }
  if (client->socket != nullptr) readFrom(client);
  schedule();
}

}  // namespace scpi
