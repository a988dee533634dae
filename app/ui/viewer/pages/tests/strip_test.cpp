/*
 * Checks the webtoon strip, where pages lie one under the other and scroll as one column: which
 * detail pieces are queued and kept, where pages land after a refresh or resize, and how many
 * decoded pages stay in memory. The detail tests work on a bare PageCache with a loader queue; the
 * others use a whole ViewerCore over a fake host and renderer. Layout comes from the known page
 * sizes and not from the decoded images, so tiny pictures can stand for tall pages. The scrolling
 * test plays the loader itself, taking queued jobs and sending results back through the channel.
 */
#include <gtest/gtest.h>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/decoded.h"
#include "app/ui/viewer/pages/gdi_plan.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace strip_test {

using testing::CountingRenderer;
using testing::numbered_pages;
using testing::set_strip_position;
using testing::strip_position;
using testing::RecordingHost;
using testing::solid_page;

// A 100 x 100 piece at the page's left edge, y pixels down, output at its own size. Page and y
// tell the test's keys apart.
RegionKey detail(const std::string& page, uint32_t y) { return RegionKey{FilePage{page}, 0, y, 100, 100, 100, 100}; }

// Copies the key field by field so that the job describes exactly that piece. The generation keeps
// its default, which sets these jobs apart from the ones the reconcile adds.
LoaderJob detail_job(const RegionKey& k) {
  LoaderJob job;
  job.source = k.page;
  job.region = image::PageRegion{k.x, k.y, k.width, k.height, k.output_width, k.output_height};
  return job;
}

// A piece reads as path@y and a whole page as its bare path. The source must be a FilePage,
// otherwise std::get throws.
std::string describe(const LoaderJob& job) {
  const std::string& path = std::get<FilePage>(job.source).path;
  return job.region ? path + "@" + std::to_string(job.region->y) : path;
}

TEST(StripDetails, UnwantedJobsLeaveTheQueueAndNewOnesGoFirstInWantedOrder) {
  PageCache cache;
  cache.loader_queue = std::make_shared<LoaderQueue>();
  // Differs from the 0 of the handmade jobs, so the generation shows who created a job.
  cache.load_generation = 7;
  const RegionKey a = detail("a", 0), b = detail("b", 0), c = detail("c", 0), d = detail("d", 0);
  LoaderJob page_x;
  page_x.source = FilePage{"x"};
  cache.loader_queue->append({detail_job(a), page_x, detail_job(b)});
  cache.regions_in_flight = {a, b};
  // A decoded piece in the wider set stays, one outside it goes.
  const RegionKey near = detail("b", 400), far = detail("z", 0);
  cache.decoded_regions[near] = solid_page(1, 1);
  cache.decoded_regions[far] = solid_page(1, 1);
  // The list b, c, d decides what is queued; the callback gives the wider set, which decides which
  // decoded pieces are kept.
  reconcile_strip_details(cache, {b, c, d}, [&] { return std::vector<RegionKey>{b, c, d, near}; });

  std::vector<std::string> order;
  std::vector<uint64_t> generations;
  while (cache.loader_queue->queued() > 0) {
    const LoaderJob job = *cache.loader_queue->take_next();
    order.push_back(describe(job));
    generations.push_back(job.generation);
  }
  // From a, x, b: a is no longer wanted and leaves, c and d go in front in wanted order, x and b
  // keep their places. The generation 0 of b shows that it is still the old job.
  EXPECT_EQ(order, (std::vector<std::string>{"c@0", "d@0", "x", "b@0"}));
  EXPECT_EQ(generations, (std::vector<uint64_t>{7, 7, 0, 0}));
  EXPECT_EQ(cache.regions_in_flight.size(), 3u);
  for (const RegionKey& k : {b, c, d}) EXPECT_TRUE(cache.regions_in_flight.contains(k));
  EXPECT_FALSE(cache.regions_in_flight.contains(a));
  EXPECT_TRUE(cache.decoded_regions.contains(near));
  EXPECT_FALSE(cache.decoded_regions.contains(far));
}

