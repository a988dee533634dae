// The viewer's animation playback state: one entry per playing page with its
// frame thread's control channel, the threads of dropped entries until they
// have ended, the id counter and the frame channel. Part of ViewerModel; UI
// thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/base/ui_notifier.h"
#include "app/core/book/page_source.h"
#include "app/core/command/animation_timing.h"

namespace velk::app {

// A frame on the viewer's frame channel, tagged with its animation's id.
struct AnimationFrameDelivery {
  uint64_t id = 0;
  AnimationFrameMessage message;
};

// A frame thread's body has returned once `ended` is set; joining is then at once.
struct FrameThread {
  std::shared_ptr<std::atomic<bool>> ended;
  WorkerThread thread;
};

// The thread comes first so that the control channel, dropped first, has
// closed before the thread is joined.
struct RunningAnimation {
  FrameThread thread;
  AnimationControlSender control;  // dropping it stops the thread
  PageSource page;
  uint32_t target_width = 0;
  uint32_t target_height = 0;
  uint32_t slot = 0;  // among the shown images
  uint64_t id = 0;
  bool shown = false;  // a frame of it has been shown
};

// Starts a frame thread over `inputs`; `on_end` runs on it once its body has
// returned. None when no thread could be started.
using AnimationThreadStart =
    std::function<std::optional<WorkerThread>(AnimationThreadInputs inputs, std::function<void()> on_end)>;

// At most this many frame threads live at once, dropped ones still ending
// included; a page beyond it shows its first frame until one has ended.
inline constexpr size_t kMaxFrameThreads = 12;

struct AnimationPlayback {
  std::vector<RunningAnimation> running;
  std::vector<FrameThread> retiring;  // dropped entries' threads, not yet ended
  uint64_t generation = 0;
  bool waiting_for_thread = false;  // a candidate found no free thread
  std::shared_ptr<Channel<AnimationFrameDelivery>> frames;
  AnimationThreadStart start;  // none: a frame thread through start_worker_thread
};

}  // namespace velk::app
