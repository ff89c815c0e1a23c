// The ADDRESS:PORT forms the servers listen on (the SCPI instrument's
// --listen, the metrics page's --metrics).
#pragma once

#include <QHostAddress>
#include <optional>
#include <string_view>

namespace net {

struct ListenAddress {
  QHostAddress address;
  quint16 port = 0;
};

// "127.0.0.1:5025", "[::1]:5025", "0.0.0.0:0", "localhost:5025" (= 127.0.0.1);
// nullopt for anything else (host names are not looked up).
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

}  // namespace net
