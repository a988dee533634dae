// The frame cache over a fake source and over real animations, and the
// animation thread's timing on a scripted clock: no test sleeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <thread>

#include "app/core/command/animation_timing.h"
#include "app/core/loading/animation_frames.h"
#include "kit/core/os.h"

namespace velk::app {
namespace animation_test {

constexpr uint64_t kMs = 1'000'000;

// What a fake animation did: decoders opened and frames produced.
struct SourceLog {
  int opens = 0;
  // Shared by every decoder the animation opens, so a restart shows up as indexes that begin at 0
  // again.
  std::vector<uint64_t> produced;
};

// A fake animation: `count` frames of width x height, frame k filled with k.
// A frame listed in `slow` moves the clock forward while it is produced.
class FakeSource : public image::FrameSource {
 public:
  FakeSource(uint64_t count, uint32_t width, uint32_t height, uint32_t delay_ms, SourceLog* log)
      : count_(count), width_(width), height_(height), delay_(delay_ms), log_(log) {}
  // At the end next_ stays equal to count_, so further calls keep reporting the end instead of
  // failing or wrapping round.
  image::NextFrame next_frame() override {
    if (next_ == count_) return std::optional<image::AnimationFrame>();
    image::AnimationFrame frame;
    frame.image.stored_width = frame.image.full_width = width_;
    frame.image.stored_height = frame.image.full_height = height_;
    // Each byte holds the frame's index, which lets a test recognise a frame by one byte; indexes
    // from 256 on would repeat.
    frame.image.pixels.assign(size_t(width_) * height_ * 4, uint8_t(next_));
    frame.delay_ms = delay_;
    log_->produced.push_back(next_);
    // Runs after the frame is logged but before it is returned, so a hook that moves the clock
    // makes the frame arrive late.
    if (on_frame) on_frame(next_);
    ++next_;
    return std::optional<image::AnimationFrame>(std::move(frame));
  }
  std::function<void(uint64_t)> on_frame;

 private:
  uint64_t count_, next_ = 0;
  uint32_t width_, height_, delay_;
  SourceLog* log_;
};

// The caches made here call back through `this` and write to `log`, so the animation must outlive
// them and stay where it is.
struct FakeAnimation {
  uint64_t count = 10;
  uint32_t width = 8, height = 6, delay = 100;
  SourceLog log;
  std::function<void(uint64_t)> on_frame;

