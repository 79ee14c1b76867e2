// The keyboard's media keys, for which the program has no key of its own:
// the host offers them (host.h), and the desktop's bridges take them
// (desktop.h), both by these names.
#ifndef VELMORA_PLATFORM_HOST_MEDIA_KEYS_H
#define VELMORA_PLATFORM_HOST_MEDIA_KEYS_H

namespace host {

enum class MediaKey { Play, Pause, PlayPause, Stop, Next, Previous };

}  // namespace host

#endif