TEST(StripDetails, QueuedAndDecodedRequestsAreNotSubmittedAgain) {
  PageCache cache;
  cache.loader_queue = std::make_shared<LoaderQueue>();
  const RegionKey a = detail("a", 0), b = detail("b", 0);
  cache.decoded_regions[a] = solid_page(1, 1);
  reconcile_strip_details(cache, {a, b}, [&] { return std::vector<RegionKey>{a, b}; });
  // Now a is decoded and b already queued, so nothing is added and the loader is not woken a
  // second time.
  reconcile_strip_details(cache, {a, b}, [&] { return std::vector<RegionKey>{a, b}; });
  EXPECT_EQ(cache.loader_queue->queued(), 1u);
  EXPECT_EQ(cache.loader_queue->wake_count(), 1u);
}

// A webtoon book whose pages have known sizes; every page decoded unless
// listed as failed or missing. The page area is 1000 x 800.
struct Strip {
  RecordingHost host;
  // A pointer because the constructor's body fills the model before the core can be built from it.
  // As host is declared first, it outlives the core.
  std::unique_ptr<ViewerCore> core;
  CountingRenderer* renderer = nullptr;

  Strip(std::vector<PageSize> sizes, std::vector<size_t> failed = {}, std::vector<size_t> missing = {}) {
    ViewerModel m;
    m.book.pages = numbered_pages(sizes.size());
    m.book.view.layout = kLayoutWebtoon;
    // Zoom at 1 draws a page at its pixel size, so expected positions follow directly from the
    // sizes a test passes.
    m.book.fit.fit = FitMode::Zoom;
    m.book.fit.zoom = 1;
    for (size_t i = 0; i < sizes.size(); ++i) {
      m.book.cache.known_page_sizes[m.book.pages[i]] = sizes[i];
      // Missing is checked before failed, so an index in both lists gets no cache entry.
      if (std::find(missing.begin(), missing.end(), i) != missing.end()) continue;
      if (std::find(failed.begin(), failed.end(), i) != failed.end())
        m.book.cache.decoded_pages[m.book.pages[i]] = std::string("Broken file");
      else
        m.book.cache.decoded_pages[m.book.pages[i]] = solid_page(2, 2);
    }
    auto r = std::make_unique<CountingRenderer>();
    renderer = r.get();
    m.workers.renderer = std::move(r);
    core = std::make_unique<ViewerCore>(host, std::move(m));
  }
  ViewerModel& m() { return core->model(); }
  void refresh() { core->refresh_strip_batched(); }
};

TEST(StripRefresh, StuckToTheEndTheLastPageStaysAtTheBottomAfterAResize) {
  Strip s({{800, 3000}, {800, 3000}, {800, 3000}});
  s.m().zoom.strip_anchored_end = true;
  for (uint32_t height : {840u, 600u, 1240u}) {
    s.host.height = height;
    s.refresh();
    const auto& rects = *s.m().view.strip_rects;
    ASSERT_FALSE(rects.empty());
    // The page area is 40 pixels lower than the host's height, so 840, 600 and 1240 put the last
    // page's bottom edge at 800, 560 and 1200.
    EXPECT_FLOAT_EQ(rects.back().y + rects.back().height, float(height - 40)) << height;
    EXPECT_EQ(s.m().book.current, 2u);
  }
}

TEST(StripRefresh, PositionPastTheEndIsClampedWhenNotStuck) {
  Strip s({{800, 1000}, {800, 1000}});
  // The strip is 2000 high and the area 800, so scrolling ends at 1200, where the last page's
  // bottom meets the area's; 5000 lies far beyond that.
  set_strip_position(s.m(), {1, 5000});
  s.refresh();
  const auto& rects = *s.m().view.strip_rects;
  EXPECT_FLOAT_EQ(rects.back().y + rects.back().height, 800);
}

TEST(StripRefresh, ThePanStaysWithinHalfTheOverhangOfTheWidestPage) {
  struct Case {
    const char* what;
    uint32_t width;
    float pan, want;
  };
  // The limit to either side is half of what the page exceeds the 1000-pixel area by: (3000 -
  // 1000) / 2 = 1000. A 600-pixel page has no overhang, so its pan goes back to 0.
  const Case cases[] = {
      {"narrower pages", 600, 250, 0},
      {"a 3000-pixel page, far right", 3000, 5000, 1000},
      {"a 3000-pixel page, far left", 3000, -5000, -1000},
      {"a 3000-pixel page, inside", 3000, 300, 300},
  };
  for (const Case& c : cases) {
    Strip s({{c.width, 2000}, {600, 2000}});
    s.m().book.fit.pan_x = c.pan;
    s.refresh();
    EXPECT_EQ(s.m().book.fit.pan_x, c.want) << c.what;
  }
}

