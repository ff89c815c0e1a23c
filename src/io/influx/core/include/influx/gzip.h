// gzip framing (RFC 1952) for request bodies. zlib, no Qt.
#pragma once

#include <string>
#include <string_view>

namespace influx {

// `data` as a gzip member, at zlib's fastest level (the readings' text
// shrinks about tenfold even so). Empty on a zlib failure.
std::string Gzip(std::string_view data);

}  // namespace influx
