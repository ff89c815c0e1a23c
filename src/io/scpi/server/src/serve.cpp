#include "scpi/serve.h"

#include <QEventLoop>
#include <charconv>
#include <cstdio>
#include <memory>

#include "cmdline/signal_watcher.h"
#include "scpi/instrument.h"

namespace scpi {

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() ||
      port > 65535) {
    return std::nullopt;
  }
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  ListenAddress out;
  out.port = static_cast<quint16>(port);
  if (!bracketed && host == "localhost") {
    out.address = QHostAddress(QHostAddress::LocalHost);
    return out;
  }
  const QString hostText = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size()));
  if (!out.address.setAddress(hostText)) return std::nullopt;
  // IPv6 addresses need their brackets, IPv4 addresses must not have them.
  const bool v6 = out.address.protocol() == QAbstractSocket::IPv6Protocol;
  if (v6 != bracketed) return std::nullopt;
  return out;
}

int RunServeCommand(Counter& counter, const ServeOptions& options) {
  return RunServeCommand(std::vector<Served>{{&counter, options}});
}

int RunServeCommand(const std::vector<Served>& served) {
  std::vector<ListenAddress> where;
  for (const Served& one : served) {
    const std::optional<ListenAddress> address = ParseListenAddress(one.options.listen);
    if (!address) {
      std::fprintf(stderr, "tarvo-freq serve: --listen wants ADDRESS:PORT, not \"%s\"\n",
                   one.options.listen.c_str());
      return 2;
    }
    where.push_back(*address);
  }
  std::vector<std::unique_ptr<Instrument>> instruments;
  std::vector<std::unique_ptr<Server>> servers;
  for (std::size_t i = 0; i < served.size(); ++i) {
    const std::string& listen = served[i].options.listen;
    if (!where[i].address.isLoopback()) {
      std::fprintf(stderr,
                   "tarvo-freq serve: warning: listening on %s; the instrument has no access "
                   "control, anyone who reaches this address can use it\n",
                   listen.c_str());
    }
    instruments.push_back(std::make_unique<Instrument>(*served[i].counter));
    servers.push_back(std::make_unique<Server>(*instruments.back(), served[i].options.limits));
    Server& server = *servers.back();
    if (!server.listen(where[i].address, where[i].port)) {
      std::fprintf(stderr, "tarvo-freq serve: cannot listen on %s: %s\n", listen.c_str(),
                   server.errorString().toLocal8Bit().constData());
      return 1;
    }
  }
  for (const auto& server : servers) {
    const QHostAddress bound = server->address();
    const QString shown = bound.protocol() == QAbstractSocket::IPv6Protocol
                              ? QStringLiteral("[%1]").arg(bound.toString())
                              : bound.toString();
    std::printf("listening on %s:%u\n", shown.toUtf8().constData(), unsigned{server->port()});
  }
  std::fflush(stdout);

  QEventLoop loop;
  cmdline::SignalWatcher watcher;
  QObject::connect(&watcher, &cmdline::SignalWatcher::received, &loop, [&servers, &loop] {
    for (const auto& server : servers) server->close();
    loop.quit();
  });
  loop.exec();
  return 0;
}

}  // namespace scpi
