#pragma once

namespace trovix {

// Asks the X server itself not to blank the screen or power it down (the MIT-SCREEN-SAVER
// extension's suspend, which covers DPMS too) for as long as this connection lives or until
// resumed. The fallback on an X display without a desktop's screen-saver service, as on a car
// computer that starts straight into the recorder. False when the application is not on X or
// the server lacks the extension.
bool suspendXScreenSaver(bool suspend);

}  // namespace trovix
