/*
 * Decides which pages stay decoded and which are decoded next. refresh_page_cache builds a list in
 * order of importance: the current spread, pages ahead, pages behind, previews of neighbouring
 * books, then decoded pages slightly further out. plan_loader_requests cuts it to the memory
 * budget, prunes the cache to what remains, cancels unwanted decodes and queues jobs for missing
 * pages. A page in pages_in_flight gets no second job, so it has to leave that set when its job is
 * withdrawn or dropped.
 */
#include "app/core/loading/page_cache.h"

#include <algorithm>
#include <unordered_map>

#include "app/core/base/paths.h"
#include "app/core/loading/loader_viewer.h"
#include "kit/core/os.h"

namespace velk::app {
namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

// The xor comes before the multiplication, so the order of the values matters; unsigned overflow
// simply wraps.
uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

// Equal paths by same_path hash equally: components only, not separators.
uint64_t path_hash(std::string_view path) {
  uint64_t h = 0xcbf29ce484222325ull;
  for_each_path_component(path, [&](std::string_view c) { h = mix(h, fnv1a64_text(c)); });
  return h;
}

// Width and height exchanged for an orientation that turns the picture.
PageSize upright(uint32_t w, uint32_t h, Orientation o) { return o >= 5 ? PageSize{h, w} : PageSize{w, h}; }

// Four bytes per target pixel, widened first so the product is computed in 64 bits: 1920 by 1080
// gives 8,294,400.
uint64_t estimate(const LoaderRequest& r) { return uint64_t(r.target_width) * r.target_height * 4; }

// What a request will occupy once served. A cached image too small for the target is charged at
// the estimate, because it will be decoded again; a page kept without decoding costs its present
// size, or nothing if absent.
uint64_t request_cost(const PageMap<CacheEntry>& decoded, const LoaderRequest& r) {
  const bool decode = (r.flags & kDecode) != 0;
  const auto it = decoded.find(r.page);
  if (it == decoded.end()) return decode ? estimate(r) : 0;
  const auto* image = std::get_if<std::shared_ptr<const image::DecodedImage>>(&it->second);
  if (!image) return 0;  // a failed page
  if (decode && !cached_decode_fits(decoded, r.page, r.target_width, r.target_height)) return estimate(r);
  return decoded_image_cost(**image);
}

template <class Map>
void prune_to(Map& map, const PageSet& wanted) {
  std::erase_if(map, [&](const auto& entry) { return !wanted.contains(entry.first); });
}

}  // namespace

// Pages that compare equal must hash equally, so paths go through path_hash rather than being
// hashed as raw text. The variant's index goes in first to separate the kinds of page.
size_t PageSourceHash::operator()(const PageSource& page) const {
  uint64_t h = mix(0xcbf29ce484222325ull, page.index());
  if (const auto* f = std::get_if<FilePage>(&page)) return size_t(mix(h, path_hash(f->path)));
  if (const auto* a = std::get_if<ArchivePage>(&page)) {
    h = mix(h, a->page_index);
    return size_t(a->book ? mix(h, path_hash(a->book->path)) : h);
  }
  const auto& m = std::get<MemorySource>(page).page;
  return size_t(m ? mix(h, m->id) : h);
}

size_t RegionKeyHash::operator()(const RegionKey& k) const {
  uint64_t h = PageSourceHash{}(k.page);
  for (uint32_t v : {k.x, k.y, k.width, k.height, k.output_width, k.output_height}) h = mix(h, v);
  return size_t(h);
}

bool RegionKeyEqual::operator()(const RegionKey& a, const RegionKey& b) const {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.output_width == b.output_width && a.output_height == b.output_height && page_source_eq(a.page, b.page);
}

uint64_t decoded_image_cost(const image::DecodedImage& image) {
  // half_plane elements count two bytes each, on top of the pixel buffer.
  return uint64_t(image.pixels.size()) + (image.half_plane ? 2 * uint64_t(image.half_plane->size()) : 0);
}

uint64_t total_physical_memory() {
  // Asked of the system once and then kept. An unknown size (0) is taken as 8 GiB, which makes the
  // automatic budget 1 GiB.
  static const uint64_t total = [] {
    const uint64_t m = os::physical_memory();
    return m == 0 ? 8 * kGiB : m;
  }();
  return total;
}

uint64_t cache_budget(std::string_view setting, uint64_t physical_memory) {
  if (setting == "512mb") return 512 * kMiB;
  if (setting == "1gb") return kGiB;
  if (setting == "2gb") return 2 * kGiB;
  // Any other setting means an eighth of memory within limits: 16 GiB gives 2 GiB, while 2 GiB
  // would give 256 MiB and is raised to 512 MiB.
  return std::clamp(physical_memory / 8, 512 * kMiB, 2 * kGiB);
}