  std::unique_ptr<image::FrameSource> open() {
    ++log.opens;
    auto source = std::make_unique<FakeSource>(count, width, height, delay, &log);
    // The hook is copied when a decoder is opened, so a test sets on_frame before it makes the
    // cache.
    source->on_frame = on_frame;
    return source;
  }
  AnimationFrameCache cache(uint64_t budget = AnimationFrameCache::kBudgetBytes, uint32_t max_w = 1000,
                            uint32_t max_h = 1000) {
    // The first decoder is opened here and the factory serves only restarts. log.opens is
    // therefore 1 before any frame is asked for, and 2 means one restart.
    return AnimationFrameCache([this] { return open(); }, open(), max_w, max_h, budget);
  }
};

uint8_t first_byte(const CachedFrame& f) { return f.image->pixels.at(0); }

TEST(AnimationFrameCache, DecodedOnceWhenEverythingFits) {
  FakeAnimation anim;
  AnimationFrameCache cache = anim.cache();
  for (uint64_t i = 0; i < 10; ++i) ASSERT_EQ(first_byte(*cache.cached_frame(i)), i);
  EXPECT_EQ(first_byte(*cache.cached_frame(3)), 3);
  EXPECT_EQ(cache.cached_frame(3)->delay_ms, 100u);
  EXPECT_EQ(anim.log.opens, 1);
  EXPECT_EQ(anim.log.produced.size(), 10u);
  EXPECT_EQ(cache.cached_count(), 10u);
  EXPECT_EQ(cache.cached_bytes(), 10u * 8 * 6 * 4);
  // All ten frames were delivered, but the decoder has not been asked for an eleventh, so the
  // cache cannot know yet that there are no more.
  EXPECT_FALSE(cache.ended());
}

TEST(AnimationFrameCache, PastTheBudgetEarlierFramesRestartTheDecoder) {
  FakeAnimation anim;
  // One frame takes 8 * 6 * 4 = 192 bytes, so the budget is 1,152 bytes. Frames 6 to 9 are
  // delivered but not kept.
  AnimationFrameCache cache = anim.cache(6 * 8 * 6 * 4);  // frames 0 to 5 fit
  for (uint64_t i = 0; i < 10; ++i) ASSERT_EQ(first_byte(*cache.cached_frame(i)), i);
  EXPECT_TRUE(cache.full());
  EXPECT_EQ(cache.cached_count(), 6u);
  anim.log.produced.clear();
  EXPECT_EQ(first_byte(*cache.cached_frame(2)), 2);
  EXPECT_TRUE(anim.log.produced.empty());
  // Frame 7 was not kept and the decoder already stands after frame 9, so a second decoder has to
  // run from frame 0 up to 7.
  EXPECT_EQ(first_byte(*cache.cached_frame(7)), 7);
  EXPECT_EQ(anim.log.opens, 2);
  EXPECT_EQ(anim.log.produced, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Frames 0 to 5 were produced a second time on the way but are not stored twice.
  EXPECT_EQ(cache.cached_count(), 6u);
  // Forward again: no restart.
  EXPECT_EQ(first_byte(*cache.cached_frame(9)), 9);
  EXPECT_EQ(anim.log.opens, 2);
}

TEST(AnimationFrameCache, CountingTheFramesGoesOnFromTheDecoder) {
  FakeAnimation anim;
  AnimationFrameCache cache = anim.cache(3 * 8 * 6 * 4);  // frames 0 to 2 fit
  // Leaves the decoder after frame 5 with only frames 0 to 2 kept, so counting has to go on from
  // frame 6.
  ASSERT_TRUE(cache.cached_frame(5));
  cache.decode_to_end();
  EXPECT_TRUE(cache.ended());
  EXPECT_EQ(cache.frame_count(), 10u);
  EXPECT_EQ(anim.log.opens, 1);
  // Ten frames produced in all means that none was decoded twice for the count.
  EXPECT_EQ(anim.log.produced.size(), 10u);
}

TEST(AnimationFrameCache, TheEndIsRememberedAndAFailedReopenGivesNone) {
  FakeAnimation anim;
  AnimationFrameCache cache = anim.cache();
  // Index 10 is one past the last frame: the request decodes all ten and then meets the end.
  EXPECT_FALSE(cache.cached_frame(10));
  EXPECT_TRUE(cache.ended());
  EXPECT_EQ(cache.frame_count(), 10u);
  const size_t produced = anim.log.produced.size();
  // Answered from the known count, without asking the decoder again.
  EXPECT_FALSE(cache.cached_frame(12));
  EXPECT_EQ(anim.log.produced.size(), produced);

  int opens = 0;
  // This counter sees only reopens, because the first decoder comes from anim.open(). The factory
  // returns null to play a file that can no longer be opened.
  AnimationFrameCache lost([&]() -> std::unique_ptr<image::FrameSource> { ++opens; return nullptr; },
                           anim.open(), 100, 100, 0);  // nothing is kept
  EXPECT_TRUE(lost.cached_frame(4));
  // Frame 1 lies behind the decoder and was not kept, so it needs a reopen, which fails.
  EXPECT_FALSE(lost.cached_frame(1));
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(lost.cached_frame(5));  // the old decoder goes on forward
}

TEST(AnimationFrameCache, FramesAreKeptAtTheDisplayedSize) {
  struct Case {
    uint32_t w, h, want_w, want_h;
  };
  // 4000 x 3000 shrinks by 4 to fit 1000 x 1000. 1 x 4000 would become a quarter of a pixel wide
  // and is held at 1, and 800 x 600 already fits and is not enlarged.
  for (const Case c : {Case{4000, 3000, 1000, 750}, Case{1, 4000, 1, 1000}, Case{800, 600, 800, 600}}) {
    FakeAnimation anim;
    anim.count = 1;
    anim.width = c.w;
    anim.height = c.h;
    AnimationFrameCache cache = anim.cache();
    const std::optional<CachedFrame> frame = cache.cached_frame(0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image->stored_width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(frame->image->stored_height, c.want_h) << c.w << "x" << c.h;
    // The budget is charged for the reduced size: 1000 x 750 takes 3,000,000 bytes, not the
    // 48,000,000 of the full frame.
    EXPECT_EQ(cache.cached_bytes(), uint64_t(c.want_w) * c.want_h * 4);
  }
}

// Gives an empty string when the variable is not set. With it set, even an empty name yields
// "dir/", which is why the tests call fixture("") to decide whether to skip.
std::string fixture(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_APP_ANIMATION");
  return dir ? std::string(dir) + "/" + name : std::string();
}

image::SharedBytes fixture_bytes(const std::string& name) {
  auto bytes = os::read_file(fixture(name));
  if (!bytes) return nullptr;
  return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
}

TEST(AnimationFrameCache, RealAnimations) {
  if (fixture("").empty()) GTEST_SKIP() << "no animation fixtures";
  for (const char* name : {"ten.gif", "ten.png", "ten.webp"}) {
    SCOPED_TRACE(name);
    const image::SharedBytes bytes = fixture_bytes(name);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(page_animates(*bytes));
    int opens = 0;
    // Captures the counter by reference, so the copy held by the cache and the direct call below
    // count into the same variable.
    auto open = [&] {
      ++opens;
      return image::open_animation_decoder(bytes);
    };
    AnimationFrameCache cache(open, open(), 32, 32);
    for (uint64_t i = 0; i < 10; ++i) {
      const std::optional<CachedFrame> frame = cache.cached_frame(i);
      ASSERT_TRUE(frame) << i;
      EXPECT_EQ(frame->image->stored_width, 32u);  // 64 x 48 shown in 32 x 32
      EXPECT_EQ(frame->image->stored_height, 24u);
      EXPECT_EQ(frame->delay_ms, 50u);
    }
    EXPECT_FALSE(cache.cached_frame(10));
    EXPECT_EQ(cache.frame_count(), 10u);
    // The decoder has reached the end by now, so frame 0 can come only from the cache; the count
    // of one open below confirms it.
    EXPECT_TRUE(cache.cached_frame(0));
    EXPECT_EQ(opens, 1);
    // Frames differ: the first and the sixth are not the same colour.
    EXPECT_NE(cache.cached_frame(0)->image->pixels, cache.cached_frame(5)->image->pixels);

    // Past a budget of three frames, frame 1 after frame 9 decodes again.
    opens = 0;
    // One 32 x 24 frame takes 3,072 bytes, so 9,216 bytes hold frames 0 to 2. The direct call to
    // open() brings the counter back to 1.
    AnimationFrameCache small(open, open(), 32, 32, 3 * 32 * 24 * 4);
    for (uint64_t i = 0; i < 10; ++i) ASSERT_TRUE(small.cached_frame(i));
    EXPECT_EQ(small.cached_count(), 3u);
    // Frame 4 is past the kept frames and behind the decoder, so a second decoder is opened.
    const std::optional<CachedFrame> again = small.cached_frame(4);
    ASSERT_TRUE(again);
    EXPECT_EQ(opens, 2);
    // A frame reached through a restart must match the one decoded in the first run, which matters
    // for formats whose frames build on earlier ones.
    EXPECT_EQ(again->image->pixels, cache.cached_frame(4)->image->pixels);
  }
  for (const char* still : {"still.png", "still.webp"}) {
    const image::SharedBytes bytes = fixture_bytes(still);
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(page_animates(*bytes)) << still;
  }
}

// ---- timing ----

// A control channel on a scripted clock: messages (or the close) arrive at
// their times; a wait with a deadline before the next event times out at
// the deadline; time only moves when the thread waits or a frame is slow.
class ScriptedControl : public AnimationControlSource {
 public:
  struct Event {
    uint64_t at;
    std::optional<AnimationControlMessage> control;  // none: the sender is released
  };
  // Only the front is looked at, so a script must add its events in order of time.
  std::deque<Event> events;
  uint64_t now = 0;

  void at(uint64_t ms, AnimationControlMessage c) { events.push_back({ms * kMs, c}); }
  void close_at(uint64_t ms) { events.push_back({ms * kMs, std::nullopt}); }

  uint64_t now_ns() override { return now; }
  ControlWait wait(std::optional<uint64_t> deadline) override {
    // An event at exactly the deadline wins over the timeout.
    if (!events.empty() && (!deadline || events.front().at <= *deadline)) {
      const Event e = events.front();
      events.pop_front();
      // The clock never runs backwards: an event whose time passed while a frame was being
      // produced is delivered at the current time.
      now = std::max(now, e.at);
      if (!e.control) return ControlWait{ControlWait::Kind::Closed, {}};
      return ControlWait{ControlWait::Kind::Message, *e.control};
    }
    // With no event left and no deadline a real wait would last for ever; reporting a close lets
    // the test end.
    if (!deadline) return ControlWait{ControlWait::Kind::Closed, {}};
    now = std::max(now, *deadline);
    return ControlWait{ControlWait::Kind::Timeout, {}};
  }
};

struct Sent {
  uint64_t at_ms;
  uint64_t index;
  uint64_t stepped;
  bool operator==(const Sent&) const = default;
};
// GoogleTest prints mismatched values through this operator, which it finds because it stands in
// the same namespace as Sent.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{" << s.at_ms << " ms, frame " << s.index << (s.stepped ? ", step}" : "}");
}

// Plays a fake animation until the script closes or `limit` frames were sent.
std::vector<Sent> play(FakeAnimation& anim, ScriptedControl& control, size_t limit = 100) {
  std::vector<Sent> sent;
  AnimationFrameCache cache = anim.cache();
  const AnimationFrameNotifier notify = [&](uint64_t id, AnimationFrameMessage m) {
    EXPECT_EQ(id, 7u);
    EXPECT_TRUE(m.frame);
    // Taken from the scripted clock at the moment of sending, so the expected times are exact.
    sent.push_back(Sent{control.now / kMs, m.index, m.stepped});
    // Returning false on the last allowed frame stands for a viewer that has gone. The limit also
    // stops a player that would otherwise loop without end.
    return sent.size() < limit;
  };
  play_animation(cache, control, notify, 7);
  return sent;
}

AnimationControlMessage control(uint32_t kind, uint16_t value = 0) { return AnimationControlMessage{kind, value}; }

TEST(AnimationTiming, PlaysInCadenceAndLoops) {
  FakeAnimation anim;
  anim.count = 3;
  ScriptedControl c;
  c.close_at(450);
  // Frame 0 counts as already shown, so the first frame sent is 1, after frame 0's delay of 100
  // ms. The next would be due at 500 ms, after the close at 450.
  EXPECT_EQ(play(anim, c), (std::vector<Sent>{{100, 1, 0}, {200, 2, 0}, {300, 0, 0}, {400, 1, 0}}));
}

TEST(AnimationTiming, SpeedScalesDelaysAndTheTimeLeft) {
  FakeAnimation anim;
  anim.count = 3;
  ScriptedControl c;
  // The value is a percentage: at 200 a delay of 100 ms lasts 50 ms.
  c.at(0, control(AnimationControlMessage::Speed, 200));
  c.close_at(160);
  EXPECT_EQ(play(anim, c), (std::vector<Sent>{{50, 1, 0}, {100, 2, 0}, {150, 0, 0}}));

  ScriptedControl late;
  late.at(20, control(AnimationControlMessage::Speed, 200));  // 80 ms left become 40
  late.close_at(61);
  // The change at 20 ms takes effect within the running delay: due at 20 + 40 = 60 ms. The next
  // frame would be due at 110 ms, after the close.
  EXPECT_EQ(play(anim, late), (std::vector<Sent>{{60, 1, 0}}));

  ScriptedControl slow;
  slow.at(0, control(AnimationControlMessage::Speed, 50));
  slow.close_at(500);
  EXPECT_EQ(play(anim, slow), (std::vector<Sent>{{200, 1, 0}, {400, 2, 0}}));
}

TEST(AnimationTiming, Stepping) {
  FakeAnimation anim;
  ScriptedControl prev;
  prev.at(10, control(AnimationControlMessage::PrevFrame));  // on frame 0: the last, decoded first
  prev.close_at(5000);
  // A step also pauses: nothing follows in the almost five seconds before the close. Going back
  // from frame 0 needs the frame count, which is known only once the end has been decoded.
  EXPECT_EQ(play(anim, prev), (std::vector<Sent>{{10, 9, 1}}));

  ScriptedControl steps;
  steps.at(10, control(AnimationControlMessage::NextFrame));
  steps.at(20, control(AnimationControlMessage::NextFrame));
  steps.at(30, control(AnimationControlMessage::PrevFrame));
  steps.at(40, control(AnimationControlMessage::LastFrame));
  steps.at(50, control(AnimationControlMessage::NextFrame));  // past the last: frame 0
  steps.at(60, control(AnimationControlMessage::PlayPause));  // playing again from frame 0
  steps.close_at(250);
  // Resuming at 60 ms gives frame 0 its full delay again, so frame 1 comes at 160 ms and the
  // following one would miss the close at 250.
  EXPECT_EQ(play(anim, steps), (std::vector<Sent>{{10, 1, 1}, {20, 2, 1}, {30, 1, 1}, {40, 9, 1},
                                                  {50, 0, 1}, {160, 1, 0}}));
}

TEST(AnimationTiming, FirstFrameKeepsThePlayState) {
  FakeAnimation anim;
  ScriptedControl playing;
  playing.at(250, control(AnimationControlMessage::FirstFrame));
  playing.close_at(360);
  // The jump at 250 ms starts a new delay, so frame 1 follows at 350 ms. Its step mark is 0,
  // unlike that of the other jumps and steps.
  EXPECT_EQ(play(anim, playing), (std::vector<Sent>{{100, 1, 0}, {200, 2, 0}, {250, 0, 0}, {350, 1, 0}}));

  ScriptedControl paused;
  paused.at(50, control(AnimationControlMessage::PlayPause));
  paused.at(60, control(AnimationControlMessage::FirstFrame));
  paused.close_at(1000);
  // While paused the jump still shows frame 0, but no frame follows before the close at 1000 ms.
  EXPECT_EQ(play(anim, paused), (std::vector<Sent>{{60, 0, 0}}));
}

TEST(AnimationTiming, ALateFrameResynchronisesWithoutABurst) {
  FakeAnimation anim;
  ScriptedControl c;
  anim.on_frame = [&](uint64_t k) {
    if (k == 3) c.now += 2000 * kMs;  // producing frame 3 takes two seconds
  };
  c.close_at(2450);
  // Frame 3 was due at 300 ms but is ready at 2200 and goes out at once. The next is due 100 ms
  // after that, at 2300, so the missed time is not made up by a run of quick frames.
  EXPECT_EQ(play(anim, c), (std::vector<Sent>{{100, 1, 0}, {200, 2, 0}, {2200, 3, 0}, {2300, 4, 0}, {2400, 5, 0}}));
}

TEST(AnimationTiming, AZeroDelayIsDueAtOnce) {
  FakeAnimation anim;
  anim.count = 2;
  anim.delay = 0;
  ScriptedControl c;
  // The clock stays at 0 and the script is empty, so only the limit of three frames ends this run.
  EXPECT_EQ(play(anim, c, 3), (std::vector<Sent>{{0, 1, 0}, {0, 0, 0}, {0, 1, 0}}));
}

TEST(AnimationTiming, OneFrameDoesNotPlayAndAFailedSendEnds) {
  FakeAnimation one;
  one.count = 1;
  ScriptedControl c;
  c.close_at(10000);
  EXPECT_TRUE(play(one, c).empty());
  // The close is still queued, which proves that playing returned without a single wait.
  EXPECT_EQ(c.events.size(), 1u);  // it never waited

  FakeAnimation anim;
  ScriptedControl open;
  EXPECT_EQ(play(anim, open, 2).size(), 2u);
}

TEST(AnimationThread, RealFilesThatDoNotPlay) {
  if (fixture("").empty()) GTEST_SKIP() << "no animation fixtures";
  // The list covers a GIF with one frame, two still images and a file that cannot be read; the
  // thread has to return for each without sending.
  for (const char* name : {"one-frame.gif", "still.png", "still.webp", "missing.gif"}) {
    int sent = 0;
    auto control = std::make_unique<ScriptedControl>();
    // Lets the thread end even if it did start to play, so a failure shows up as a count and not
    // as a hang.
    control->close_at(10000);
    AnimationThreadInputs inputs;
    inputs.read_page_bytes = [&]() -> std::optional<std::vector<uint8_t>> {
      auto bytes = os::read_file(fixture(name));
      if (!bytes) return std::nullopt;
      return std::move(*bytes);
    };
    inputs.control = std::move(control);
    inputs.notify = [&](uint64_t, AnimationFrameMessage) { return ++sent < 100; };
    inputs.target_width = inputs.target_height = 100;
    animation_thread_main(std::move(inputs));
    EXPECT_EQ(sent, 0) << name;
  }
}

TEST(AnimationThread, PlaysAGifAndEndsWhenTheChannelCloses) {
  if (fixture("").empty()) GTEST_SKIP() << "no animation fixtures";
  AnimationControlChannel channel = AnimationControlChannel::make();
  std::vector<uint64_t> indexes;
  AnimationThreadInputs inputs;
  inputs.read_page_bytes = [&]() -> std::optional<std::vector<uint8_t>> {
    auto bytes = os::read_file(fixture("ten.gif"));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  inputs.control = std::move(channel.receiver);
  inputs.notify = [&](uint64_t, AnimationFrameMessage m) {
    indexes.push_back(m.index);
    return true;
  };
  inputs.target_width = inputs.target_height = 100;
  // Steps are sent before the thread starts; then the sender is released.
  ASSERT_TRUE(channel.sender.send(control(AnimationControlMessage::LastFrame)));
  ASSERT_TRUE(channel.sender.send(control(AnimationControlMessage::PrevFrame)));
  std::thread thread(animation_thread_main, std::move(inputs));
  // Overwriting the sender releases it. The thread still receives both queued steps before it sees
  // the close.
  channel.sender = AnimationControlSender();
  thread.join();
  // Reading the vector without a lock is sound because the thread has been joined. The steps leave
  // playback paused, so only frames 9 and 8 arrive.
  EXPECT_EQ(indexes, (std::vector<uint64_t>{9, 8}));
}

TEST(AnimationControlChannel, QueueDeadlinesAndClosing) {
  AnimationControlChannel channel = AnimationControlChannel::make();
  AnimationControlSource& rx = *channel.receiver;
  const uint64_t past = rx.now_ns();
  EXPECT_EQ(rx.wait(past).kind, ControlWait::Kind::Timeout);
  ASSERT_TRUE(channel.sender.send(control(AnimationControlMessage::Speed, 300)));
  // The deadline has already passed, yet a queued message comes before the timeout.
  const ControlWait got = rx.wait(past);
  ASSERT_EQ(got.kind, ControlWait::Kind::Message);
  EXPECT_EQ(got.control.kind, uint32_t(AnimationControlMessage::Speed));
  EXPECT_EQ(got.control.value, 300);
  ASSERT_TRUE(channel.sender.send(control(AnimationControlMessage::PlayPause)));
  std::vector<AnimationControlSender> list;
  list.push_back(std::move(channel.sender));
  // Emptying the list releases the senders, and that is what closes the channel.
  stop_animations(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(rx.wait(std::nullopt).kind, ControlWait::Kind::Message);  // what was sent still arrives
  EXPECT_EQ(rx.wait(std::nullopt).kind, ControlWait::Kind::Closed);

  AnimationControlChannel other = AnimationControlChannel::make();
  other.receiver.reset();
  // With the receiver gone a send reports failure instead of queueing.
  EXPECT_FALSE(other.sender.send(control(AnimationControlMessage::PlayPause)));
}

TEST(AnimationTiming, SpeedSteps) {
  EXPECT_EQ(faster_speed(100), 125);
  EXPECT_EQ(faster_speed(400), 400);
  // A speed between or outside the steps moves to the nearest step in the direction asked: 10 goes
  // up to 25, 26 down to 25 and 1000 down to 400. At either end the speed stays as it is.
  EXPECT_EQ(faster_speed(10), 25);
  EXPECT_EQ(slower_speed(100), 75);
  EXPECT_EQ(slower_speed(25), 25);
  EXPECT_EQ(slower_speed(26), 25);
  EXPECT_EQ(slower_speed(1000), 400);
}

}  // namespace animation_test
}  // namespace velk::app
