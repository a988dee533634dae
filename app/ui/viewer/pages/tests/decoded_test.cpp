/*
 * Checks what the viewer does with results from the page loader and when it asks for sharper
 * detail. No loader thread runs: the tests send LoaderResult values into the model's channel, let
 * on_decoded drain them, and then read the cache, the recorded formats, the log and the host's
 * invalidations. Requests going the other way are seen as the length of loader_queue. Detail tests
 * replace the planners that choose the wanted regions; those are global and capture test state, so
 * each is reset before that state goes away.
 */
#include <gtest/gtest.h>

#include "app/core/base/app_log.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/pages/decoded.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "image/formats.h"

namespace velk::app {
namespace decoded_test {

using testing::numbered_pages;
using testing::RecordingHost;
using testing::solid_page;

// Collects the log lines written while it lives.
class LogCapture {
 public:
  // The sink captures this, so the object has to stay where it was built until the destructor
  // takes the sink away. The destructor sets an empty sink, not an earlier one, so captures do not
  // nest.
  LogCapture() {
    set_log_sink([this](const LogLine& line) { lines.push_back(line); });
  }
  ~LogCapture() { set_log_sink({}); }
  std::vector<LogLine> lines;
};

// A renderer that keeps the detail images it is given and answers a chosen code.
class DetailRenderer final : public testing::QuietRenderer {
 public:
  int details = 0;
  int clears = 0;
  std::optional<PieceItem> last_detail;
  // What set_detail answers: 0 is success, and tests put a failing code here.
  int32_t detail_result = 0;
  bool is_lost = false;
  // Records the detail before answering, so a refused one is counted as well.
  int32_t set_detail(const PieceItem& detail) override {
    ++details;
    last_detail = detail;
    return detail_result;
  }
  void clear_details() override { ++clears; }
  bool lost() const override { return is_lost; }
  void mark_lost() override { is_lost = true; }
};

// The pages are listed but none is decoded, and there is no renderer. The channel must exist
// because the tests send into it directly.
ViewerModel book(size_t n) {
  ViewerModel m;
  m.book.pages = numbered_pages(n);
  m.workers.loader_results = std::make_shared<Channel<LoaderResult>>();
  return m;
}

LoaderResult image_result(const PageSource& page, uint64_t generation, uint8_t format = 1) {
  LoaderResult r;
  r.job.source = page;
  r.job.generation = generation;
  // The second part is the colour transform; null means the page was decoded without one.
  r.outcome = DecodedPage{solid_page(40, 60), nullptr};
  r.format = format;
  return r;
}

// What makes a result a detail is the region in its job. The key's page becomes the job's source,
// and the rest of the key becomes the region.
LoaderResult detail_result(const RegionKey& key, uint64_t generation) {
  LoaderResult r = image_result(key.page, generation);
  r.job.region = image::PageRegion{key.x, key.y, key.width, key.height, key.output_width, key.output_height};
  return r;
}

// The result carries generation 2 while the cache is at 3. The page is wanted and in flight, so
// the old generation alone is the reason to drop the image. The in-flight mark must still go, or
// the page would look as if it were being decoded for good.
TEST(DecodeDrain, AStaleResultIsDroppedButEndsItsJobAndRecordsTheFormat) {
  RecordingHost host;
  ViewerCore core(host, book(2));
  PageCache& cache = core.page_cache();
  const PageSource page = core.pages()[0];
  cache.load_generation = 3;
  cache.wanted_pages.insert(page);
  cache.pages_in_flight.insert(page);
  core.model().workers.loader_results->send(image_result(page, 2, 7));
  core.on_decoded();
  EXPECT_FALSE(cache.decoded_pages.contains(page));
  EXPECT_FALSE(cache.pages_in_flight.contains(page));
  EXPECT_EQ(core.model().book.formats.at(page), 7);
  EXPECT_EQ(host.invalidations, 0);
}

TEST(DecodeDrain, AThumbnailResultNeverEntersTheCacheNorUpdatesTheView) {
  RecordingHost host;
  ViewerCore core(host, book(2));
  const PageSource page = core.pages()[0];
  // Wanted and in flight, as for an ordinary decode, so the thumbnail generation is what keeps the
  // image out. Unlike a stale result, this one must leave the in-flight mark, which belongs to
  // another job.
  core.page_cache().wanted_pages.insert(page);
  core.page_cache().pages_in_flight.insert(page);
  core.model().workers.loader_results->send(image_result(page, kThumbnailGeneration));
  core.on_decoded();
  EXPECT_TRUE(core.page_cache().decoded_pages.empty());
  EXPECT_TRUE(core.page_cache().pages_in_flight.contains(page)) << "the page's own decode still runs";
  EXPECT_EQ(host.invalidations, 0);
}

TEST(DecodeDrain, AnErrorIsLoggedOnceShownAndNotAskedForAgain) {
  LogCapture log;
  RecordingHost host;
  ViewerCore core(host, book(1));
  const PageSource page = core.pages()[0];
  refresh_page_cache(core);
  ASSERT_TRUE(core.page_cache().wanted_pages.contains(page));
  // Empties the queue of the request the refresh has just made, so that a later count shows new
  // requests alone.
  take_queued_requests(*core.page_cache().loader_queue);
  LoaderResult r;
  r.job.source = page;
  // A text in place of a decoded page marks the job as failed.
  r.outcome = std::string("The file is damaged.");
  core.model().workers.loader_results->send(std::move(r));
  // Goes in through the message route and not by calling on_decoded, so the dispatch of
  // kMsgLoaderResult is covered too.
  viewer_on_app_message(core, kMsgLoaderResult, 0, 0);

  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].level, LogLevel::Error);
  EXPECT_EQ(log.lines[0].category, LogCategory::Page);
  EXPECT_NE(log.lines[0].text.find("1.png: The file is damaged."), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<std::string>(core.page_cache().decoded_pages.at(page)));
  // The page is still wanted, but its stored error counts as an answer. Without that, each refresh
  // would queue the same failing decode and log it again.
  refresh_page_cache(core);
  EXPECT_EQ(core.page_cache().loader_queue->queued(), 0u) << "a failed page is not decoded again";
  EXPECT_FALSE(core.model().book.formats.contains(page)) << "a read failure carries no file facts";
  EXPECT_EQ(log.lines.size(), 1u);
}

