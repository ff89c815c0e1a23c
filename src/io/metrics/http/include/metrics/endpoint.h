// The metrics page served from a thread of its own with its own event loop,
// so that a reading loop that never turns Qt's event loop (or blocks in a
// reading) neither waits for scrapers nor keeps them waiting.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QThread>
#include <functional>
#include <string>

#include "metrics/http_server.h"

namespace metrics {

class Endpoint {
 public:
  // `body` is called in the endpoint's thread for each scrape.
  explicit Endpoint(std::function<std::string()> body, HttpLimits limits = {});
  // Stops serving and ends the thread.
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Listens (port 0 takes a free one); false and the reason in `error` when
  // it cannot.
  bool listen(const QHostAddress& address, quint16 port, QString& error);
  // Where it listens, after listen().
  QHostAddress address() const { return address_; }
  quint16 port() const { return port_; }

 private:
  QThread thread_;
  HttpServer* server_;  // lives in thread_ and is deleted there
  QHostAddress address_;
  quint16 port_ = 0;
};

}  // namespace metrics
