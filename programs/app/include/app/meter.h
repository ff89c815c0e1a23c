// Program entry shared by the two executables.
#pragma once

#include <string>

class QApplication;

namespace app {

// Title, version and desktop entry of the application.
void SetUpApplication(QApplication& application);
// Creates the main window (its creation handler runs before it is shown),
// shows it and runs the event loop until it is closed. `serial` chooses the
// module by its serial number ("" takes the first one found).
int RunMeter(QApplication& application, const std::string& serial = {});

}  // namespace app
