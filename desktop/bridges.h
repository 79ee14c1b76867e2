// The desktop's bridges: media controls, media keys and notifications.
#pragma once

namespace desktop {

// Watches for the program's main window; once it is on screen, the bridges
// find it through the window system's events and start.
void StartBridges();

}  // namespace desktop
