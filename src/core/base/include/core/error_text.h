// The text of an errno value, as strerror gives it, but safe beside other
// threads (the GNU strerror_r, which writes into a buffer of its own).
#pragma once

#include <string>

namespace core {

std::string ErrorText(int error);

}  // namespace core
