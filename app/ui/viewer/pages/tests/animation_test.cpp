/*
 * Checks how animated pages get their frame threads, lose them and receive their frames. Most
 * tests build a viewer whose thread starter only records its inputs, so the test itself sends
 * frames and reads the control messages. A sent frame waits on a channel until
 * viewer_on_animation_frame is called, so that call comes between each send and its check. The
 * last two tests run real threads over GIF files, wait on a post counter shared under a mutex, and
 * are skipped without the fixture directory.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "app/core/book/turning.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/window_flags.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/pages/animation.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace animation_test {

using testing::CountingRenderer;
using testing::RecordingHost;
using testing::solid_page;

// A frame thread that never runs: the test holds its inputs, ends it when it
// likes and sees whether it was joined while still running.
struct FakeThread {
  AnimationThreadInputs inputs;
  std::function<void()> on_end;
  // The flags are shared, so the test can still read them after the viewer has dropped or joined
  // the thread.
  std::shared_ptr<bool> joined = std::make_shared<bool>(false);
  std::shared_ptr<bool> ended = std::make_shared<bool>(false);
  std::shared_ptr<bool> joined_running = std::make_shared<bool>(false);
  // The flag is set before the callback runs, so a join that the callback leads to is not recorded
  // as one of a running thread.
  void end() {
    *ended = true;
    on_end();
  }
  // The control messages sent so far; Closed once the viewer dropped it.
  std::vector<AnimationControlMessage> controls(bool* closed = nullptr) {
    std::vector<AnimationControlMessage> out;
    for (;;) {
      // A wait of zero only polls. Messages are consumed, so a second call returns just those sent
      // since the first.
      const ControlWait w = inputs.control->wait(uint64_t(0));
      if (w.kind == ControlWait::Kind::Message) {
        out.push_back(w.control);
        continue;
      }
      if (closed) *closed = w.kind == ControlWait::Kind::Closed;
      return out;
    }
  }
};

// A two-page spread of animated pages, decoded, on a fake thread starter.
struct Player {
  // Declared before the core that is built on it, so it is destroyed after the core.
  RecordingHost host;
  std::unique_ptr<ViewerCore> core;
  std::vector<std::shared_ptr<FakeThread>> threads;
  bool refuse = false;
  PageSize size;

  // The defaults give two portrait pages without a cover page, which pair into one spread and so
  // need two threads.
  explicit Player(size_t pages = 2, uint8_t layout = 0, PageSize page_size = {400, 600}) : size(page_size) {
    ViewerModel m;
    for (size_t i = 0; i < pages; ++i) m.book.pages.push_back(FilePage{"/book/" + std::to_string(i) + ".gif"});
    m.book.view.layout = layout;
    m.book.view.cover = false;
    // Sizes and images go straight into the cache, so the update at the end of the constructor
    // shows the pages and starts their animations without a loader.
    for (const PageSource& p : m.book.pages) {
      m.book.cache.known_page_sizes[p] = size;
      m.book.cache.decoded_pages[p] = solid_page(size.width, size.height);
    }
    // Captures `this`, so a Player has to stay where it was built.
    m.animation.start = [this](AnimationThreadInputs inputs, std::function<void()> on_end) -> std::optional<WorkerThread> {
      if (refuse) return std::nullopt;
      auto t = std::make_shared<FakeThread>();
      t->inputs = std::move(inputs);
      t->on_end = std::move(on_end);
      threads.push_back(t);
      // The function stands for the join: it notes that the viewer joined, and whether that came
      // before the thread had ended.
      return WorkerThread([t] {
        *t->joined = true;
        if (!*t->ended) *t->joined_running = true;
      });
    };
    core = std::make_unique<ViewerCore>(host, std::move(m));
    core->update_view();
  }
  ViewerModel& m() { return core->model(); }
  // Every page held decoded again (a turn's cache plan may drop some).
  void decode_all() {
    for (const PageSource& page : m().book.pages)
      if (!m().book.cache.decoded_pages.contains(page)) m().book.cache.decoded_pages[page] = solid_page(size.width, size.height);
  }
  // The pointer goes into the list of running animations, so it has to be fetched again after a
  // call that may restart them.
  const RunningAnimation* entry_of(size_t page) {
    for (const RunningAnimation& e : m().animation.running)
      if (page_source_eq(e.page, m().book.pages[page])) return &e;
    return nullptr;
  }
  // Sends through the thread that owns the id, also when the viewer has already replaced that
  // thread. The frame is only queued here; nothing is shown yet.
  void send(uint64_t id, const std::shared_ptr<const image::DecodedImage>& frame, uint64_t index = 1,
            bool stepped = false) {
    for (auto& t : threads)
      if (t->inputs.animation_id == id) {
        ASSERT_TRUE(t->inputs.notify(id, AnimationFrameMessage{frame, stepped ? 1u : 0u, index, 100}));
        return;
      }
    // An id no thread has: straight onto the channel.
    ASSERT_TRUE(m().animation.frames->send(AnimationFrameDelivery{id, AnimationFrameMessage{frame, 0, index, 100}}));
  }
};

TEST(AnimationPlayback, BothPagesOfASpreadPlayInTheirOwnSlotsNewestFrameFirst) {
  Player p;
  ASSERT_EQ(p.m().animation.running.size(), 2u);
  const RunningAnimation* left = p.entry_of(0);
  const RunningAnimation* right = p.entry_of(1);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->slot, 0u);
  EXPECT_EQ(right->slot, 1u);
  EXPECT_NE(left->id, right->id);
  const auto a1 = solid_page(4, 4), a2 = solid_page(4, 4), b1 = solid_page(4, 4), stray = solid_page(4, 4);
  // The right page's frame is sent first and the left page gets two, so the checks below tell slot
  // from arrival order and the newer frame from the older.
  p.send(right->id, b1);
  p.send(left->id, a1);
  p.send(left->id, a2);
  p.send(999, stray);  // no animation has this id
  viewer_on_animation_frame(*p.core);
  ASSERT_EQ(p.m().book.shown_images.size(), 2u);
  EXPECT_EQ(p.m().book.shown_images[0], a2);
  EXPECT_EQ(p.m().book.shown_images[1], b1);
  EXPECT_TRUE(p.entry_of(0)->shown && p.entry_of(1)->shown);
  EXPECT_GT(p.host.invalidations, 0);
  // The view update keeps the frames a playing page shows.
  p.core->update_view();
  EXPECT_EQ(p.m().book.shown_images[0], a2);
}

TEST(AnimationPlayback, AZoomRestartsWithNewIdsTheSameSizeKeepsTheThreads) {
  Player p;
  const uint64_t first = p.entry_of(0)->id;
  // Nothing changed since the constructor's update, so this start has to find both running entries
  // fit to keep.
  viewer_start_animation(*p.core);
  EXPECT_EQ(p.threads.size(), 2u) << "same pages, same size: no new thread";
  EXPECT_EQ(p.entry_of(0)->id, first);
  p.m().book.fit.fit = FitMode::Zoom;
  p.m().book.fit.zoom = 0.5f;
  viewer_start_animation(*p.core);
  // Two threads from the constructor and two for the new size. Half of 400 by 600 gives the 200 by
  // 300 checked below.
  ASSERT_EQ(p.threads.size(), 4u);
  EXPECT_GT(p.entry_of(0)->id, first);
  EXPECT_EQ(p.entry_of(0)->target_width, 200u);
  EXPECT_EQ(p.entry_of(0)->target_height, 300u);
  bool closed = false;
  p.threads[0]->controls(&closed);
  EXPECT_TRUE(closed) << "the replaced thread's channel is closed";
  EXPECT_FALSE(*p.threads[0]->joined) << "and it is not joined while it runs";
  // A late frame of the old thread is dropped.
  const auto old_frame = solid_page(4, 4);
  // The replaced thread can still deliver; its frame is dropped because no running entry has the
  // old id any more.
  ASSERT_TRUE(p.threads[0]->inputs.notify(first, AnimationFrameMessage{old_frame, 0, 1, 100}));
  viewer_on_animation_frame(*p.core);
  EXPECT_NE(p.m().book.shown_images[0], old_frame);
}

TEST(AnimationPlayback, ASpeedOtherThanNormalGoesToANewThreadAtOnce) {
  Player p(3, kLayoutSingle);
  // Set after the constructor has started the first thread at normal speed, so only the thread
  // started by the page change below should be told.
  p.m().zoom.animation_speed = 200;
  p.decode_all();
  p.core->go_to_page(1);
  ASSERT_FALSE(p.threads.empty());
  const std::vector<AnimationControlMessage> got = p.threads.back()->controls();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, AnimationControlMessage::Speed);
  EXPECT_EQ(got[0].value, 200u);
  // At 100 nothing is sent to the first thread.
  EXPECT_TRUE(p.threads.front()->controls().empty());
}

TEST(AnimationPlayback, SpeedCommandsTellEveryThreadAndShowTheSpeed) {
  struct Case {
    uint32_t from;
    uint32_t choice;  // 0 slower, 1 faster, 2 normal
    uint32_t to;
    const char* notice;
  };
  // The second and fourth rows are the ends of the range: the speed stays at 400 or 25, yet the
  // notice is shown and the threads are told all the same.
  const Case cases[] = {{100, 0, 75, "Playback speed ×0.75"},
                        {400, 1, 400, "Playback speed ×4"},
                        {150, 1, 200, "Playback speed ×2"},
                        {25, 0, 25, "Playback speed ×0.25"},
                        {300, 2, 100, "Playback speed ×1"}};
  for (const Case& c : cases) {
    // A new player for each row, so the control channels hold the messages of this row alone.
    Player p;
    p.m().zoom.animation_speed = c.from;
    viewer_change_speed(*p.core, c.choice);
    EXPECT_EQ(p.m().zoom.animation_speed, c.to);
    ASSERT_TRUE(p.m().overlay.notice);
    EXPECT_EQ(p.m().overlay.notice->lines, std::vector<std::string>{c.notice});
    for (auto& t : p.threads) {
      const std::vector<AnimationControlMessage> got = t->controls();
      ASSERT_EQ(got.size(), 1u) << c.notice;
      EXPECT_EQ(got[0].kind, AnimationControlMessage::Speed);
      EXPECT_EQ(got[0].value, c.to);
    }
  }
}

TEST(AnimationPlayback, StepCommandsReachEveryThreadAndAStepGivesTheFrameNotice) {
  Player p;
  send_animation_control(*p.core, AnimationControl::NextFrame);
  for (auto& t : p.threads) {
    const std::vector<AnimationControlMessage> got = t->controls();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, AnimationControlMessage::NextFrame);
  }
  // Frame indexes count from zero, so index 2 reads as "Frame 3"; the 100 ms is the delay that
  // `send` puts into each message.
  p.send(p.entry_of(0)->id, solid_page(4, 4), 2, true);
  viewer_on_animation_frame(*p.core);
  ASSERT_TRUE(p.m().overlay.notice);
  EXPECT_EQ(p.m().overlay.notice->lines, std::vector<std::string>{"Frame 3, 100 ms"});
  // A timed frame shows none; with notice_frame off a step shows none either.
  p.core->set_notice({"other"}, 0);
  p.send(p.entry_of(0)->id, solid_page(4, 4), 3, false);
  viewer_on_animation_frame(*p.core);
  EXPECT_EQ(p.m().overlay.notice->lines, std::vector<std::string>{"other"});
  p.m().saved.config.settings.notice_frame = 0;
  p.send(p.entry_of(0)->id, solid_page(4, 4), 4, true);
  viewer_on_animation_frame(*p.core);
  EXPECT_EQ(p.m().overlay.notice->lines, std::vector<std::string>{"other"});
}

TEST(AnimationPlayback, AFrameForAPageNoLongerInItsSlotIsDropped) {
  Player p(4, kLayoutSingle);
  const uint64_t id = p.entry_of(0)->id;
  const auto frame = solid_page(4, 4);
  p.send(id, frame);
  // Written straight into the model without an update, so the entry for page 0 still runs while
  // slot 0 now belongs to page 1.
  p.m().book.current = 1;  // the page left its slot before the frame was taken
  viewer_on_animation_frame(*p.core);
  EXPECT_NE(p.m().book.shown_images[0], frame);
}

TEST(AnimationPlayback, AFrameInTheStripKeepsThePagesAtTheStripsRectangles) {
  Player p(3, kLayoutWebtoon, {400, 300});
  auto renderer = std::make_unique<CountingRenderer>();
  CountingRenderer& r = *renderer;
  // Installed after the constructor's update, so the refresh below is what first gives this
  // renderer its images. The reference `r` stays valid because the model owns the object.
  p.m().workers.renderer = std::move(renderer);
  p.core->refresh_strip_batched();
  ASSERT_TRUE(p.m().view.strip_rects);
  ASSERT_GE(p.m().view.strip_rects->size(), 2u);
  const RunningAnimation* second = p.entry_of(1);
  ASSERT_TRUE(second);
  p.send(second->id, solid_page(4, 4));
  viewer_on_animation_frame(*p.core);
  // The renderer must get the same image the model now shows in the second slot, not just a
  // redraw.
  EXPECT_EQ(r.last_images[1], p.m().book.shown_images[1]);
  // Not the spread layout, which would draw the strip's pages side by side.
  ASSERT_TRUE(r.rectangles);
  EXPECT_EQ(r.rectangles->size(), p.m().view.strip_rects->size());
  for (size_t i = 0; i < r.rectangles->size(); ++i) {
    EXPECT_FLOAT_EQ((*r.rectangles)[i].y, (*p.m().view.strip_rects)[i].y) << i;
    EXPECT_FLOAT_EQ((*r.rectangles)[i].width, (*p.m().view.strip_rects)[i].width) << i;
  }
}

TEST(AnimationPlayback, ThreadsThatCannotStartLeaveNoEntry) {
  Player p;
  // Both threads already run at this point. The zoom makes the viewer drop them, and the refused
  // starts must then leave no entry behind.
  p.refuse = true;
  p.m().book.fit.fit = FitMode::Zoom;
  p.m().book.fit.zoom = 0.5f;
  viewer_start_animation(*p.core);
  EXPECT_TRUE(p.m().animation.running.empty());
  EXPECT_EQ(p.m().book.shown_images.size(), 2u) << "the pages show their first frame";
}

TEST(AnimationPlayback, TurningQuicklyKeepsLiveThreadsWithinTheBoundAndNeverJoinsARunningOne) {
  Player p(100, 0, {40, 60});  // small pages: a hundred of them are made again on every turn
  // A hundred pages make 50 spreads, so 49 turns lead from the first to the last. No fake thread
  // ends during the turns, so the dropped ones go on counting as live and soon use up the bound.
  for (int spread = 0; spread < 49; ++spread) {  // to the last of 50 spreads
    p.decode_all();
    turn_page(*p.core, 1);
    EXPECT_LE(live_frame_threads(*p.core), kMaxFrameThreads) << spread;
  }
  for (auto& t : p.threads) EXPECT_FALSE(*t->joined_running);
  // With the bound used up the shown pages may have no thread; the viewer must then remember that
  // it is waiting for one.
  EXPECT_TRUE(p.m().animation.running.empty() || p.m().animation.waiting_for_thread);
  // Once the dropped threads end, the viewer joins them and starts the shown pages.
  p.host.posts.clear();
  // Walked by index with the size read each time, so a thread appended to the vector meanwhile
  // does not upset the loop.
  for (size_t i = 0; i < p.threads.size(); ++i)
    if (!*p.threads[i]->ended) p.threads[i]->end();
  viewer_on_animation_frame(*p.core);
  EXPECT_TRUE(p.m().animation.retiring.empty());
  EXPECT_EQ(p.m().animation.running.size(), 2u);
  ASSERT_TRUE(p.entry_of(99));
  // Pages 98 and 99 form the last spread, so page 99 has the second slot.
  EXPECT_EQ(p.entry_of(99)->slot, 1u);
  EXPECT_LE(p.threads.size(), 2 * kMaxFrameThreads + 2) << "pages that could not start were not all started";
}

// Real frame threads over real GIFs: portrait ones by gifsicle (three 100 ms
// frames, and one frame) that pair in a spread; ImageMagick's ten 50 ms frames.
std::string fixture(const char* name) {
  const char* dir = std::getenv("VELK_FIXTURES_APP_ANIMATION");
  return dir ? std::string(dir) + "/" + name : std::string();
}

// The hook is a plain function called from the frame threads, so its counter is global, and each
// access goes through this lock.
std::mutex g_lock;
std::condition_variable g_posted;
int g_posts = 0;
bool count_post(uintptr_t, uint32_t message) {
  // Other messages are accepted but not counted, so a wait sees only the posts of animations.
  if (message != kMsgAnimationFrame) return true;
  std::lock_guard guard(g_lock);
  ++g_posts;
  g_posted.notify_all();
  return true;
}
void wait_for_posts(int n) {
  std::unique_lock guard(g_lock);
  // The condition is tested before sleeping, so posts that came before this call count too.
  g_posted.wait(guard, [&] { return g_posts >= n; });
}

TEST(AnimationPlayback, RealGifsPlayAndAOneFrameGifEndsWithoutAFrame) {
  if (fixture("ten.gif").empty()) GTEST_SKIP() << "no fixtures";
  {
    std::lock_guard guard(g_lock);
    // The counter is shared between tests, so it starts from zero before this test's viewer can
    // start a thread.
    g_posts = 0;
  }
  RecordingHost host;
  ViewerModel m;
  m.book.pages = {FilePage{fixture("tall.gif")}, FilePage{fixture("tall-one-frame.gif")}};
  m.book.view.layout = 0;
  m.book.view.cover = false;
  for (const PageSource& page : m.book.pages) {
    m.book.cache.known_page_sizes[page] = PageSize{48, 64};
    m.book.cache.decoded_pages[page] = solid_page(48, 64);
  }
  m.workers.post = count_post;
  ViewerCore core(host, std::move(m));
  core.update_view();
  ASSERT_EQ(core.model().animation.running.size(), 2u);
  // A copy of the image pointers; the checks below compare identity, not pixels.
  const auto first = core.model().book.shown_images;
  // Three posts: frames of the three-frame GIF, or the one-frame GIF's end.
  wait_for_posts(3);
  viewer_on_animation_frame(core);
  EXPECT_NE(core.model().book.shown_images[0], first[0]) << "the three-frame GIF moved on";
  EXPECT_EQ(core.model().book.shown_images[1], first[1]) << "the one-frame GIF sent nothing";
  EXPECT_EQ(core.model().book.shown_images[0]->stored_width, 48u);
}

TEST(AnimationPlayback, ATruncatedGifAndAMissingFileEndTheirThreadsAndTheFirstFrameStays) {
  if (fixture("ten.gif").empty()) GTEST_SKIP() << "no fixtures";
  {
    std::lock_guard guard(g_lock);
    g_posts = 0;
  }
  const std::string cut = ::testing::TempDir() + "/cut.gif";
  {
    FILE* in = std::fopen(fixture("ten.gif").c_str(), "rb");
    ASSERT_TRUE(in);
    std::vector<char> bytes(120);  // cut inside the first frame
    // Shortened to what was really read, so a smaller input does not get zero bytes appended in
    // the copy.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    FILE* out = std::fopen(cut.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  RecordingHost host;
  ViewerModel m;
  // The second file is never created, so its thread fails on opening while the first fails on
  // reading.
  m.book.pages = {FilePage{cut}, FilePage{::testing::TempDir() + "/gone.gif"}};
  m.book.view.layout = 0;
  m.book.view.cover = false;
  for (const PageSource& page : m.book.pages) {  // portrait sizes, so the two pair
    m.book.cache.known_page_sizes[page] = PageSize{48, 64};
    m.book.cache.decoded_pages[page] = solid_page(48, 64);
  }
  m.workers.post = count_post;
  ViewerCore core(host, std::move(m));
  core.update_view();
  ASSERT_EQ(core.model().animation.running.size(), 2u);
  const auto first = core.model().book.shown_images;
  // Each thread posts once more when it ends; wait for both to have ended.
  for (;;) {
    // Frames and ends are handled on each round before the live threads are counted.
    viewer_on_animation_frame(core);
    if (live_frame_threads(core) == 0) break;
    std::unique_lock guard(g_lock);
    // Read under the lock, which is released only inside the wait. A post from here on raises the
    // counter above `seen` and cannot be missed.
    const int seen = g_posts;
    g_posted.wait(guard, [&] { return g_posts > seen || live_frame_threads(core) == 0; });
  }
  // Neither sent a frame: both pages keep their first picture, the viewer lives.
  ASSERT_EQ(core.model().book.shown_images.size(), 2u);
  EXPECT_EQ(core.model().book.shown_images[1], first[1]) << "the missing file sent nothing";
  EXPECT_EQ(core.model().book.shown_images[0], first[0]);
}

}  // namespace animation_test
}  // namespace velk::app
