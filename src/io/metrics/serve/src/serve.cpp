#include "metrics/serve.h"

#include <QString>
#include <algorithm>

namespace metrics {

namespace {

// "127.0.0.1:9100", "[::1]:9100"
std::string HostAndPort(const QHostAddress& address, quint16 port) {
  const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                           ? QStringLiteral("[%1]").arg(address.toString())
                           : address.toString();
  std::string out = host.toStdString();
  out += ':';
  out += std::to_string(port);
  return out;
}

}  // namespace

std::optional<net::ListenAddress> ParseMetricsAddress(std::string_view text) {
  const bool portOnly = !text.empty() && std::all_of(text.begin(), text.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
  if (portOnly) return net::ParseListenAddress("127.0.0.1:" + std::string(text));
  if (text.size() > 1 && text.front() == ':') {
    return net::ParseListenAddress("127.0.0.1" + std::string(text));
  }
  return net::ParseListenAddress(text);
}

Serving ServeBoard(const Board& board, std::string_view address) {
  Serving out;
  const std::optional<net::ListenAddress> where = ParseMetricsAddress(address);
  if (!where) {
    std::string note = "invalid address '";
    note += address;
    note += "' for --metrics";
    out.notes.push_back(std::move(note));
    return out;
  }
  auto endpoint = std::make_unique<Endpoint>([&board] { return board.render(MonotonicSeconds()); });
  QString error;
  if (!endpoint->listen(where->address, where->port, error)) {
    std::string note = "cannot serve metrics on ";
    note += HostAndPort(where->address, where->port);
    note += ": ";
    note += error.toStdString();
    out.notes.push_back(std::move(note));
    return out;
  }
  const std::string bound = HostAndPort(endpoint->address(), endpoint->port());
  if (!endpoint->address().isLoopback()) {
    std::string warning = "warning: serving metrics on ";
    warning += bound;
    warning += "; anyone who reaches this address can read them";
    out.notes.push_back(std::move(warning));
  }
  std::string at = "metrics at http://";
  at += bound;
  at += "/metrics";
  out.notes.push_back(std::move(at));
  out.endpoint = std::move(endpoint);
  return out;
}

}  // namespace metrics