// EXIF orientation 6 means a quarter turn for display, which swaps the sides: a file of 4000 x
// 3000 is known as 3000 x 4000. The decoded pixels are just 4 x 3, so the known size must come
// from the full size.
TEST(DecodeDrain, ExifSixIsKnownAtItsShownSize) {
  RecordingHost host;
  ViewerCore core(host, book(1));
  const PageSource page = core.pages()[0];
  core.page_cache().wanted_pages.insert(page);
  auto image = std::make_shared<image::DecodedImage>(*solid_page(4, 3));
  image->full_width = 4000;
  image->full_height = 3000;
  image->pending_orientation = 6;
  LoaderResult r = image_result(page, 0);
  r.outcome = DecodedPage{image, nullptr};
  core.model().workers.loader_results->send(std::move(r));
  core.on_decoded();
  EXPECT_EQ(core.page_cache().known_page_sizes.at(page), (PageSize{3000, 4000}));
}

TEST(DecodeDrain, ATransformlessDecodeRemovesTheOldTransform) {
  RecordingHost host;
  ViewerCore core(host, book(1));
  const PageSource page = core.pages()[0];
  core.page_cache().wanted_pages.insert(page);
  // Left from an earlier decode of the page. If it stayed, the new image would be shown with a
  // transform that does not belong to it.
  core.page_cache().page_transforms[page] = std::make_shared<image::ColorTransform>();
  core.model().workers.loader_results->send(image_result(page, 0));
  core.on_decoded();
  EXPECT_FALSE(core.page_cache().page_transforms.contains(page));
}

class DetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewerModel m = book(2);
    auto r = std::make_unique<DetailRenderer>();
    renderer = r.get();
    m.workers.renderer = std::move(r);
    core = std::make_unique<ViewerCore>(host, std::move(m));
    // The planner reads the member at the time of each call, so a test changes what is wanted by
    // assigning to it.
    set_detail_planner([this](const ViewerCore&) { return wanted; });
  }
  // The planner holds this fixture's address and must be gone before the fixture is destroyed.
  void TearDown() override { set_detail_planner({}); }
  // A region of page 1 with a fixed target of 800 x 600, so two keys differ in target size only
  // where a test changes it.
  RegionKey key(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
    return RegionKey{core->pages()[0], x, y, w, h, 800, 600};
  }

  RecordingHost host;
  DetailRenderer* renderer = nullptr;
  std::unique_ptr<ViewerCore> core;
  std::optional<RegionKey> wanted;
};

