// The meter's one kind of message: a modal error box with caption "Error",
// the error icon and a single "OK" button, centred on the screen.
#pragma once

#include <string_view>

namespace app {

// Shows the box and returns once the user has closed it, however it was closed.
// The text is 8-bit text and is shown byte for byte (Latin-1).
void ShowErrorDialog(std::string_view text);

}  // namespace app
