#include "scpi/serve.h"

#include <QEventLoop>
#include <cstdio>
#include <memory>

#include "cmdline/signal_watcher.h"
#include "net/address.h"
#include "scpi/instrument.h"

namespace scpi {

int RunServeCommand(Counter& counter, const ServeOptions& options) {
  return RunServeCommand(std::vector<Served>{{&counter, options}});
}

int RunServeCommand(const std::vector<Served>& served) {
  std::vector<net::ListenAddress> where;
  for (const Served& one : served) {
    const std::optional<net::ListenAddress> address = net::ParseListenAddress(one.options.listen);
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