// Tells whether the cached entry can serve this target without a new decode. Both sizes are turned
// upright first, as the target is measured on the picture as shown: 3000 by 2000 with orientation
// 6 counts as 2000 by 3000.
bool cached_decode_fits(const PageMap<CacheEntry>& decoded_pages, const PageSource& page, uint32_t target_width,
                        uint32_t target_height) {
  const auto it = decoded_pages.find(page);
  if (it == decoded_pages.end()) return false;
  const auto* entry = std::get_if<std::shared_ptr<const image::DecodedImage>>(&it->second);
  if (!entry) return true;  // a failed page is not decoded again while its entry lasts
  const image::DecodedImage& img = **entry;
  const PageSize full = upright(img.full_width, img.full_height, img.pending_orientation);
  const PageSize stored = upright(img.stored_width, img.stored_height, img.pending_orientation);
  // Already at full size, so another decode could not add detail, however large the target.
  if (stored == full) return true;
  const PageSize needed = first_page_target_size(full.width, full.height, target_width, target_height);
  return stored.width >= needed.width && stored.height >= needed.height;
}

const RegionKey* next_unfilled_request(
    std::vector<RegionKey>::const_iterator& cursor, std::vector<RegionKey>::const_iterator end,
    const std::unordered_map<RegionKey, std::shared_ptr<const image::DecodedImage>, RegionKeyHash, RegionKeyEqual>&
        decoded_regions,
    const std::unordered_set<RegionKey, RegionKeyHash, RegionKeyEqual>& regions_in_flight) {
  while (cursor != end) {
    // The cursor moves past each key before it is tested, so the next call resumes after the one
    // returned. The returned pointer refers to the caller's vector and lasts as long as its
    // elements stay put.
    const RegionKey& key = *cursor++;
    if (!decoded_regions.contains(key) && !regions_in_flight.contains(key)) return &key;
  }
  return nullptr;
}

void cancel_unwanted_decodes(PageCache& cache) {
  LoaderQueue& queue = *cache.loader_queue;
  // A page whose decode was dropped is no longer on its way.
  for (const PageSource& page : queue.take_dropped(cache.load_generation)) cache.pages_in_flight.erase(page);
  // Must follow the update of wanted_pages. It also clears the flag of a job whose page is wanted
  // again, so turning back to a page can rescue its decode.
  queue.cancel_running([&](const LoaderJob& job) {
    return job.generation != cache.load_generation || !cache.wanted_pages.contains(job.source);
  });
}

// Requests come in order of importance, and the first n_first are kept whatever they cost.
void plan_loader_requests(LoaderViewer& viewer, const std::vector<LoaderRequest>& requests, uint64_t n_first) {
  PageCache& cache = viewer.page_cache();
  const uint64_t budget = cache_budget(viewer.cache_setting(), total_physical_memory());

  size_t kept = 0;
  uint64_t total = 0;
  for (; kept < requests.size(); ++kept) {
    const uint64_t cost = request_cost(cache.decoded_pages, requests[kept]);
    // Saturates instead of wrapping, since a wrapped total would look small and pass the budget
    // test.
    total = cost > UINT64_MAX - total ? UINT64_MAX : total + cost;
    // The first request over budget ends the list, even if a cheaper one follows. With a budget of
    // 512 MiB and 500 used, a 20 MiB request stops it.
    if (kept >= n_first && total > budget) break;
  }

  cache.wanted_pages.clear();
  for (size_t i = 0; i < kept; ++i) cache.wanted_pages.insert(requests[i].page);
  // Pruned before the jobs are chosen, so the fit test below sees just the pages that stay.
  prune_to(cache.decoded_pages, cache.wanted_pages);
  if (cache.loader_queue) cancel_unwanted_decodes(cache);

  std::vector<LoaderJob> jobs;
  for (size_t i = 0; i < kept; ++i) {
    const LoaderRequest& r = requests[i];
    if (!(r.flags & kDecode) || cache.pages_in_flight.contains(r.page) ||
        cached_decode_fits(cache.decoded_pages, r.page, r.target_width, r.target_height))
      continue;
    LoaderJob job;
    job.source = r.page;
    job.view_width = r.target_width;
    job.view_height = r.target_height;
    job.generation = cache.load_generation;
    // Marked at once, so a second request for the same page in this list is skipped.
    cache.pages_in_flight.insert(r.page);
    jobs.push_back(std::move(job));
  }
  prune_to(cache.page_transforms, cache.wanted_pages);
  if (!jobs.empty() && cache.loader_queue) cache.loader_queue->append(std::move(jobs));
}

