// The entry of `tarvo-freq serve`: serves the SCPI instrument over a counter
// until SIGINT or SIGTERM.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/counter.h"
#include "scpi/server.h"

namespace scpi {

inline constexpr std::string_view DefaultListen = "127.0.0.1:5025";

struct ServeOptions {
  std::string listen = std::string(DefaultListen);  // ADDRESS:PORT, from --listen
  ServerLimits limits;
};

// Listens on options.listen, prints "listening on ADDRESS:PORT" (the bound
// port, also for port 0) on stdout, and serves until SIGINT or SIGTERM, which
// close the listener and every client. A non-loopback address gets a warning
// on stderr, since the instrument has no access control. Needs a
// QCoreApplication; runs its own event loop. Returns 0 after a signal, 1 when
// it cannot listen, 2 for an invalid address.
int RunServeCommand(Counter& counter, const ServeOptions& options);

// One instrument of several served at once: its counter and where it listens.
struct Served {
  Counter* counter = nullptr;
  ServeOptions options;
};

// Serves every one as RunServeCommand serves one, each on its own address,
// in one event loop; "listening on ..." once for each, in order. It cannot
// start when any of them cannot listen.
int RunServeCommand(const std::vector<Served>& served);

}  // namespace scpi
