/*
 * Checks how the viewer takes in finished colour transforms and how the start-up copies give way
 * to the cache's pages. The ColourJobs tests put hand-made jobs in the model, with the answer
 * already in the job's channel, then call viewer_on_colour_converted and look at the cache, the
 * upload count and the invalidations. ColourThreads starts real jobs with start_colour_job, joins
 * their threads and makes the same call itself, since no message loop runs here. The post callback
 * carries no test state, so it reports through two file-level atomics that the fixture resets
 * before each test.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/core/process/viewer_messages.h"
#include "app/core/tests/book_fixtures.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/colour.h"
#include "app/ui/viewer/pages/gdi_plan.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "image/switches.h"

namespace velk::app {
namespace colour_test {

using testing::CountingRenderer;
using testing::numbered_pages;
using testing::RecordingHost;
using testing::solid_page;

constexpr uint8_t kSinglePage = 2, kWebtoon = 4;

// Atomic because a job's post may come from its own thread while the test's thread sets and reads
// these.
std::atomic<int> g_colour_posts{0};
std::atomic<bool> g_refuse_posts{false};
// Counts the attempt before answering, so a refused post still adds one. Returning false stands
// for a post that failed, and it applies to whatever message is sent.
bool count_colour_post(uintptr_t, uint32_t message) {
  if (message == kMsgColourConverted) ++g_colour_posts;
  return !g_refuse_posts;
}

// A viewer over three pages with page 1 decoded and shown.
struct Viewer {
  // The renderer and the decoded page are in place before refresh_after_turn, so page 1 is already
  // up when a test starts. The window is a made-up handle that count_colour_post ignores.
  explicit Viewer(uint8_t layout = kSinglePage) : core(host, model(layout)) {
    auto r = std::make_unique<CountingRenderer>();
    // Taken before the renderer moves into the model, which then owns it; the pointer is good for
    // as long as core lives.
    gpu = r.get();
    core.model().workers.renderer = std::move(r);
    core.model().workers.window = 1;
    core.model().workers.post = count_colour_post;
    shown = solid_page(40, 60);
    core.page_cache().decoded_pages[page(0)] = shown;
    core.refresh_after_turn();
    // The first showing has uploaded and invalidated already; from zero, the tests count just what
    // their own call causes.
    gpu->uploads = 0;
    host.invalidations = 0;
  }
  // Static because it runs in the initialiser list, before the Viewer is fully built.
  static ViewerModel model(uint8_t layout) {
    ViewerModel m;
    m.book.pages = numbered_pages(3);
    m.book.view = {layout, false};
    return m;
  }
  const PageSource& page(size_t i) { return core.pages()[i]; }
  // A job whose thread has ended; `answer` none: still working.
  std::shared_ptr<Channel<image::ColorTransformRef>> job(size_t i, std::optional<image::ColorTransformRef> answer) {
    auto results = std::make_shared<Channel<image::ColorTransformRef>>();
    // An engaged optional holding a null transform is still sent: it means the job ended without a
    // transform. Only nullopt leaves the channel empty, as for a job at work.
    if (answer) results->send(*answer);
    core.model().book.colour_jobs.push_back(ColourJob{page(i), results, WorkerThread{}});
    core.model().book.pending_colour.insert(page(i));
    return results;
  }
  const auto& transforms() { return core.page_cache().page_transforms; }

  // Declared before core, which takes the host in its constructor and must be destroyed first.
  RecordingHost host;
  ViewerCore core;
  CountingRenderer* gpu = nullptr;
  std::shared_ptr<const image::DecodedImage> shown;
};

image::ColorTransformRef some_transform() { return std::make_shared<const image::ColorTransform>(); }

// In each case the job and its pending mark go, whatever the answer. What differs is whether the
// transform is stored, which needs both a transform and a decoded image in the page's cache entry.
TEST(ColourJobs, ATransformIsKeptOnlyForAPageTheCacheHoldsDecoded) {
  enum class Entry { Decoded, Missing, Error };
  struct Case {
    const char* what;
    Entry entry;
    bool with_transform;
    bool kept;
  };
  const Case cases[] = {
      {"decoded page", Entry::Decoded, true, true},
      {"page dropped from the cache", Entry::Missing, true, false},
      {"page that failed", Entry::Error, true, false},
      {"no transform (colour management off)", Entry::Decoded, false, false},
  };
  for (const Case& c : cases) {
    Viewer v;
    if (c.entry == Entry::Missing) v.core.page_cache().decoded_pages.erase(v.page(0));
    // A cache entry holds either an image or an error text; the text makes this a page that failed
    // to decode.
    if (c.entry == Entry::Error) v.core.page_cache().decoded_pages[v.page(0)] = std::string("The file is damaged.");
    const image::ColorTransformRef transform = c.with_transform ? some_transform() : nullptr;
    v.job(0, transform);
    viewer_on_colour_converted(v.core);

    EXPECT_TRUE(v.core.model().book.colour_jobs.empty()) << c.what;
    EXPECT_FALSE(v.core.model().book.pending_colour.contains(v.page(0))) << c.what;
    EXPECT_EQ(v.transforms().contains(v.page(0)), c.kept) << c.what;
    if (c.kept) {
      // The shown page is uploaded again with its transform.
      EXPECT_EQ(v.gpu->uploads, 1) << c.what;
      // Shared pointers compare by address, so the very object the job sent must be the one on
      // show.
      EXPECT_EQ(v.core.model().book.shown_transforms, (std::vector<image::ColorTransformRef>{transform}));
      EXPECT_GE(v.host.invalidations, 1) << c.what;
    } else {
      EXPECT_EQ(v.gpu->uploads, 0) << c.what;
      EXPECT_EQ(v.host.invalidations, 0) << c.what;
    }
  }
}

// The unfinished job is queued first, so the drain has to step over it to reach the two finished
// ones behind it.
TEST(ColourJobs, AJobStillWorkingStaysAndTheOthersGoTogether) {
  Viewer v;
  // Page 2 needs a decoded entry too, or its transform would be dropped on arrival.
  v.core.page_cache().decoded_pages[v.page(1)] = solid_page(40, 60);
  const auto working = v.job(2, std::nullopt);
  v.job(0, some_transform());
  v.job(1, some_transform());
  viewer_on_colour_converted(v.core);
  ASSERT_EQ(v.core.model().book.colour_jobs.size(), 1u);
  EXPECT_TRUE(page_source_eq(v.core.model().book.colour_jobs[0].page, v.page(2)));
  EXPECT_TRUE(v.transforms().contains(v.page(0)));
  EXPECT_TRUE(v.transforms().contains(v.page(1)));
  EXPECT_EQ(v.gpu->uploads, 1) << "one refresh for both";

  // Its answer comes with a later message.
  working->send(nullptr);
  // The null answer ends the last job: its entry and its pending mark go although no transform
  // came.
  viewer_on_colour_converted(v.core);
  EXPECT_TRUE(v.core.model().book.colour_jobs.empty());
  EXPECT_FALSE(v.core.model().book.pending_colour.contains(v.page(2)));
}

TEST(ColourJobs, InTheWebtoonViewTheStripIsRefreshed) {
  Viewer v(kWebtoon);
  // Building the viewer may have laid the strip out already; after the reset, a value here can
  // come only from the call under test.
  v.gpu->rectangles.reset();
  v.job(0, some_transform());
  viewer_on_colour_converted(v.core);
  EXPECT_TRUE(v.transforms().contains(v.page(0)));
  EXPECT_TRUE(v.gpu->rectangles) << "the strip lays its pages out again";
}

class ColourThreads : public ::testing::Test {
 protected:
  // Needs ImageMagick's convert to write a small JPEG with the profile embedded. If an ASSERT
  // fails here, the test body is not run.
  void SetUp() override {
    const std::string icc = testing::fixture_in("VELK_FIXTURES_IMAGE_ICC", "p3.icc");
    ASSERT_TRUE(dir_.run_here("convert -size 8x8 xc:'#c03020' -profile '" + icc + "' p3.jpg"));
    auto file = os::read_file(dir_.path("p3.jpg"));
    ASSERT_TRUE(file);
    SharedPageBytes shared;
    shared.bytes.owned.assign(file->begin(), file->end());
    bytes_ = std::make_shared<const SharedPageBytes>(std::move(shared));
    g_colour_posts = 0;
    g_refuse_posts = false;
  }
  // Both switches are global. The managed/unmanaged loop ends with colour management off, which
  // would carry over into later tests.
  void TearDown() override {
    image::image_switches().color_management = true;
    g_refuse_posts = false;
  }
  // Starts page 1's job and waits for its thread to end.
  void run_job(Viewer& v) {
    ASSERT_TRUE(start_colour_job(v.core, v.page(0), bytes_));
    ASSERT_EQ(v.core.model().book.colour_jobs.size(), 1u);
    EXPECT_TRUE(v.core.model().book.pending_colour.contains(v.page(0)));
    // Once the thread has ended, its answer and its post attempt are both done, so the caller can
    // check them without waiting.
    v.core.model().book.colour_jobs[0].thread.join();
  }

  testing::ScratchFolder dir_{"viewer-colour"};
  PageBytesRef bytes_;
};

TEST_F(ColourThreads, WithColourManagementOffNoneIsSentAndTheViewerRefreshesNothing) {
  for (const bool managed : {true, false}) {
    image::image_switches().color_management = managed;
    Viewer v;
    g_colour_posts = 0;
    run_job(v);
    // The post is expected with management off as well: the job still has to be collected, though
    // it brings no transform and causes no upload.
    EXPECT_EQ(g_colour_posts.load(), 1) << "WM_APP+10 once";
    viewer_on_colour_converted(v.core);
    EXPECT_TRUE(v.core.model().book.colour_jobs.empty());
    EXPECT_EQ(v.transforms().contains(v.page(0)), managed);
    EXPECT_EQ(v.gpu->uploads, managed ? 1 : 0);
    EXPECT_EQ(v.host.invalidations > 0, managed);
  }
}

// The refused post means no message will announce the answer, which stays in the job's channel.
// common_tail has to find it there, or the job would stay in the list.
TEST_F(ColourThreads, AnAnswerWhosePostFailedIsTakenAtTheNextMessage) {
  Viewer v;
  g_refuse_posts = true;
  run_job(v);
  v.core.common_tail();
  EXPECT_TRUE(v.core.model().book.colour_jobs.empty());
  EXPECT_TRUE(v.transforms().contains(v.page(0)));
}

// The start-up's first frame: the prepared copies in page order.
TEST(StartupImages, TheFirstFramePaintsThePreparedCopiesInPageOrder) {
  struct Case {
    const char* what;
    uint8_t layout;
    uint64_t partner;        // index of the partner page
    std::vector<int> order;  // 0 the current page's copy, 1 the partner's
    bool rtl;
  };
  // The current page is index 2 throughout. In the first case the partner is index 1 and right to
  // left, so the images are partner then current, and the recorded page is 1, that of the first
  // image.
  const Case cases[] = {
      {"right to left, partner before", 1, 1, {1, 0}, true},
      {"left to right, partner after", 0, 3, {0, 1}, false},
      {"single page: the partner stays out", 2, 3, {0}, false},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    ViewerModel m;
    m.book.pages = numbered_pages(4);
    m.book.current = 2;
    m.book.view = {c.layout, false};
    ViewerCore core(host, std::move(m));
    BookPages& b = core.model().book;
    // Both copies have the same size, so the order is told by pointer alone.
    const std::shared_ptr<const image::DecodedImage> copies[] = {solid_page(30, 40), solid_page(30, 40)};
    core.model().startup_images = startup_images_of(b, copies[0], &b.pages[c.partner], copies[1]);
    ASSERT_TRUE(core.model().startup_images) << c.what;
    std::vector<std::shared_ptr<const image::DecodedImage>> want;
    for (const int i : c.order) want.push_back(copies[i]);
    EXPECT_EQ(core.model().startup_images->images, want) << c.what;
    EXPECT_EQ(core.model().startup_images->page, c.order[0] == 1 ? c.partner : 2u) << c.what;
    EXPECT_EQ(b.uploaded_right_to_left, c.rtl) << c.what;
    // GDI paints them before any view update.
    const auto painted = viewer_gdi_images(core);
    // With both end iterators given, std::equal also fails when the lengths differ, which catches
    // a partner painted in the single-page case.
    EXPECT_TRUE(std::equal(painted.begin(), painted.end(), want.begin(), want.end())) << c.what;
    EXPECT_EQ(viewer_gdi_plan(core).pages.size(), want.size()) << c.what;
  }
  // No copy of the current page: the first frame paints the cache's images.
  RecordingHost host;
  ViewerModel m;
  m.book.pages = numbered_pages(2);
  ViewerCore core(host, std::move(m));
  EXPECT_FALSE(startup_images_of(core.model().book, nullptr, nullptr, nullptr));
}

TEST(StartupImages, TheFirstViewUpdatePutsTheCachesPagesUpInPlaceOfTheCopies) {
  // The renderer drew the start-up copy; the shown list already names the
  // cache's page, so only the copies' going tells the update to upload.
  RecordingHost host;
  ViewerModel m;
  m.book.pages = numbered_pages(1);
  const auto decoded = solid_page(400, 300);
  m.book.cache.decoded_pages[m.book.pages[0]] = decoded;
  m.book.cache.wanted_pages.insert(m.book.pages[0]);
  m.book.shown_images = {decoded};
  m.book.shown_transforms = {nullptr};
  auto r = std::make_unique<CountingRenderer>();
  CountingRenderer* gpu = r.get();
  m.workers.renderer = std::move(r);
  ViewerCore core(host, std::move(m));
  BookPages& b = core.model().book;
  const auto copy = solid_page(40, 30);
  core.model().startup_images = startup_images_of(b, copy, nullptr, nullptr);
  ASSERT_TRUE(core.model().startup_images);
  // Puts the renderer in the state it has after the first frame, with the small copy on screen and
  // no upload counted yet.
  gpu->last_images = {copy};
  gpu->uploads = 0;
  core.update_view();
  EXPECT_FALSE(core.model().startup_images);
  EXPECT_EQ(gpu->uploads, 1);
  EXPECT_EQ(gpu->last_images, std::vector<std::shared_ptr<const image::DecodedImage>>{decoded});
  // Nothing changed since: no second upload.
  core.update_view();
  EXPECT_EQ(gpu->uploads, 1);
}

}  // namespace colour_test
}  // namespace velk::app