// The result shows 0 to 500 on both axes, while 100 to 300 is wanted. It is not the exact region,
// but page and target size match and it contains the wanted part, so it is shown and nothing more
// is requested.
TEST_F(DetailTest, ADetailOfTheSamePageAndTargetIsShownWhateverItsRegion) {
  wanted = key(100, 100, 200, 200);
  const auto shown = std::make_shared<const image::DecodedImage>();
  core->page_cache().decoded_pages[core->pages()[0]] = shown;
  core->page_cache().pending_detail = key(0, 0, 500, 500);
  core->model().workers.loader_results->send(detail_result(key(0, 0, 500, 500), 0));
  core->on_decoded();
  EXPECT_EQ(renderer->details, 1);
  // Placed over the page on screen, with the region it shows.
  ASSERT_TRUE(renderer->last_detail);
  EXPECT_EQ(renderer->last_detail->page, shown);
  EXPECT_TRUE(renderer->last_detail->piece);
  EXPECT_TRUE(RegionKeyEqual{}(renderer->last_detail->key, key(0, 0, 500, 500)));
  ASSERT_TRUE(core->model().flow.shown_detail);
  EXPECT_TRUE(RegionKeyEqual{}(*core->model().flow.shown_detail, key(0, 0, 500, 500)));
  EXPECT_FALSE(core->page_cache().pending_detail);
  EXPECT_EQ(core->page_cache().loader_queue->queued(), 0u) << "the shown region holds the wanted one";

  // Now 400 to 600 is wanted and the shown region ends at 500, so one request goes out. A second
  // pass finds that request pending and adds none.
  wanted = key(400, 400, 200, 200);
  viewer_detail_pass(*core);
  EXPECT_EQ(core->page_cache().loader_queue->queued(), 1u) << "the wanted region reaches outside";
  viewer_detail_pass(*core);
  EXPECT_EQ(core->page_cache().loader_queue->queued(), 1u) << "the pending request covers it";
}

TEST_F(DetailTest, ADetailOfAnotherTargetSizeIsDropped) {
  wanted = key(0, 0, 100, 100);
  RegionKey other = key(0, 0, 100, 100);
  // Same page and same region; the output width of 1600 against the wanted 800 is the whole
  // difference.
  other.output_width = 1600;
  core->model().workers.loader_results->send(detail_result(other, 0));
  core->on_decoded();
  EXPECT_EQ(renderer->details, 0);
  EXPECT_FALSE(core->model().flow.shown_detail);
}

TEST_F(DetailTest, ARefusedDetailIsLoggedOnceAndNotAskedForAgain) {
  LogCapture log;
  renderer->detail_result = int32_t(0x80004005u);  // E_FAIL
  wanted = key(0, 0, 100, 100);
  // The result is exactly what is wanted, so nothing but the renderer's refusal can keep it off
  // the screen.
  core->model().workers.loader_results->send(detail_result(*wanted, 0));
  core->on_decoded();
  // The same region is still wanted in both passes. Asking for it again would decode and fail in a
  // circle, with a log line each time.
  viewer_detail_pass(*core);
  viewer_detail_pass(*core);
  EXPECT_EQ(core->page_cache().loader_queue->queued(), 0u);
  EXPECT_FALSE(renderer->is_lost);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].category, LogCategory::Page);
}

// A removed device is told apart from other failures: E_FAIL leaves the renderer in use, while
// this code marks it as lost.
TEST_F(DetailTest, ALostDeviceDuringTheDetailMarksTheRendererLost) {
  renderer->detail_result = kDeviceRemoved;
  wanted = key(0, 0, 100, 100);
  core->model().workers.loader_results->send(detail_result(*wanted, 0));
  core->on_decoded();
  EXPECT_TRUE(renderer->is_lost);
}

TEST_F(DetailTest, NothingWantedClearsTheShownDetail) {
  core->model().flow.shown_detail = key(0, 0, 10, 10);
  wanted.reset();
  viewer_detail_pass(*core);
  EXPECT_FALSE(core->model().flow.shown_detail);
  EXPECT_EQ(renderer->clears, 1);
  // std::count gives a number, so this passes if the settle timer was killed at least once.
  EXPECT_TRUE(std::count(host.killed.begin(), host.killed.end(), kSettleTimer));
}

// With nothing to draw on, a detail can't become the shown one. If each arriving result led to a
// new request, loader and viewer would keep each other busy without end; three rounds show that
// none is made.
TEST(DecodeDrain, WithoutARendererNoDetailIsAskedFor) {
  RecordingHost host;
  ViewerCore core(host, book(1));
  const RegionKey wanted{core.pages()[0], 0, 0, 10, 10, 100, 100};
  set_detail_planner([&](const ViewerCore&) { return wanted; });
  for (int i = 0; i < 3; ++i) {
    viewer_detail_pass(core);
    core.model().workers.loader_results->send(detail_result(wanted, 0));
    core.on_decoded();
  }
  set_detail_planner({});
  EXPECT_EQ(core.page_cache().loader_queue->queued(), 0u);
  EXPECT_FALSE(core.page_cache().pending_detail);
}

