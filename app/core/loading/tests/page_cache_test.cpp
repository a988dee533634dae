/*
 * Checks which pages the loader is asked to decode and which cached pages survive, without running
 * a decoder. Most tests set the plain fields of FakeViewer, call plan_loader_requests with a
 * hand-made list or refresh_page_cache with the viewer's own state, and then read the outcome from
 * the cache maps and the loader queue. Both calls work on the one PageCache inside the fake, so a
 * second call sees the in-flight marks and queued jobs left by the first. The remaining tests call
 * the budget, fit, region cursor and hash helpers directly.
 */
#include "app/core/loading/page_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/loading/loader_viewer.h"

namespace velk::app {
namespace page_cache_test {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

PageSource file(int n) { return FilePage{"/book/p" + std::to_string(n) + ".jpg"}; }

// Full and stored size are given apart so that a reduced decode can be imitated: decoded(4000,
// 6000, 1000, 1500) holds 1000 x 1500 x 4 = 6,000,000 bytes of pixels for a 4000 x 6000 page.
std::shared_ptr<const image::DecodedImage> decoded(uint32_t full_w, uint32_t full_h, uint32_t w, uint32_t h,
                                                   Orientation pending = 1) {
  auto img = std::make_shared<image::DecodedImage>();
  img->full_width = full_w, img->full_height = full_h;
  img->stored_width = w, img->stored_height = h;
  img->pixels.assign(size_t(w) * h * 4, 0);
  img->pending_orientation = pending;
  return img;
}

// The viewer state the planning reads: a book of single-page spreads by default.
class FakeViewer : public LoaderViewer {
 public:
  // Spreads are half-open page ranges, so page i alone is [i, i + 1) and spread index and page
  // number coincide. The queue has to be made here because the tests dereference it without a
  // check.
  explicit FakeViewer(int page_count) {
    for (int i = 0; i < page_count; ++i) {
      book.push_back(file(i));
      spreads.spreads.push_back(Spread{uint64_t(i), uint64_t(i) + 1});
    }
    cache.loader_queue = std::make_shared<LoaderQueue>();
  }

  PageCache& page_cache() override { return cache; }
  const std::vector<PageSource>& pages() const override { return book; }
  std::string cache_setting() const override { return cache_text; }
  bool prefetch() const override { return prefetch_on; }
  bool strip_layout() const override { return false; }
  void plan_strip_loads() override {}
  ViewerSpreads viewer_spreads() const override { return spreads; }
  bool moved_forward() const override { return forward; }
  PageSize viewer_view_size() const override { return area; }
  ViewFit view_fit() const override { return ViewFit{}; }
  Orientation view_orientation() const override { return 1; }
  void preupload_nearby_pages() override {}
  // Directions are kept in call order, so a test can check which one was asked for first.
  void start_book_listing_job(int direction) override { listings.push_back(direction); }
  std::vector<PageSource> next_book_preview() const override { return previews; }

  // The queued jobs' pages, as numbers, front first (the queue is emptied).
  std::vector<int> queued_pages() {
    // Taking the requests empties the queue, so a second call sees only what was planned in
    // between. A page that is not in the book, such as one from the next book's preview, is
    // silently left out of the result.
    std::vector<int> out;
    for (const PageSource& p : take_queued_requests(*cache.loader_queue))
      for (size_t i = 0; i < book.size(); ++i)
        if (page_source_eq(p, book[i])) out.push_back(int(i));
    return out;
  }

