// The page-size probe: a low-priority thread that learns every page's size
// from its first bytes, decoding no pixels, and hands the sizes to the UI
// thread in batches. One runs per viewer; the viewer stops it through the
// shared flag, seen at the thread's next send.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/base/ui_notifier.h"
#include "app/core/book/page_source.h"
#include "app/core/book/spread_layout.h"

namespace velk::app {

using PageSizeResult = std::pair<PageSource, PageSize>;

// Results per wake-up of the viewer.
inline constexpr uint32_t kPageSizeBatch = 16;

// The thread's end of the results: the channel, the stop flag, the window
// and its WM_APP+25, and the count since the last post.
struct PrefetchSink {
  std::shared_ptr<Channel<PageSizeResult>> channel;
  std::shared_ptr<std::atomic<bool>> stop;
  uintptr_t window = 0;
  uint32_t message = 0;
  PostMessageFn post = nullptr;
  uint32_t count = 0;
};

// False (the result dropped) once the flag is set or the viewer is gone;
// else sends and posts after every 16th result (a failed post is ignored).
bool send_prefetch_result(PrefetchSink& sink, PageSizeResult result);

// What the walk read: counted so tests can tell a skipped page from one
// read again whole.
struct ProbeReads {
  uint64_t file_heads = 0;     // first 256 KiB of a file
  uint64_t whole_files = 0;    // a file read again whole
  uint64_t prefix_passes = 0;  // read_prefixes calls, one per archive book
  uint64_t whole_entries = 0;  // archive pages read whole
};

// The thread's body: files by their first 256 KiB, then whole when that is
// not enough; archive books in one pass in stored order (encrypted entries
// only when the archive knows a password), a page read whole afterwards only
// when its full head failed outside a solid block; books held in memory page
// by page; memory pages never. One final post unless stopped.
ProbeReads prefetch_thread_main(const std::vector<PageSource>& pages, PrefetchSink sink);

// Lowers the calling thread's priority below normal; the Windows program
// sets it (SetThreadPriority), elsewhere it does nothing.
using ThreadPriorityLowering = void (*)();
void set_thread_priority_lowering(ThreadPriorityLowering lower);

}  // namespace velk::app
