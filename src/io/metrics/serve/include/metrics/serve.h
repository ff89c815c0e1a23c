// Serving a board of module figures at an address the user gave: the
// address forms every program takes, and what to tell the user about it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/endpoint.h"
#include "metrics/module_record.h"
#include "net/address.h"

namespace metrics {

// "9100" and ":9100" are 127.0.0.1:9100; anything else as the SCPI server's
// --listen takes it ("0.0.0.0:9100", "[::1]:9100", "localhost:9100").
std::optional<net::ListenAddress> ParseMetricsAddress(std::string_view text);

struct Serving {
  std::unique_ptr<Endpoint> endpoint;  // null when it could not listen
  // For the user, in order: a warning for an address other than loopback
  // and where the page is; or why it could not listen.
  std::vector<std::string> notes;
};

// Serves `board` at http://ADDRESS:PORT/metrics (`address` as
// ParseMetricsAddress takes it). The board must outlive the endpoint.
Serving ServeBoard(const Board& board, std::string_view address);

}  // namespace metrics