void refresh_page_cache(LoaderViewer& viewer) {
  const std::vector<PageSource>& pages = viewer.pages();
  if (pages.empty()) return;
  if (viewer.strip_layout()) return viewer.plan_strip_loads();
  PageCache& cache = viewer.page_cache();

  viewer.preupload_nearby_pages();
  // Jobs not yet started are withdrawn, so the new plan can queue their pages again in its own
  // order and at its own sizes.
  if (cache.loader_queue)
    for (const PageSource& taken : take_queued_requests(*cache.loader_queue)) cache.pages_in_flight.erase(taken);
  cache.pending_detail.reset();
  cache.decoded_regions.clear();
  cache.regions_in_flight.clear();

  const bool forward = viewer.moved_forward();
  viewer.start_book_listing_job(forward ? 1 : -1);
  viewer.start_book_listing_job(forward ? -1 : 1);
  const bool prefetch = viewer.prefetch();
  const std::vector<PageSource> previews = prefetch ? viewer.next_book_preview() : std::vector<PageSource>{};

  const ViewerSpreads all = viewer.viewer_spreads();
  if (all.spreads.empty()) return;
  const std::vector<Spread>& spreads = all.spreads;
  const int64_t m = int64_t(spreads.size());
  // A current index past the end is treated as the last spread.
  const int64_t n = std::min<int64_t>(int64_t(all.current), m - 1);
  const uint64_t u = spreads[n].first, v = spreads[n].end;

  // Spread windows: ahead in the direction of travel, fewer behind.
  const auto window = [&](int64_t behind, int64_t ahead) {
    // Both ends are clamped to the book. Going forward from spread 5 of 10, window(1, 3) covers
    // spreads 4 to 8; going backward it covers 2 to 6.
    const int64_t lo = forward ? n - behind : n - ahead, hi = forward ? n + ahead : n + behind;
    return std::pair{spreads[std::max<int64_t>(lo, 0)].first, spreads[std::min(hi, m - 1)].end};
  };
  // r to l is the page range to decode, just the current spread without prefetch. k0 to k1 is the
  // wider range whose decoded pages are worth keeping.
  const auto [r, l] = prefetch ? window(1, 3) : window(0, 0);
  const auto [k0, k1] = window(2, 4);

  std::vector<uint64_t> ahead, behind;
  for (uint64_t i = v; i < l; ++i) (forward ? ahead : behind).push_back(i);
  // Runs downwards so the nearest page comes first. Going forward with u = 10 and r = 8, `behind`
  // gets 9, then 8.
  for (uint64_t i = u; i > r; --i) (forward ? behind : ahead).push_back(i - 1);

  // Decode targets of every spread overlapping R..L; a later spread wins.
  std::vector<std::optional<PageSize>> known(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto it = cache.known_page_sizes.find(pages[i]);
    if (it != cache.known_page_sizes.end()) known[i] = it->second;
  }
  const PageSize area = viewer.viewer_view_size();
  const SpreadView view{known, area.width, area.height, viewer.view_fit(), viewer.view_orientation()};
  std::unordered_map<uint64_t, PageSize> targets;
  for (const Spread& s : spreads) {
    if (s.end <= r || s.first >= l) continue;
    const std::vector<PageSize> t = spread_decode_targets(view, s.first, s.end);
    for (uint64_t i = s.first; i < s.end && i - s.first < t.size(); ++i) targets[i] = t[i - s.first];
  }

  std::vector<LoaderRequest> wanted;
  const auto want = [&](uint64_t i) {
    // Without a target from its spread, a page is decoded for the whole view area.
    const PageSize t = targets.count(i) ? targets[i] : area;
    wanted.push_back(LoaderRequest{pages[i], kDecode, t.width, t.height});
  };
  for (uint64_t i = u; i < v; ++i) want(i);
  for (uint64_t i : ahead) want(i);
  for (uint64_t i : behind) want(i);
  const PageSize preview_target = upright(area.width, area.height, viewer.view_orientation());
  for (const PageSource& p : previews)
    wanted.push_back(LoaderRequest{p, kDecode, preview_target.width, preview_target.height});
  // These carry no decode flag, so they are kept but never decoded anew. Being last, they are the
  // first to go when the budget runs out.
  for (uint64_t i = k0; i < k1 && i < pages.size(); ++i)
    if ((i < r || i >= l) && cache.decoded_pages.contains(pages[i])) wanted.push_back(LoaderRequest{pages[i], 0, 0, 0});

  // v - u is the page count of the current spread, which therefore stays even when it alone
  // exceeds the budget.
  plan_loader_requests(viewer, wanted, v - u);
}

}  // namespace velk::app
