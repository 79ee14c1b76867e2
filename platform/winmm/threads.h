// Starting the media layer's own threads (the SoundFont worker, the notice
// courier, the real-time clocks) without letting a failure end the process:
// a thread that cannot start (no memory for its stack, a process limit)
// makes the command that needed it fail with an error number instead.
#ifndef VELMORA_PLATFORM_WINMM_THREADS_H
#define VELMORA_PLATFORM_WINMM_THREADS_H

#include <functional>
#include <thread>

namespace winmm {

// Starts `body` on a new thread into *thread; false when it cannot start.
bool StartThread(std::function<void()> body, std::thread* thread);

}  // namespace winmm

#endif
