// The animation thread of one playing page: decodes its frames through the
// frame cache, keeps each frame's time and hands every frame due for display
// to the UI thread. Playback commands arrive as control messages on the
// thread's own channel; frames leave through the viewer's frame notifier.
// The thread touches no viewer state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "app/core/loading/animation_frames.h"

namespace velk::app {

// A playback command for one animation thread.
struct AnimationControlMessage {
  enum Kind : uint32_t { PlayPause = 0, NextFrame = 1, FirstFrame = 2, PrevFrame = 3, LastFrame = 4, Speed = 5 };
  uint32_t kind = PlayPause;
  uint16_t value = 0;  // Speed: percent
};

// What a wait on the control channel gives.
struct ControlWait {
  enum class Kind : uint8_t { Message, Timeout, Closed };
  Kind kind = Kind::Closed;
  AnimationControlMessage control;
};

// The thread's end of its control channel and its clock.
class AnimationControlSource {
 public:
  virtual ~AnimationControlSource() = default;
  // Monotonic nanoseconds.
  virtual uint64_t now_ns() = 0;
  // The next message; Timeout once `deadline_ns` has passed (never without
  // one); Closed once the sender is gone and nothing is left.
  virtual ControlWait wait(std::optional<uint64_t> deadline_ns) = 0;
};

// The unbounded control channel on the monotonic clock. Dropping the sender
// closes it.
class AnimationControlSender {
 public:
  AnimationControlSender() = default;
  AnimationControlSender(AnimationControlSender&&) noexcept = default;
  AnimationControlSender& operator=(AnimationControlSender&& other) noexcept;
  ~AnimationControlSender();
  // False when the thread's end is gone.
  bool send(AnimationControlMessage control);

  struct Shared;  // the queue both ends hold

 private:
  friend struct AnimationControlChannel;
  explicit AnimationControlSender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void close();
  std::shared_ptr<Shared> shared_;
};

struct AnimationControlChannel {
  AnimationControlSender sender;
  std::unique_ptr<AnimationControlSource> receiver;
  static AnimationControlChannel make();
};

// One frame for the UI thread.
struct AnimationFrameMessage {
  SharedFrame frame;
  uint64_t stepped = 0;  // 1 for NextFrame, PrevFrame and LastFrame
  uint64_t index = 0;
  uint32_t delay_ms = 0;
};

// The viewer's window message that follows each frame (WM_APP+6); its wParam
// holds the animation id.
inline constexpr uint32_t kAnimationFrameMessage = 0x8000 + 6;

// Puts a frame on the viewer's frame channel and posts kAnimationFrameMessage
// with the animation id; false when the viewer's receiving end is gone.
using AnimationFrameNotifier = std::function<bool(uint64_t animation_id, AnimationFrameMessage message)>;

struct AnimationThreadInputs {
  // The page's bytes (read_page_bytes); none ends the thread.
  std::function<std::optional<std::vector<uint8_t>>()> read_page_bytes;
  std::unique_ptr<AnimationControlSource> control;
  AnimationFrameNotifier notify;
  uint64_t animation_id = 0;
  uint32_t target_width = 0;
  uint32_t target_height = 0;
};

// Whether a page of these bytes plays: GIF always; PNG, WebP and JPEG XL
// when they declare an animation; AVIF and HEIC only as image sequences.
bool page_animates(std::span<const uint8_t> bytes);

// The thread body. Returns when the page cannot play, the control channel is
// closed or the viewer's frame receiver is gone.
void animation_thread_main(AnimationThreadInputs inputs);

// The playback loop over an open frame cache, from frame 0.
void play_animation(AnimationFrameCache& cache, AnimationControlSource& control,
                    const AnimationFrameNotifier& notify, uint64_t animation_id);

// Releases every control sender: each thread ends at its next wait.
void stop_animations(std::vector<AnimationControlSender>& animations);

// The speeds PlayFaster and PlaySlower step through.
uint16_t faster_speed(uint16_t speed);
uint16_t slower_speed(uint16_t speed);

}  // namespace velk::app
