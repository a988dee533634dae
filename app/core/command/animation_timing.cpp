/*
 * Plays an animated page on its own thread and takes commands from the viewer through a queue. The
 * sender and receiver share one locked state; destroying the sender closes the channel, which ends
 * the playback loop. Playback takes the next frame from the cache, waits for its deadline or a
 * command, and passes the chosen frame to the notifier. The loop also ends when a needed frame is
 * unavailable or the notifier returns false.
 */
#include "app/core/command/animation_timing.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "app/core/command/zoom_pan.h"
#include "image/animation.h"
#include "kit/core/os.h"

namespace velk::app {

// ---- control channel ----

struct AnimationControlSender::Shared {
  // Guards the queue and both flags below.
  std::mutex lock;
  std::condition_variable ready;
  std::deque<AnimationControlMessage> queue;
  bool sender_gone = false;
  bool receiver_gone = false;
};

namespace {

class ChannelReceiver final : public AnimationControlSource {
 public:
  explicit ChannelReceiver(std::shared_ptr<AnimationControlSender::Shared> shared) : shared_(std::move(shared)) {}
  ~ChannelReceiver() override {
    std::lock_guard guard(shared_->lock);
    // From here on send returns false, so messages do not pile up in a queue that nobody reads.
    shared_->receiver_gone = true;
  }

  uint64_t now_ns() override { return os::monotonic_ns(); }

  ControlWait wait(std::optional<uint64_t> deadline_ns) override {
    std::unique_lock guard(shared_->lock);
    for (;;) {
      // The queue is looked at before sender_gone, so messages sent before the close are still
      // delivered before Closed is reported.
      if (!shared_->queue.empty()) {
        const AnimationControlMessage control = shared_->queue.front();
        shared_->queue.pop_front();
        return ControlWait{ControlWait::Kind::Message, control};
      }
      if (shared_->sender_gone) return ControlWait{ControlWait::Kind::Closed, {}};
      if (!deadline_ns) {
        shared_->ready.wait(guard);
        continue;
      }
      const uint64_t now = now_ns();
      if (now >= *deadline_ns) return ControlWait{ControlWait::Kind::Timeout, {}};
      // A wake-up may be spurious or come early, so the loop checks the queue, the flag and the
      // clock again instead of trusting the return of the wait.
      shared_->ready.wait_for(guard, std::chrono::nanoseconds(*deadline_ns - now));
    }
  }

