/*
 * Checks background texture uploads, with a fake seam in place of the graphics device. The
 * RenderThread tests run the render loop to its end on the test's own thread, so they need no
 * waiting. The Uploads tests start a second thread and follow one order: request, wait for the
 * post, then take_replies, since a reply reaches the cache only through that last call. The
 * TexturesReady tests put the same uploads behind a renderer inside a ViewerCore, and one more
 * test covers the notifier's error codes. Requests hold images weakly, so a test keeps its own
 * reference while it expects an upload.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/core/page_renderer.h"
#include "app/ui/viewer/pages/texture_uploads.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace texture_uploads_test {

using testing::solid_page;

// Textures are counted ints: made, released, and which calls were made.
class FakeSeam final : public TextureSeam {
 public:
  std::vector<Tile> made;
  std::vector<TextureFormat> formats;
  std::vector<uint32_t> pitches;
  // Shared with every texture's deleter, so a release is still counted when the texture outlives
  // the seam.
  std::shared_ptr<std::atomic<int>> released = std::make_shared<std::atomic<int>>(0);
  // Counted from 1 over the successful calls: with 2, the first tile is made and the second call
  // fails. A failed call is not recorded, so the calls after it would fail as well.
  size_t fail_at = SIZE_MAX;  // the call that fails
  // What finish answers, 0 being success; removed is what the seam then reports as the device's
  // state. Tests set both from their own thread, which is also the one that reads them in
  // take_replies.
  int32_t finish_code = 0;
  int32_t removed = 0;
  int finishes = 0;

  Result<TextureRef, int32_t> make_tile(const Tile& tile, TextureFormat format, const uint8_t*,
                                        uint32_t row_pitch) override {
    if (made.size() + 1 == fail_at) return Err(int32_t(0x80070057));
    made.push_back(tile);
    formats.push_back(format);
    pitches.push_back(row_pitch);
    auto counter = released;
    // The int is a dummy allocation: only its deleter matters, which runs once when the last
    // reference to the tile's texture goes.
    return TextureRef(new int(0), [counter](void* p) {
      delete static_cast<int*>(p);
      ++*counter;
    });
  }
  int32_t finish(std::vector<TextureTile>&) override {
    ++finishes;
    return finish_code;
  }
  int32_t removed_reason() override { return removed; }
};

std::shared_ptr<image::DecodedImage> page(uint32_t w, uint32_t h) {
  auto image = std::make_shared<image::DecodedImage>();
  image->full_width = image->stored_width = w;
  image->full_height = image->stored_height = h;
  // Four bytes a pixel is exactly the size upload_plane asks for, so a test makes a short plane by
  // shrinking this. There is no half-float plane unless a test adds one.
  image->pixels.resize(size_t(w) * h * 4);
  return image;
}

// The render thread's loop run here over requests sent up front.
std::vector<UploadReply> run_thread(std::shared_ptr<TextureSeam> seam, std::vector<WeakImage> requests, bool hdr,
                                    int* notified) {
  RenderThreadStart s;
  s.requests = std::make_shared<UploadRequests>();
  s.replies = std::make_shared<Channel<UploadReply>>();
  s.seam = std::move(seam);
  s.notify = [notified] {
    ++*notified;
    return 0u;
  };
  s.hdr_output = hdr;
  for (auto& r : requests) s.requests->send(std::move(r));
  // Closed before the loop starts: wait_receive still hands out what was queued and then answers
  // none, so render_thread_main returns instead of waiting forever on this thread.
  s.requests->close();
  // Kept aside because the start block is moved into the loop, and the replies are read after it
  // has returned.
  auto replies = s.replies;
  render_thread_main(std::move(s));
  std::vector<UploadReply> out;
  while (auto r = replies->try_receive()) out.push_back(std::move(*r));
  return out;
}

TEST(RenderThread, ARequestWhoseImageWasDroppedGetsNoReply) {
  auto seam = std::make_shared<FakeSeam>();
  WeakImage gone;
  {
    // The only strong reference ends with this block, so the weak request is already expired when
    // the loop locks it. The request after it must still be served.
    auto image = page(8, 8);
    gone = image;
  }
  auto kept = page(4, 4);
  int notified = 0;
  const auto replies = run_thread(seam, {gone, kept}, false, &notified);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].image.lock(), kept);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(seam->made.size(), 1u);
}

TEST(RenderThread, AFailingTileReleasesTheTilesBeforeItAndSendsNothing) {
  auto seam = std::make_shared<FakeSeam>();
  seam->fail_at = 2;
  // 20000 is wider than the 16384 limit, so the page takes two tiles: the first succeeds, the
  // second hits fail_at. The half-built reply is then destroyed, which releases the first tile.
  auto wide = page(20000, 5000);
  int notified = 0;
  const auto replies = run_thread(seam, {wide}, false, &notified);
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(notified, 0);
  ASSERT_EQ(seam->made.size(), 1u);
  EXPECT_EQ(*seam->released, 1);
}

TEST(RenderThread, AWidePageBecomesTwoEqualTilesReadAcrossTheWholeRow) {
  auto seam = std::make_shared<FakeSeam>();
  int notified = 0;
  // The temporary page lives until the end of this full expression, which covers the whole run.
  // Afterwards the reply's weak image is expired, but its tiles and rectangles remain.
  const auto replies = run_thread(seam, {page(20000, 5000)}, false, &notified);
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0].tiles.size(), 2u);
  EXPECT_EQ(replies[0].tiles[0].rect, (Tile{0, 0, 10000, 5000}));
  EXPECT_EQ(replies[0].tiles[1].rect, (Tile{10000, 0, 10000, 5000}));
  // The pitch is that of the full page row, 20000 * 4 = 80000 bytes, and not the 40000 of one
  // tile, because both tiles are read out of the same pixel buffer.
  EXPECT_EQ(seam->pitches, (std::vector<uint32_t>{80000, 80000}));
}

TEST(RenderThread, TheHalfFloatPlaneGoesUpOnlyWithHdrOutput) {
  auto image = page(3, 2);
  image->half_plane = std::vector<uint16_t>(3 * 2 * 4);
  struct Case {
    bool hdr;
    TextureFormat format;
    uint8_t flag;
    uint32_t pitch;
  };
  // The page is 3 pixels wide: 3 * 4 = 12 bytes a row in Bgra8 and 3 * 8 = 24 in half floats. It
  // carries both planes, so the output mode alone decides.
  for (const Case& c : {Case{false, TextureFormat::Bgra8, 0, 12}, Case{true, TextureFormat::Rgba16Float, 1, 24}}) {
    auto seam = std::make_shared<FakeSeam>();
    int notified = 0;
    const auto replies = run_thread(seam, {image}, c.hdr, &notified);
    ASSERT_EQ(replies.size(), 1u) << c.hdr;
    EXPECT_EQ(replies[0].hdr_plane, c.flag) << c.hdr;
    EXPECT_EQ(seam->formats, std::vector<TextureFormat>{c.format}) << c.hdr;
    EXPECT_EQ(seam->pitches, std::vector<uint32_t>{c.pitch}) << c.hdr;
  }
}

TEST(RenderThread, AShortPlaneIsNeverRead) {
  auto image = page(4, 4);
  // A 4 x 4 page needs 64 bytes. With 10 the plane is refused before any tile is made, so the seam
  // sees no call at all.
  image->pixels.resize(10);
  auto seam = std::make_shared<FakeSeam>();
  int notified = 0;
  EXPECT_TRUE(run_thread(seam, {image}, false, &notified).empty());
  EXPECT_TRUE(seam->made.empty());
}

// The starter of a native test: a plain thread, joined when dropped.
std::optional<WorkerThread> test_thread(std::string_view, std::function<void()> body) {
  // Shared because std::thread can only be moved, while the closure that joins it has to be
  // copyable to fit in a std::function.
  auto t = std::make_shared<std::thread>(std::move(body));
  return WorkerThread([t] { t->join(); });
}

// Waits for the render thread's posts, as the window waits for WM_APP+28.
// The first `failing` posts answer `failure`, the others 0 (posted).
struct Posts {
  // Guards count, which the render thread raises while the test waits on it.
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  int failing = 0;
  uint32_t failure = 0;
  RenderNotify notifier() {
    return [this] {
      std::lock_guard l(m);
      ++count;
      cv.notify_all();
      // The count is raised first, so with failing = 1 just the first post answers the failure
      // code.
      return count <= failing ? failure : 0u;
    };
  }
  // Takes the total number of posts so far, not the number of new ones. The render thread sends a
  // reply before it posts, so that reply can be taken once this returns. A request that yields no
  // reply posts nothing and would leave this waiting.
  void wait_for(int n) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return count >= n; });
  }
};

// Member order matters: uploads is declared after posts, so it is destroyed first and its thread
// is joined while the notifier's Posts still exists.
struct Uploads : ::testing::Test {
  std::shared_ptr<FakeSeam> seam = std::make_shared<FakeSeam>();
  Posts posts;
  TextureUploads uploads;
  std::map<const image::DecodedImage*, DrawListEntry> draw;
  DrawListLookup lookup = [this](const image::DecodedImage& i) {
    const auto it = draw.find(&i);
    return it == draw.end() ? DrawListEntry::None : it->second;
  };
  void SetUp() override { ASSERT_TRUE(uploads.start(seam, posts.notifier(), false, test_thread)); }
  // Sends and waits until the thread has answered `n` requests in all.
  void upload(const ImageRef& image, int n) {
    // The lookup is consulted here too, so a test that wants a reply for a drawn page marks it
    // Textured only after this call. A skipped request would never reach the awaited count.
    uploads.request_page_upload(image, lookup);
    posts.wait_for(n);
  }
};

TEST_F(Uploads, ARequestIsSentOnceWhileInFlightAndTheReplyFillsTheCache) {
  auto a = page(4, 4);
  uploads.request_page_upload(a, lookup);
  // Refused even if the thread has already answered the first one, because an image leaves the
  // in-flight list only when take_replies handles its reply.
  uploads.request_page_upload(a, lookup);
  posts.wait_for(1);
  EXPECT_EQ(uploads.uploads_in_flight().size(), 1u);
  const auto done = uploads.take_replies(*seam, lookup);
  EXPECT_FALSE(done.awaited);
  EXPECT_TRUE(uploads.uploads_in_flight().empty());
  ASSERT_EQ(uploads.upload_cache().size(), 1u);
  EXPECT_EQ(seam->made.size(), 1u);
  // Finished: asked again, nothing goes out.
  uploads.request_page_upload(a, lookup);
  EXPECT_TRUE(uploads.uploads_in_flight().empty());
  EXPECT_TRUE(uploads.take_finished(*a));
  EXPECT_TRUE(uploads.upload_cache().empty());
}

TEST_F(Uploads, AReplyForADrawnEntryIsDiscardedAndTheCacheStaysAsItWas) {
  auto a = page(4, 4), b = page(4, 4);
  upload(a, 1);
  uploads.take_replies(*seam, lookup);
  upload(b, 2);
  // Marked drawn between the request and the reply, as when the painter has uploaded the page
  // itself in the meantime.
  draw[b.get()] = DrawListEntry::Textured;
  const auto done = uploads.take_replies(*seam, lookup);
  EXPECT_FALSE(done.awaited);
  ASSERT_EQ(uploads.upload_cache().size(), 1u);
  EXPECT_EQ(uploads.upload_cache()[0].image.lock(), a);
  EXPECT_EQ(uploads.discarded(), 1u);
  EXPECT_EQ(seam->finishes, 1);
  // The one release is b's tile, which went with the discarded reply; a's tile is still held by
  // the cache.
  EXPECT_EQ(*seam->released, 1);
  EXPECT_TRUE(uploads.uploads_in_flight().empty());
}

TEST_F(Uploads, ANinthFinishedUploadEvictsTheOldest) {
  // Holds strong references, so that the weak images in the cache can still be locked and compared
  // at the end.
  std::vector<ImageRef> images;
  for (int i = 0; i < 9; ++i) {
    images.push_back(page(2, 2));
    upload(images.back(), i + 1);
    uploads.take_replies(*seam, lookup);
  }
  ASSERT_EQ(uploads.upload_cache().size(), 8u);
  // After nine uploads images[0] is gone and images[1] to images[8] remain, oldest first.
  EXPECT_EQ(uploads.upload_cache().front().image.lock(), images[1]);
  EXPECT_EQ(uploads.upload_cache().back().image.lock(), images[8]);
  EXPECT_EQ(*seam->released, 1);
}

TEST_F(Uploads, AnAwaitedPageIsReported) {
  auto a = page(4, 4);
  draw[a.get()] = DrawListEntry::Waiting;
  upload(a, 1);
  EXPECT_TRUE(uploads.take_replies(*seam, lookup).awaited);
}

TEST_F(Uploads, ALostDeviceDropsTheRestOfTheBatch) {
  auto a = page(4, 4), b = page(4, 4);
  upload(a, 1);
  upload(b, 2);
  seam->finish_code = kDeviceRemoved;
  const auto done = uploads.take_replies(*seam, lookup);
  EXPECT_TRUE(done.lost);
  // The first reply fails to finish and the second is not tried, yet both textures are released
  // because take_replies drops its whole batch on return.
  EXPECT_EQ(seam->finishes, 1);
  EXPECT_TRUE(uploads.upload_cache().empty());
  EXPECT_EQ(*seam->released, 2);
}

TEST_F(Uploads, OutOfMemoryWhileTheDeviceIsFineLeavesThePageToThePainter) {
  struct Case {
    int32_t removed;
    bool lost;
  };
  for (const Case& c : {Case{0, false}, Case{kDeviceHung, true}}) {
    auto a = page(4, 4);
    seam->removed = c.removed;
    // E_OUTOFMEMORY does not settle the verdict by itself: with a removed reason of 0 only this
    // page is skipped, while a hung device makes the same code a loss.
    seam->finish_code = int32_t(0x8007000E);
    // Posts add up over both passes, so the wait is for one more than before: 1 in the first pass,
    // 2 in the second.
    upload(a, posts.count + 1);
    const auto done = uploads.take_replies(*seam, lookup);
    EXPECT_EQ(done.lost, c.lost) << c.removed;
    EXPECT_TRUE(uploads.upload_cache().empty());
    EXPECT_TRUE(uploads.uploads_in_flight().empty());
  }
}

TEST_F(Uploads, StoppingEndsTheThreadAndLaterRequestsGoNowhere) {
  uploads.stop();
  auto a = page(4, 4);
  // stop has dropped the request channel, so the call returns before it touches the in-flight
  // list.
  uploads.request_page_upload(a, lookup);
  EXPECT_FALSE(uploads.running());
  EXPECT_TRUE(uploads.uploads_in_flight().empty());
}

// A renderer over the real uploads and the fake seam, as the viewer sees it.
class UploadingRenderer final : public testing::QuietRenderer {
 public:
  // The notifier points into posts, so the caller's Posts must outlive this renderer.
  explicit UploadingRenderer(std::shared_ptr<FakeSeam> seam, Posts& posts) : seam_(std::move(seam)) {
    uploads.start(seam_, posts.notifier(), false, test_thread);
  }
  TextureUploads uploads;
  std::map<const image::DecodedImage*, DrawListEntry> draw;
  bool is_lost = false;
  bool lost() const override { return is_lost; }
  void mark_lost() override { is_lost = true; }
  void request_page_upload(const ImageRef& image) override { uploads.request_page_upload(image, lookup()); }
  bool take_uploads() override {
    const auto done = uploads.take_replies(*seam_, lookup());
    // Only ever set here, so a later batch without a loss does not clear it.
    if (done.lost) is_lost = true;
    return done.awaited;
  }
  bool take_missed_news() override { return uploads.take_failed_post(); }

 private:
  DrawListLookup lookup() {
    return [this](const image::DecodedImage& i) {
      const auto it = draw.find(&i);
      return it == draw.end() ? DrawListEntry::None : it->second;
    };
  }
  std::shared_ptr<FakeSeam> seam_;
};

TEST(TexturesReady, AnAwaitedStripPageDuringAFlingOnlyMarksTheRefresh) {
  for (const bool moving : {true, false}) {
    testing::RecordingHost host;
    ViewerModel m;
    m.book.pages = testing::numbered_pages(3);
    m.book.view.layout = kLayoutWebtoon;
    auto seam = std::make_shared<FakeSeam>();
    Posts posts;
    auto renderer = std::make_unique<UploadingRenderer>(seam, posts);
    // Taken before the owner is moved into the model; moving a unique_ptr leaves the object where
    // it is, so the reference stays valid.
    UploadingRenderer& r = *renderer;
    m.workers.renderer = std::move(renderer);
    ViewerCore core(host, std::move(m));
    core.model().flow.strip_moving = moving;
    const auto image = solid_page(4, 4);
    r.draw[image.get()] = DrawListEntry::Waiting;
    r.request_page_upload(image);
    posts.wait_for(1);
    viewer_on_textures_ready(core);
    // Without the motion the strip is refreshed at once instead.
    EXPECT_EQ(core.model().flow.strip_refresh_pending, moving);
    EXPECT_EQ(r.uploads.upload_cache().size(), 1u);
  }
}

// The notifier takes free functions, which cannot capture, so the fakes keep their results in
// globals that each case sets anew.
std::vector<std::pair<uintptr_t, uint32_t>> g_news_posts;
bool g_news_post_ok = true;
uint32_t g_system_error = 0;
bool record_news_post(uintptr_t window, uint32_t message) {
  g_news_posts.emplace_back(window, message);
  return g_news_post_ok;
}
uint32_t fake_system_error() { return g_system_error; }

TEST(RenderRequestNotifier, PostsTheNewsToItsWindowAndGivesBackTheErrorOfAFailedPost) {
  struct Case {
    const char* what;
    bool posted;
    uint32_t system_error;
    uint32_t want;
  };
  const Case cases[] = {
      {"posted", true, 0, 0},
      {"the queue is full", false, 1816, 1816},  // ERROR_NOT_ENOUGH_QUOTA
      {"failed without a code", false, 0, 0x80004005u},
  };
  for (const Case& c : cases) {
    g_news_posts.clear();
    g_news_post_ok = c.posted;
    g_system_error = c.system_error;
    const RenderRequestNotifier notify = render_request_notifier(0x5150, record_news_post, fake_system_error);
    EXPECT_EQ(notify(), c.want) << c.what;
    EXPECT_EQ(g_news_posts, (std::vector<std::pair<uintptr_t, uint32_t>>{{0x5150, kMsgTexturesReady}})) << c.what;
  }
  g_news_post_ok = true;
}

TEST(TexturesReady, AReplyWhosePostFailedIsTakenAtTheNextMessage) {
  testing::RecordingHost host;
  ViewerModel m;
  m.book.pages = testing::numbered_pages(3);
  m.book.view.layout = kLayoutWebtoon;
  auto seam = std::make_shared<FakeSeam>();
  Posts posts;
  posts.failing = 1;
  posts.failure = 1816;
  auto renderer = std::make_unique<UploadingRenderer>(seam, posts);
  UploadingRenderer& r = *renderer;
  m.workers.renderer = std::move(renderer);
  ViewerCore core(host, std::move(m));
  const auto a = solid_page(4, 4), b = solid_page(4, 4);
  r.request_page_upload(a);
  // The second request is what makes the test certain: the loop notes a failed post only after the
  // notifier has returned, but before it takes the next request.
  r.request_page_upload(b);
  // The second post came after the first was marked failed.
  posts.wait_for(2);
  EXPECT_TRUE(r.uploads.upload_cache().empty());
  // No WM_APP+28 for the first reply: the tail of the next message takes both.
  core.common_tail();
  EXPECT_EQ(r.uploads.upload_cache().size(), 2u);
  // Asking for the failed post also clears it, and the tail has already done so.
  EXPECT_FALSE(r.take_missed_news());
}

}  // namespace texture_uploads_test
}  // namespace velk::app