TEST(StripRefresh, AFailedPageLeavesAGapAndTheOthersDraw) {
  Strip s({{800, 300}, {800, 300}, {800, 300}}, {1});
  s.refresh();
  const auto& rects = *s.m().view.strip_rects;
  // The failed page still takes its 300 pixels, from 300 to 600, so page 2 starts at 600. It has
  // no rectangle, so an index into rects is not a page index.
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_FLOAT_EQ(rects[0].y, 0);
  EXPECT_FLOAT_EQ(rects[1].y, 600);
  EXPECT_EQ(s.renderer->last_images.size(), 2u);
  EXPECT_EQ(s.m().book.shown_images.size(), 2u);
  EXPECT_FALSE(s.renderer->last_right_to_left);
}

TEST(StripRefresh, ThePresentMarkWaitsForTheCurrentPage) {
  // Page 0 is the current one and is not decoded yet. Page 1 already draws, but that must not
  // count as the page being presented.
  Strip s({{800, 300}, {800, 300}}, {}, {0});
  s.m().saved.handoff_bench = BenchRecord{};
  s.refresh();
  EXPECT_FALSE(s.m().frame.present_mark_pending);
  EXPECT_EQ(s.m().view.strip_rects->size(), 1u);
  s.m().book.cache.decoded_pages[s.m().book.pages[0]] = solid_page(2, 2);
  s.refresh();
  EXPECT_TRUE(s.m().frame.present_mark_pending);
}

TEST(StripRefresh, ARefreshPaintsOnceAndClearsThePendingFlag) {
  Strip s({{800, 300}, {800, 300}});
  // This refresh answers the pending request, so the flag must fall with it.
  s.m().flow.strip_refresh_pending = true;
  s.refresh();
  EXPECT_EQ(s.host.invalidations, 1);
  EXPECT_FALSE(s.m().flow.strip_refresh_pending);
  EXPECT_EQ(s.renderer->uploads, 1);
}

// After every resize, whichever painter draws, the pages are where the strip
// puts them (800 wide, one under the other), never laid out as a spread of
// fitted pages (213 x 800 side by side in a 1000 x 800 area).
TEST(StripRefresh, AfterAResizeEveryPainterDrawsThePagesAtTheStripsRectangles) {
  for (const bool gpu : {true, false}) {
    Strip s({{800, 3000}, {800, 3000}, {800, 3000}});
    s.m().book.fit.fit = FitMode::Window;
    // From here the GDI painter is in use and s.renderer no longer points to a live object, so it
    // is read in the gpu branch alone.
    if (!gpu) s.m().workers.renderer.reset();
    s.refresh();
    for (const auto& [w, h] : {std::pair{1200u, 740u}, std::pair{900u, 1000u}, std::pair{1000u, 840u}}) {
      s.host.width = w;
      s.host.height = h;
      s.core->on_resize(w, h);
      ASSERT_TRUE(s.m().view.strip_rects);
      // Taken anew after each resize, because on_resize places the pages again and may replace the
      // vector.
      const std::vector<PageRect>& rects = *s.m().view.strip_rects;
      ASSERT_FALSE(rects.empty());
      if (gpu) {
        ASSERT_TRUE(s.renderer->rectangles) << w << " x " << h;
        ASSERT_EQ(s.renderer->rectangles->size(), rects.size());
        for (size_t i = 0; i < rects.size(); ++i) EXPECT_FLOAT_EQ((*s.renderer->rectangles)[i].y, rects[i].y);
        continue;
      }
      // GDI draws in whole pixels, so the strip's rectangles are rounded before comparing. The
      // width of 800 is checked separately, to catch the case where plan and strip agree on
      // wrongly fitted pages.
      const GdiPlan plan = viewer_gdi_plan(*s.core);
      ASSERT_EQ(plan.pages.size(), rects.size()) << w << " x " << h;
      for (size_t i = 0; i < rects.size(); ++i) {
        EXPECT_EQ(plan.pages[i].rect, whole_pixels(rects[i])) << w << " x " << h << ", page " << i;
        EXPECT_EQ(plan.pages[i].rect.width(), 800) << w << " x " << h << ", page " << i;
      }
    }
  }
}