 private:
  std::shared_ptr<AnimationControlSender::Shared> shared_;
};

}  // namespace

AnimationControlSender& AnimationControlSender::operator=(AnimationControlSender&& other) noexcept {
  // Without this test, assigning a sender to itself would close its own channel.
  if (this != &other) {
    close();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

AnimationControlSender::~AnimationControlSender() { close(); }

void AnimationControlSender::close() {
  if (!shared_) return;
  {
    std::lock_guard guard(shared_->lock);
    // Set under the lock so that the receiver cannot miss it between its check and going to sleep.
    // The pointer is released after the notification, which still needs the condition variable.
    shared_->sender_gone = true;
  }
  shared_->ready.notify_all();
  shared_.reset();
}

bool AnimationControlSender::send(AnimationControlMessage control) {
  if (!shared_) return false;
  {
    std::lock_guard guard(shared_->lock);
    if (shared_->receiver_gone) return false;
    shared_->queue.push_back(control);
  }
  shared_->ready.notify_all();
  return true;
}

AnimationControlChannel AnimationControlChannel::make() {
  auto shared = std::make_shared<AnimationControlSender::Shared>();
  AnimationControlChannel channel;
  // Both ends hold the same state, so either may be destroyed first.
  channel.sender = AnimationControlSender(shared);
  channel.receiver = std::make_unique<ChannelReceiver>(std::move(shared));
  return channel;
}

// Destroying each sender closes its channel. This does not wait for the threads, which leave their
// loop when they next see Closed.
void stop_animations(std::vector<AnimationControlSender>& animations) { animations.clear(); }

// ---- which pages play ----

bool page_animates(std::span<const uint8_t> bytes) { return image::image_animates(bytes); }

// ---- the playback loop ----

namespace {

constexpr uint64_t kMillisecond = 1'000'000;
// How far a deadline may lie in the past before the schedule starts again from now.
constexpr uint64_t kResyncNs = 500 * kMillisecond;

class Playback {
 public:
  Playback(AnimationFrameCache& cache, AnimationControlSource& control, const AnimationFrameNotifier& notify,
           uint64_t id)
      : cache_(cache), control_(control), notify_(notify), id_(id) {}

  void run() {
    // Frame 0 is not sent here; its delay only times the change to frame 1.
    const std::optional<CachedFrame> first = cache_.cached_frame(0);
    if (!first) return;
    delay_ = first->delay_ms;
    deadline_ = control_.now_ns() + uint64_t(delay_) * kMillisecond;
    for (;;) {
      uint64_t n = current_ + 1;
      // The next frame is fetched before the wait, so it is at hand when its time comes. A missing
      // frame after the first means the end of the animation, and play wraps to frame 0.
      std::optional<CachedFrame> next = cache_.cached_frame(n);
      if (!next) {
        if (current_ == 0) return;  // a single frame does not play
        n = 0;
        next = cache_.cached_frame(0);
        if (!next) return;
      }
      if (!act(n, *next)) return;
    }
  }

 private:
  // scaled(d): the delay at the current speed, in nanoseconds.
  uint64_t scaled(uint32_t delay_ms) const {
    // The division comes first and cuts to whole milliseconds: 33 ms at speed 200 gives 16 ms. The
    // lower limit of 1 avoids a division by zero.
    return uint64_t(delay_ms) * 100 / std::max<uint32_t>(speed_, 1) * kMillisecond;
  }

  // Waits for the candidate's time or a command and acts; false ends the thread.
  bool act(uint64_t n, const CachedFrame& candidate) {
    for (;;) {
      // While paused there is no deadline, so the thread sleeps until a command arrives or the
      // channel closes.
      const ControlWait got = control_.wait(playing_ ? std::optional<uint64_t>(deadline_) : std::nullopt);
      switch (got.kind) {
        case ControlWait::Kind::Closed:
          return false;
        case ControlWait::Kind::Timeout:
          return show(n, candidate, false, n);
        case ControlWait::Kind::Message:
          break;
      }
      const AnimationControlMessage c = got.control;
      switch (c.kind) {
        case AnimationControlMessage::PlayPause:
          playing_ = !playing_;
          // The current frame gets its full delay again after a pause, not just the part that was
          // left.
          deadline_ = control_.now_ns() + scaled(delay_);
          continue;
        case AnimationControlMessage::Speed: {
          const uint64_t now = control_.now_ns();
          // The time left is rescaled rather than restarted: 60 ms left at speed 100 becomes 30 ms
          // at speed 200. A deadline already past counts as no time left.
          const double left_s = deadline_ > now ? double(deadline_ - now) / 1e9 : 0.0;
          const double moved = left_s * double(speed_) / double(std::max<uint16_t>(c.value, 1));
          deadline_ = now + uint64_t(std::llround(moved * 1e9));
          speed_ = c.value;
          continue;
        }
        case AnimationControlMessage::NextFrame:
          playing_ = false;
          return show(n, candidate, true, n);
        // Unlike the other frame jumps, this one leaves playing_ as it is.
        case AnimationControlMessage::FirstFrame: {
          const std::optional<CachedFrame> first = cache_.cached_frame(0);
          if (!first) return false;
          return show(0, *first, false, n);
        }
        case AnimationControlMessage::PrevFrame: {
          // Stepping back from the first frame wraps to the last.
          if (current_ == 0) return show_last(n);
          const std::optional<CachedFrame> prev = cache_.cached_frame(current_ - 1);
          if (!prev) return false;
          playing_ = false;
          return show(current_ - 1, *prev, true, n);
        }
        case AnimationControlMessage::LastFrame:
          return show_last(n);
        default:
          continue;  // an unknown kind changes nothing
      }
    }
  }

  bool show_last(uint64_t n) {
    // The last index is known once decoding has reached the end, so a decode that stops without
    // ended() ends playback.
    cache_.decode_to_end();
    if (!cache_.ended() || cache_.frame_count() == 0) return false;
    const uint64_t last = cache_.frame_count() - 1;
    const std::optional<CachedFrame> frame = cache_.cached_frame(last);
    if (!frame) return false;
    playing_ = false;
    return show(last, *frame, true, n);
  }

  // Sends frame i and times the next one; `due` is the frame that was due.
  bool show(uint64_t i, const CachedFrame& frame, bool stepped, uint64_t due) {
    if (!notify_(id_, AnimationFrameMessage{frame.image, stepped ? 1u : 0u, i, frame.delay_ms})) return false;
    const uint64_t now = control_.now_ns();
    const uint64_t d = scaled(frame.delay_ms);
    if (stepped) {
      deadline_ = now + d;
    } else {
      // The due frame is timed from the old deadline, so small delays do not add up. With a
      // deadline of 1000 ms and a delay of 100 ms, the next is 1100 ms; if it is already 1700 ms,
      // that is over 500 ms late and the deadline becomes 1800 ms.
      deadline_ = i == due ? deadline_ + d : now + d;
      if (deadline_ + kResyncNs < now) deadline_ = now + d;
    }
    current_ = i;
    delay_ = frame.delay_ms;
    return true;
  }

  AnimationFrameCache& cache_;
  AnimationControlSource& control_;
  const AnimationFrameNotifier& notify_;
  uint64_t id_;
  uint16_t speed_ = 100;
  bool playing_ = true;
  uint64_t current_ = 0;
  uint64_t deadline_ = 0;
  uint32_t delay_ = 0;
};

}  // namespace

void play_animation(AnimationFrameCache& cache, AnimationControlSource& control,
                    const AnimationFrameNotifier& notify, uint64_t animation_id) {
  Playback(cache, control, notify, animation_id).run();
}

void animation_thread_main(AnimationThreadInputs inputs) {
  // The inputs are taken by value and live until playback returns. control must not be null, since
  // it is dereferenced without a check.
  std::optional<std::vector<uint8_t>> bytes = inputs.read_page_bytes ? inputs.read_page_bytes() : std::nullopt;
  if (!bytes || !page_animates(*bytes)) return;
  const image::SharedBytes shared = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  std::unique_ptr<image::FrameSource> first = image::open_animation_decoder(shared);
  if (!first) return;
  // The cache gets the decoder already opened and a function to open another. That function
  // captures the shared bytes, so they stay alive as long as the cache may need them.
  AnimationFrameCache cache([shared] { return image::open_animation_decoder(shared); }, std::move(first),
                            inputs.target_width, inputs.target_height);
  play_animation(cache, *inputs.control, inputs.notify, inputs.animation_id);
}

uint16_t faster_speed(uint16_t speed) {
  // Takes the first step above speed, which is the nearest as long as kSpeedSteps is ascending. At
  // or above the top step, the speed stays unchanged.
  for (const uint32_t s : kSpeedSteps)
    if (s > speed) return uint16_t(s);
  return speed;
}

uint16_t slower_speed(uint16_t speed) {
  for (auto it = kSpeedSteps.rbegin(); it != kSpeedSteps.rend(); ++it)
    if (*it < speed) return uint16_t(*it);
  return speed;
}

}  // namespace velk::app
