#include "core/error_text.h"

#include <array>
#include <cstring>

namespace core {

std::string ErrorText(int error) {
  std::array<char, 256> text{};
  return ::strerror_r(error, text.data(), text.size());
}

}  // namespace core
