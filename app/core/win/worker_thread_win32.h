// The Windows side of the book layer's worker seam: threads that post to a
// window start with CreateThread, and notifiers post with PostMessageW.
#pragma once

#include <cstdint>

namespace velk::app {

// Makes start_worker_thread use CreateThread, and the page-size probe lower
// its thread with SetThreadPriority. Called once at start-up.
void install_win32_worker_threads();

// A PostMessageFn: PostMessageW(window, message, 0, 0).
bool post_message_win32(uintptr_t window, uint32_t message);

}  // namespace velk::app
