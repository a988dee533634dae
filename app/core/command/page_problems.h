// The problem lines of the pages in a range: a page that failed to open
// beats a damaged page, which beats a page shown only in part. No state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/book/page_source.h"
#include "app/core/loading/page_cache.h"

namespace velk::app {

// Two lines of at most 90 characters for the first failed page of
// [first, end), else for the first damaged page (its rows shown), else for
// the first page shown in part; none when the range is empty or out of
// bounds, the cache empty, or no cached page has a problem.
std::optional<std::vector<std::string>> notify_page_problems(std::span<const PageSource> pages, uint64_t page_count,
                                                             uint64_t first, uint64_t end, const PageCache& cache);

}  // namespace velk::app
