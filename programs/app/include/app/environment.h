// What the meter tells Qt through the environment, before the QApplication exists.
#pragma once

namespace app {

// On X11, sends the window's pixels to the X server over its connection
// instead of through shared memory (QT_XCB_NO_MITSHM=1), unless the user has
// set that variable (to any value). With shared memory, Qt waits for a round
// trip to the X server before every repaint, so that it does not draw into an
// image the server may still be reading. The meter repaints one small label a
// reading; sending those few pixels costs less than the round trip and the
// wake-up of Qt's X event thread that comes with it. Call before QApplication.
void PrepareEnvironment();

}  // namespace app
