// Pages of mapped files that the process holds resident though it will not
// read them again soon: dropped from the process, they stay in the system's
// page cache and come back from it at their next touch, as they are in the
// file. Only mappings that nothing has written to are dropped, so nothing
// the process changed is lost.
#ifndef VELMORA_PLATFORM_HOST_RESIDENT_PAGES_H
#define VELMORA_PLATFORM_HOST_RESIDENT_PAGES_H

#include <cstddef>

namespace host {

// The toolkit's libraries and plugins and the files its windows read (the
// MIME table, fonts); once a window that needed much of them has gone (the
// open-file dialog: its widgets, file model, name filters, image readers).
// What the main window still paints with comes back at its next paint.
// Never the C and C++ runtimes or the sound libraries, which the audio
// thread runs. The bytes let go.
size_t LetGoOfToolkitPages();

}  // namespace host

#endif
