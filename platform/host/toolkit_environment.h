// How the window system's toolkit is set up through the environment, chosen
// once by the process entry before any thread starts (threads read the
// environment; changing it under them is unsafe).
#ifndef VELMORA_PLATFORM_HOST_TOOLKIT_ENVIRONMENT_H
#define VELMORA_PLATFORM_HOST_TOOLKIT_ENVIRONMENT_H

namespace host {

// Paints go to the X server through its socket, not through shared memory:
// before each paint into a shared image the toolkit waits for the server to
// be done with the last one, a round trip that would wake the program twice
// a second more while it only ticks its status line. The window is small,
// so what a paint sends costs nothing worth the wait. A user who sets
// QT_XCB_NO_MITSHM keeps that choice.
void ChooseToolkitEnvironment();

}  // namespace host

#endif