// While the strip moves, the finished region is stored and its in-flight mark removed, but the
// redraw is put off: strip_refresh_pending is set and the host is not invalidated.
TEST(DecodeDrain, AStripDetailDuringAFlingWaitsForTheMotionsEnd) {
  RecordingHost host;
  ViewerModel m = book(3);
  m.book.view.layout = kLayoutWebtoon;
  m.flow.strip_moving = true;
  ViewerCore core(host, std::move(m));
  const RegionKey key{core.pages()[1], 0, 0, 50, 50, 200, 200};
  core.page_cache().regions_in_flight.insert(key);
  // The margin is checked on any call the planner gets; the test does not demand that there is
  // one.
  set_strip_detail_planner([&](const ViewerCore&, float margin) {
    EXPECT_EQ(margin, 2.0f);
    return std::vector<RegionKey>{key};
  });
  core.model().workers.loader_results->send(detail_result(key, 0));
  core.on_decoded();
  set_strip_detail_planner({});
  EXPECT_TRUE(core.page_cache().decoded_regions.contains(key));
  EXPECT_FALSE(core.page_cache().regions_in_flight.contains(key));
  EXPECT_TRUE(core.model().flow.strip_refresh_pending);
  EXPECT_EQ(host.invalidations, 0);
}

// Four SVG pages of 800 x 3000 in the strip, decoded at 8 x 30: every shown
// part wants detail.
ViewerModel svg_strip() {
  ViewerModel m;
  m.book.pages = numbered_pages(4);
  m.book.view.layout = kLayoutWebtoon;
  for (const PageSource& p : m.book.pages) {
    auto image = std::make_shared<image::DecodedImage>(*solid_page(8, 30));
    // The full size is 100 times the decoded size on each side, so even a small zoom asks for more
    // than the pixels held.
    image->full_width = 800;
    image->full_height = 3000;
    m.book.cache.decoded_pages[p] = image;
    m.book.cache.known_page_sizes[p] = {800, 3000};
    m.book.formats[p] = uint8_t(image::ImageFormat::Svg);
  }
  return m;
}

TEST(StripPieces, TheMarginReachesThePagesAboveAndBelowAndTheRequestsFollowThePieces) {
  RecordingHost host;
  ViewerCore core(host, svg_strip());
  // Puts the top of page 2 at the top of the page area, which leaves page 1 just out of sight
  // above.
  testing::set_strip_position(core.model(), {1, 0});
  core.refresh_strip_batched();
  const auto names = [](const std::vector<StripPiece>& pieces) {
    std::vector<std::string> out;
    for (const StripPiece& p : pieces) out.push_back(page_file_name(p.page));
    return out;
  };
  const std::vector<StripPiece> shown = strip_pieces(core, 0.0f);
  EXPECT_EQ(names(shown), std::vector<std::string>{"2.png"}) << "page 2 fills the page area";
  // The margin is counted in page areas: 0 is what is on screen, and 1 adds one page area above
  // and one below.
  const std::vector<StripPiece> wide = strip_pieces(core, 1.0f);
  ASSERT_EQ(names(wide), (std::vector<std::string>{"1.png", "2.png"}))
      << "a page area above reaches the first page's end";
  EXPECT_GT(wide[1].tiles.size(), shown[0].tiles.size()) << "and a page area more of page 2 below";
  std::vector<RegionKey> flat;
  // The output sizes stay 0 because just the page and the y of each request are compared.
  for (const StripPiece& p : wide)
    for (const PieceTile& t : p.tiles) flat.push_back(RegionKey{p.page, t.x, t.y, t.width, t.height, 0, 0});
  const std::vector<RegionKey> keys = strip_detail_requests(core, 1.0f);
  ASSERT_EQ(keys.size(), flat.size()) << "one request a tile, in piece order";
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(page_file_name(keys[i].page), page_file_name(flat[i].page));
    EXPECT_EQ(keys[i].y, flat[i].y);
  }
  const std::vector<StripPiece> start = [&] {
    // The position is moved before the pieces are asked for. At the top of page 1 the margin above
    // has nothing to reach.
    testing::set_strip_position(core.model(), {0, 0});
    return strip_pieces(core, 1.0f);
  }();
  EXPECT_EQ(names(start), std::vector<std::string>{"1.png"}) << "nothing above the strip's top";

  core.model().book.view.layout = kLayoutSingle;
  EXPECT_TRUE(strip_pieces(core, 1.0f).empty()) << "a paged view has no strip";
}

}  // namespace decoded_test
}  // namespace velk::app
