// The viewer's page cache and the planning of what the loader decodes: which
// pages are wanted, in which order and at which size, which of them need a
// (new) decode and which decoded pages may stay, within the memory budget.
// Everything here runs on the UI thread; only the loader queue is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/core/book/page_source.h"
#include "app/core/book/spread_layout.h"
#include "app/core/loading/loader.h"
#include "image/color.h"
#include "image/decoded_image.h"

namespace velk::app {

// Hash and equality of pages by page_source_eq.
struct PageSourceHash {
  size_t operator()(const PageSource& page) const;
};
struct PageSourceEqual {
  bool operator()(const PageSource& a, const PageSource& b) const { return page_source_eq(a, b); }
};
template <class T>
using PageMap = std::unordered_map<PageSource, T, PageSourceHash, PageSourceEqual>;
using PageSet = std::unordered_set<PageSource, PageSourceHash, PageSourceEqual>;

// A rectangle of a page in its full-size pixels, rendered at an output size.
struct RegionKey {
  PageSource page;
  uint32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t output_width = 0, output_height = 0;
};
struct RegionKeyHash {
  size_t operator()(const RegionKey& key) const;
};
struct RegionKeyEqual {
  bool operator()(const RegionKey& a, const RegionKey& b) const;
};

// A decoded page (possibly below its full size), or the loader's error text.
using CacheEntry = std::variant<std::shared_ptr<const image::DecodedImage>, std::string>;

// The viewer's page-cache fields; owned by the UI thread.
struct PageCache {
  PageMap<CacheEntry> decoded_pages;
  PageMap<PageSize> known_page_sizes;  // stored sizes of decoded pages
  PageSet pages_in_flight;
  PageSet wanted_pages;
  PageMap<image::ColorTransformRef> page_transforms;
  std::unordered_map<RegionKey, std::shared_ptr<const image::DecodedImage>, RegionKeyHash, RegionKeyEqual>
      decoded_regions;
  std::unordered_set<RegionKey, RegionKeyHash, RegionKeyEqual> regions_in_flight;
  std::optional<RegionKey> pending_detail;
  uint64_t load_generation = 0;
  std::shared_ptr<LoaderQueue> loader_queue;
};

// One wanted page; with kDecode it is decoded at the target unless its cached
// decode already fits, without it an existing entry is only kept.
inline constexpr uint32_t kDecode = 1;
struct LoaderRequest {
  PageSource page;
  uint32_t flags = 0;
  uint32_t target_width = 0;
  uint32_t target_height = 0;
};

// The bytes an entry holds: its 8-bit pixels and twice the samples of a
// half-float plane.
uint64_t decoded_image_cost(const image::DecodedImage& image);

// Installed physical memory, asked once per process; 8 GiB when unknown.
uint64_t total_physical_memory();
// The `cache` setting as bytes: "512mb", "1gb", "2gb", or "auto" (and anything
// else): an eighth of the physical memory, 512 MiB to 2 GiB.
uint64_t cache_budget(std::string_view setting, uint64_t physical_memory);

// Whether the page's entry makes a decode at this target unnecessary: a
// failed entry always, a decoded one when stored at full size or at least as
// large as the page laid out alone in the target.
bool cached_decode_fits(const PageMap<CacheEntry>& decoded_pages, const PageSource& page, uint32_t target_width,
                        uint32_t target_height);

// The next key of [cursor, end) held by neither map; the cursor moves past it
// (to end when there is none).
const RegionKey* next_unfilled_request(
    std::vector<RegionKey>::const_iterator& cursor, std::vector<RegionKey>::const_iterator end,
    const std::unordered_map<RegionKey, std::shared_ptr<const image::DecodedImage>, RegionKeyHash, RegionKeyEqual>&
        decoded_regions,
    const std::unordered_set<RegionKey, RegionKeyHash, RegionKeyEqual>& regions_in_flight);

class LoaderViewer;  // loader_viewer.h

// Cancels the running page decodes of other generations or of pages no
// longer wanted (a page wanted again runs on), and forgets the pages whose
// cancelled decodes ended unsent, so they can be asked for again.
void cancel_unwanted_decodes(PageCache& cache);

// Applies the budget to the wanted list in order (the first n_first requests
// are always kept), prunes the caches to the kept pages, cancels the decodes
// no longer wanted and appends the needed decode jobs to the loader queue as
// one batch.
void plan_loader_requests(LoaderViewer& viewer, const std::vector<LoaderRequest>& requests, uint64_t n_first);

// Re-plans the cache around the current spread of the paged views.
void refresh_page_cache(LoaderViewer& viewer);

}  // namespace velk::app
