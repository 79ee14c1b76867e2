// Test hook of the accessibility interfaces: sees every event they tell,
// also where the toolkit has no bridge to pass it on (offscreen), and makes
// them tell as if a reader listened.
#ifndef VELMORA_PLATFORM_HOST_QT_ACCESSIBLE_TESTING_H
#define VELMORA_PLATFORM_HOST_QT_ACCESSIBLE_TESTING_H

#include <QAccessibleEvent>

#include <functional>

namespace host_testing {

// Null turns it off.
void SetAccessibleEventHook(std::function<void(QAccessibleEvent*)> hook);
// How long the window's news waits after a change, and after the focus
// moved to another window (tests make them short).
void SetNewsDelays(int delayMs, int settleMs);

}  // namespace host_testing

#endif