  PageCache cache;
  std::vector<PageSource> book;
  ViewerSpreads spreads;
  // A fixed setting keeps the budget at 512 MiB = 536,870,912 bytes whatever memory the test
  // machine has; the byte counts in the tests below rely on it.
  std::string cache_text = "512mb";
  bool prefetch_on = true;
  bool forward = true;
  PageSize area{1000, 1000};
  std::vector<int> listings;
  std::vector<PageSource> previews;
};

LoaderRequest decode_request(int n, uint32_t w, uint32_t h) { return LoaderRequest{file(n), kDecode, w, h}; }

TEST(CacheBudget, SettingsAndTheAutomaticShare) {
  struct Case {
    const char* setting;
    uint64_t memory, budget;
  };
  // The automatic results match an eighth of the memory held between 512 MiB and 2 GiB: 8 GiB
  // gives 1 GiB, 3 GiB would give 384 MiB and is raised, 64 GiB would give 8 GiB and is capped.
  // Fixed settings ignore the memory, so "2gb" stays 2 GiB on a 3 GiB machine.
  for (const Case& c : std::vector<Case>{{"auto", 16 * kGiB, 2 * kGiB},
                                         {"auto", 8 * kGiB, kGiB},
                                         {"auto", 3 * kGiB, 512 * kMiB},
                                         {"auto", 64 * kGiB, 2 * kGiB},
                                         {"512mb", 64 * kGiB, 512 * kMiB},
                                         {"1gb", 3 * kGiB, kGiB},
                                         {"2gb", 3 * kGiB, 2 * kGiB}})
    EXPECT_EQ(cache_budget(c.setting, c.memory), c.budget) << c.setting << " " << c.memory;
  EXPECT_GT(total_physical_memory(), 0u);
}

TEST(PlanLoaderRequests, CurrentSpreadIsKeptOverBudgetAndTheWalkStopsAtTheFirstOverflow) {
  FakeViewer v(4);
  // A decoded page costs nothing more than its pixels; the walk still ends before it.
  v.cache.decoded_pages[file(3)] = decoded(10, 10, 10, 10);
  // The last argument is how many leading requests belong to the current spread. Those two take
  // 400,000,000 bytes each, 800,000,000 together, and are kept although the budget is exceeded.
  // Page 2 needs just 400 bytes but is the first one outside the spread, so the walk ends there
  // and page 3 is never reached.
  plan_loader_requests(v, {decode_request(0, 10'000, 10'000), decode_request(1, 10'000, 10'000),
                           decode_request(2, 10, 10), LoaderRequest{file(3), 0, 0, 0}},
                       2);
  EXPECT_EQ(v.cache.wanted_pages.size(), 2u);
  EXPECT_TRUE(v.cache.wanted_pages.contains(file(0)));
  EXPECT_TRUE(v.cache.wanted_pages.contains(file(1)));
  EXPECT_FALSE(v.cache.decoded_pages.contains(file(3)));  // pruned
  EXPECT_EQ(v.queued_pages(), (std::vector<int>{0, 1}));
}

TEST(PlanLoaderRequests, ReducedDecodeIsReplannedAtTheNewTarget) {
  FakeViewer v(2);
  v.cache_text = "512mb";
  v.cache.decoded_pages[file(0)] = decoded(4000, 6000, 1000, 1500);
  // 2000 x 3000 x 4 = 24,000,000 counted, not the cached 6,000,000: with a
  // budget of 512 MiB minus 20,000,000 the next page no longer fits.
  const uint32_t side = 11'500;  // 529,000,000 bytes
  // Counted at the new target the two pages need 24,000,000 + 529,000,000 = 553,000,000 bytes,
  // over 536,870,912. Counted at the cached size they would need 535,000,000 and page 1 would
  // wrongly be let in. The 0 exempts no page from the budget.
  plan_loader_requests(v, {decode_request(0, 2000, 3000), decode_request(1, side, side)}, 0);
  EXPECT_EQ(v.queued_pages(), (std::vector<int>{0}));
  EXPECT_FALSE(v.cache.wanted_pages.contains(file(1)));
  EXPECT_FALSE(cached_decode_fits(v.cache.decoded_pages, file(0), 2000, 3000));
  // This also shows that the old reduced decode stays in the cache while its larger replacement is
  // queued.
  EXPECT_TRUE(cached_decode_fits(v.cache.decoded_pages, file(0), 600, 900));
}

TEST(PlanLoaderRequests, FailedPagesCostNothingAndGetNoJob) {
  FakeViewer v(2);
  v.cache.decoded_pages[file(0)] = std::string("p0.jpg: damaged");
  // At 60,000 x 60,000 page 0 would cost 14,400,000,000 bytes, and the 0 gives it no exemption.
  // Page 1, with 484,000,000 bytes, is therefore reached only if the failed page counts as
  // nothing.
  plan_loader_requests(v, {decode_request(0, 60'000, 60'000), decode_request(1, 11'000, 11'000)}, 0);
  EXPECT_EQ(v.queued_pages(), (std::vector<int>{1}));
  ASSERT_TRUE(v.cache.decoded_pages.contains(file(0)));
  EXPECT_TRUE(std::holds_alternative<std::string>(v.cache.decoded_pages[file(0)]));
}

TEST(PlanLoaderRequests, PageInFlightGetsNoSecondJobAndPrunedTransformsGo) {
  FakeViewer v(3);
  v.cache.pages_in_flight.insert(file(0));
  // Pruning goes by the page key, so null transforms are enough here.
  v.cache.page_transforms[file(2)] = nullptr;
  v.cache.page_transforms[file(1)] = nullptr;
  plan_loader_requests(v, {decode_request(0, 10, 10), decode_request(1, 10, 10)}, 1);
  EXPECT_EQ(v.queued_pages(), (std::vector<int>{1}));
  EXPECT_TRUE(v.cache.pages_in_flight.contains(file(1)));
  EXPECT_TRUE(v.cache.page_transforms.contains(file(1)));
  EXPECT_FALSE(v.cache.page_transforms.contains(file(2)));
}

TEST(PlanLoaderRequests, RunningDecodesOfUnwantedPagesAreCancelledAndDroppedOnesAskedForAgain) {
  FakeViewer v(4);
  LoaderQueue& q = *v.cache.loader_queue;
  v.cache.load_generation = 5;
  const auto job_of = [](int n, uint64_t generation) {
    LoaderJob job;
    job.source = file(n);
    job.generation = generation;
    return job;
  };
  // A region job of a page that the plan does not want; it must not be cancelled by the rule for
  // whole pages.
  LoaderJob region = job_of(3, 5);
  region.region = image::PageRegion{};
  const auto kept = q.begin_running(job_of(0, 5));
  const auto turned_away = q.begin_running(job_of(1, 5));
  // Page 0 is wanted, but this job carries generation 4 while the cache is at 5, so it is
  // cancelled all the same.
  const auto old_book = q.begin_running(job_of(0, 4));
  const auto thumbnail = q.begin_running(job_of(2, kThumbnailGeneration));
  const auto detail = q.begin_running(region);
  // begin_running is called directly, past the planner, so the in-flight marks that submitting a
  // job would set are added by hand.
  for (int n : {0, 1}) v.cache.pages_in_flight.insert(file(n));
  plan_loader_requests(v, {decode_request(0, 10, 10)}, 1);
  EXPECT_FALSE(kept->load());
  EXPECT_TRUE(turned_away->load());
  EXPECT_TRUE(old_book->load());
  EXPECT_FALSE(thumbnail->load());
  EXPECT_FALSE(detail->load());
  EXPECT_TRUE(v.queued_pages().empty());  // page 0 is still on its way

  // Page 1 ends cancelled while unwanted: no result comes, and the next plan
  // that wants it again asks for it anew.
  EXPECT_FALSE(q.end_cancelled(turned_away));
  EXPECT_FALSE(q.end_cancelled(old_book));
  plan_loader_requests(v, {decode_request(0, 10, 10), decode_request(1, 10, 10)}, 2);
  EXPECT_EQ(v.queued_pages(), (std::vector<int>{1}));
  // The plan itself has already collected the dropped pages of generation 5. It needs them to
  // clear page 1's in-flight mark; with the mark left in place page 1 would be skipped as still on
  // its way.
  EXPECT_TRUE(q.take_dropped(5).empty());
  // Wanted again before its cancelled decode ended: it runs again instead.
  const auto again = q.begin_running(job_of(2, 5));
  v.cache.pages_in_flight.insert(file(2));
  plan_loader_requests(v, {decode_request(0, 10, 10)}, 1);
  EXPECT_TRUE(again->load());
  plan_loader_requests(v, {decode_request(0, 10, 10), decode_request(2, 10, 10)}, 2);
  // Wanting the page again withdraws the cancellation instead of queueing a second job. The decode
  // may have stopped on the flag already, which is why end_cancelled then returns true to have it
  // run again.
  EXPECT_FALSE(again->load());
  EXPECT_TRUE(v.queued_pages().empty());
  EXPECT_TRUE(q.end_cancelled(again));
  // The two jobs for which end_cancelled returned false are not ended here, yet none is left
  // running: a false return has already ended the job.
  for (const auto& flag : {kept, thumbnail, detail, again}) q.end_running(flag);
  EXPECT_EQ(q.running(), 0u);
}

TEST(CachedDecodeFits, FullSizeAlwaysFitsAndTurnedPagesCompareUpright) {
  PageMap<CacheEntry> cache;
  cache[file(0)] = decoded(800, 600, 800, 600);
  EXPECT_TRUE(cached_decode_fits(cache, file(0), 50'000, 50'000));
  EXPECT_FALSE(cached_decode_fits(cache, file(1), 10, 10));
  // Stored 300 x 200, shown turned as 200 x 300; the page alone in 400 x 600 is 400 x 600.
  cache[file(2)] = decoded(1200, 800, 300, 200, 6);
  // Orientation 6 swaps the sides before comparing. Unturned, the stored height of 200 would fall
  // short of the 300 asked for.
  EXPECT_TRUE(cached_decode_fits(cache, file(2), 200, 300));
  EXPECT_FALSE(cached_decode_fits(cache, file(2), 400, 600));
}

TEST(RefreshPageCache, OrderOfTheWantedListWithPrefetch) {
  FakeViewer v(10);
  v.spreads.current = 4;
  refresh_page_cache(v);
  // Current, three ahead, one behind.
  EXPECT_EQ(v.queued_pages(), (std::vector<int>{4, 5, 6, 7, 3}));
  // Listing is started in both directions, the direction of movement first.
  EXPECT_EQ(v.listings, (std::vector<int>{1, -1}));

  FakeViewer back(10);
  back.spreads.current = 4;
  back.forward = false;
  refresh_page_cache(back);
  EXPECT_EQ(back.queued_pages(), (std::vector<int>{4, 3, 2, 1, 5}));
  EXPECT_EQ(back.listings, (std::vector<int>{-1, 1}));
}

TEST(RefreshPageCache, PrefetchOffDecodesTheCurrentSpreadAndKeepsTheWindow) {
  FakeViewer v(12);
  v.prefetch_on = false;
  v.spreads.current = 5;
  v.previews = {FilePage{"/next/p0.jpg"}};
  for (int i : {2, 3, 9, 10, 11}) v.cache.decoded_pages[file(i)] = decoded(10, 10, 10, 10);
  refresh_page_cache(v);
  EXPECT_EQ(v.queued_pages(), (std::vector<int>{5}));
  // Kept without jobs: two spreads back, four ahead.
  for (int i : {3, 9}) EXPECT_TRUE(v.cache.decoded_pages.contains(file(i))) << i;
  // Pages 2 and 10 lie directly outside the kept window of 3 to 9, so they pin both of its ends.
  for (int i : {2, 10, 11}) EXPECT_FALSE(v.cache.decoded_pages.contains(file(i))) << i;
  // Looked up in wanted_pages because queued_pages cannot report a page outside the book.
  EXPECT_FALSE(v.cache.wanted_pages.contains(PageSource(FilePage{"/next/p0.jpg"})));
}

TEST(RefreshPageCache, TakenBackJobsArePlannedAgain) {
  FakeViewer v(3);
  refresh_page_cache(v);
  EXPECT_EQ(v.cache.loader_queue->queued(), 3u);
  // Still queued: taken back and submitted again, not skipped as in flight.
  refresh_page_cache(v);
  // The first refresh marked all three pages as in flight. Unless those marks are cleared when the
  // jobs are taken back, the second plan would leave the queue empty.
  EXPECT_EQ(v.queued_pages(), (std::vector<int>{0, 1, 2}));
}

TEST(RefreshPageCache, SharedPageTakesTheLaterSpreadsTarget) {
  FakeViewer v(3);
  v.area = {1000, 1000};
  // Page 1 belongs to [0, 2) and [1, 3); the later spread is laid out second.
  v.spreads.spreads = {{0, 2}, {1, 3}};
  for (int i = 0; i < 3; ++i) v.cache.known_page_sizes[file(i)] = PageSize{1000, 1000};
  v.cache.known_page_sizes[file(2)] = PageSize{3000, 1000};  // wide: page 1 shrinks beside it
  refresh_page_cache(v);
  std::vector<LoaderJob> jobs;
  // The jobs are taken whole because queued_pages gives page numbers only, and the target sizes
  // are what matters here.
  while (v.cache.loader_queue->queued() > 0) {
    auto job = v.cache.loader_queue->take_next();
    jobs.push_back(*job);
  }
  ASSERT_EQ(jobs.size(), 3u);
  // The range 1, 3 is the second spread, so later[0] is the target of page 1 and later[1] that of
  // page 2.
  const std::vector<PageSize> later =
      spread_decode_targets(SpreadView{std::vector<std::optional<PageSize>>{PageSize{1000, 1000}, PageSize{1000, 1000},
                                                                            PageSize{3000, 1000}},
                                       1000, 1000, ViewFit{}, 1},
                            1, 3);
  ASSERT_EQ(later.size(), 2u);
  ASSERT_TRUE(page_source_eq(jobs[1].source, file(1)));
  EXPECT_EQ(jobs[1].view_width, later[0].width);
  EXPECT_EQ(jobs[1].view_height, later[0].height);
  // Without this check the test would also pass if both spreads gave page 1 the same target.
  // Beside page 0 the row is 2000 wide and page 1 gets 500 of 1000; beside page 2 the row is 4000
  // wide and its share is smaller.
  EXPECT_NE(later[0].width, 500u);  // differs from the first spread's half of the row
}

TEST(NextUnfilledRequest, SkipsDecodedAndInFlightRegions) {
  std::vector<RegionKey> keys;
  for (uint32_t i = 0; i < 4; ++i) keys.push_back(RegionKey{file(0), 0, i * 100, 100, 100, 50, 50});
  PageCache c;
  // A key with a null image still counts as filled, so region 0 is skipped.
  c.decoded_regions[keys[0]] = nullptr;
  c.regions_in_flight.insert(keys[2]);
  // The cursor is moved past each key it returns, so repeated calls continue through the list and
  // the loop ends. With y 0 decoded and y 200 in flight, 100 and 300 remain.
  auto cursor = std::vector<RegionKey>::const_iterator(keys.begin());
  std::vector<uint32_t> found;
  while (const RegionKey* k = next_unfilled_request(cursor, keys.cend(), c.decoded_regions, c.regions_in_flight))
    found.push_back(k->y);
  EXPECT_EQ(found, (std::vector<uint32_t>{100, 300}));
  // Keys differ by the output size alone.
  RegionKey other = keys[0];
  // The same area at 51 instead of 50 output pixels is a different decode, so the two must not
  // share a cache entry.
  other.output_width = 51;
  EXPECT_FALSE(RegionKeyEqual{}(other, keys[0]));
}

TEST(PageSourceHash, EqualPagesHashEqually) {
  const PageSource a = FilePage{"/book//p1.jpg"}, b = FilePage{"\\book\\p1.jpg\\"};
  ASSERT_TRUE(page_source_eq(a, b));
  // A hash container finds a page only if equal sources hash alike, so the hash has to ignore the
  // same doubled, reversed and trailing separators as page_source_eq.
  EXPECT_EQ(PageSourceHash{}(a), PageSourceHash{}(b));
}

}  // namespace page_cache_test
}  // namespace velk::app