// Plays the loader: every queued job is answered with a decode at its
// target size, each image kept weakly so the test sees what still holds it.
size_t answer_queued_jobs(ViewerCore& core, std::vector<std::weak_ptr<const image::DecodedImage>>& made) {
  PageCache& cache = core.model().book.cache;
  // A predicate that keeps nothing empties the queue and hands back its jobs. Jobs queued later by
  // on_decoded are not in this list and wait for the next call.
  const std::vector<LoaderJob> jobs = cache.loader_queue->retain_queued([](const LoaderJob&) { return false; });
  for (const LoaderJob& job : jobs) {
    auto image = solid_page(job.view_width, job.view_height);
    // Must come before the move below, which leaves `image` empty.
    made.push_back(image);
    LoaderResult r;
    r.job = job;
    r.outcome = DecodedPage{std::move(image), nullptr};
    r.format = uint8_t(image::ImageFormat::Png);
    core.model().workers.loader_results->send(std::move(r));
  }
  // The results have to be in the channel before the core is told to collect them.
  if (!jobs.empty()) core.on_decoded();
  return jobs.size();
}

// From the start of a long strip to its end, 400 pixels at a time, every
// page decoded on the way: the pages held in memory (by the cache, the shown
// list, the renderer, anything) stay the few around the visible ones, as
// many at the end as at the start.
TEST(StripMemory, ScrollingALongStripHoldsAsFewPagesAtTheEndAsAtTheStart) {
  constexpr size_t kPages = 300;
  Strip s(std::vector<PageSize>(kPages, PageSize{200, 300}));
  // The fixture decodes the pages up front; here they must come through the loader, so that `made`
  // knows the images that are held.
  for (size_t i = 0; i < kPages; ++i) s.m().book.cache.decoded_pages.erase(s.m().book.pages[i]);
  s.m().book.fit.fit = FitMode::Window;
  // The fixture sets up neither queue nor channel, and answer_queued_jobs uses both without a
  // check.
  s.m().book.cache.loader_queue = std::make_shared<LoaderQueue>();
  s.m().workers.loader_results = std::make_shared<Channel<LoaderResult>>();
  std::vector<std::weak_ptr<const image::DecodedImage>> made;
  // Nothing has scrolled yet, so the first jobs have to be planned by hand.
  s.core->plan_strip_loads();
  answer_queued_jobs(*s.core, made);

  // At most 3 pages of 300 meet the 800-pixel area, so 4 visible ones, 4
  // after them and 2 before are wanted.
  constexpr size_t kBound = 10;
  const auto live = [&] {
    return size_t(std::count_if(made.begin(), made.end(), [](const auto& w) { return !w.expired(); }));
  };
  size_t steps = 0, most_early = 0, most_late = 0;
  // 300 pages of 300 pixels are 90000, or 225 steps of 400. Steps below 75 count as early and
  // those above 150 as late.
  const size_t total_steps = kPages * 300 / 400;
  while (webtoon_scroll_pixels(*s.core, 400, false)) {
    answer_queued_jobs(*s.core, made);
    // Counted after the answers, so new pages are included. Weak pointers also reveal images held
    // outside the cache, which the size check on decoded_pages would miss.
    const size_t held = live();
    ASSERT_LE(held, kBound) << "step " << steps;
    ASSERT_LE(s.m().book.cache.decoded_pages.size(), kBound) << "step " << steps;
    if (steps < total_steps / 3) most_early = std::max(most_early, held);
    if (steps > 2 * total_steps / 3) most_late = std::max(most_late, held);
    ++steps;
  }
  EXPECT_EQ(s.m().book.current, strip_end_position(strip_layout_now(*s.core)).page);
  EXPECT_GE(s.m().book.current, kPages - 4) << "at the strip's end";
  // Expired entries stay in `made`, so its size counts decodes and not live images.
  EXPECT_GE(made.size(), kPages) << "every page was decoded on the way";
  // Had nothing been held at all, both maxima would be 0 and the next check would pass without
  // proving anything.
  EXPECT_GT(most_early, 0u);
  EXPECT_LE(most_late, most_early);
  EXPECT_EQ(s.m().book.shown_images.size(), s.m().view.strip_rects->size());
}

}  // namespace strip_test
}  // namespace velk::app
