#include "metrics/endpoint.h"

namespace metrics {

Endpoint::Endpoint(std::function<std::string()> body, HttpLimits limits)
    : server_(new HttpServer(std::move(body), limits)) {
  thread_.setObjectName(QStringLiteral("metrics"));
  server_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, server_, &QObject::deleteLater);
  thread_.start();
}

Endpoint::~Endpoint() {
  thread_.quit();
  thread_.wait();
}

bool Endpoint::listen(const QHostAddress& address, quint16 port, QString& error) {
  bool listening = false;
  // The listening socket is made in the server's thread, where it is served.
  QMetaObject::invokeMethod(
      server_,
      [&] {
        listening = server_->listen(address, port);
        error = server_->errorString();
        address_ = server_->address();
        port_ = server_->port();
      },
      Qt::BlockingQueuedConnection);
  return listening;
}

}  // namespace metrics
