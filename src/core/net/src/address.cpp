#include "net/address.h"

#include <QString>
#include <charconv>
#include <system_error>

namespace net {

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

}  // namespace net
