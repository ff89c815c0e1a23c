// Program entry shared by the two executables.
#pragma once

class QApplication;

namespace app {

// Title, version and desktop entry of the application.
void SetUpApplication(QApplication& application);
// Creates the main window (its creation handler runs before it is shown),
// shows it and runs the event loop until it is closed.
int RunMeter(QApplication& application);

}  // namespace app
