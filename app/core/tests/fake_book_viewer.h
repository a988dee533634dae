// A viewer for the book-editing operations: pages, current and remembered
// page, the page cache, a notice and timer 12, and a log of the viewer calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/loading/loader_viewer.h"
#include "app/core/loading/page_cache.h"
#include "app/core/loading/page_removal.h"

namespace velk::app::testing {

// Names count from 1 while page indexes count from 0, so page 0 is "/books/a/1.png". The paths are
// only text; no file is created.
inline std::vector<PageSource> file_pages(size_t n, const std::string& folder = "/books/a") {
  std::vector<PageSource> pages;
  for (size_t i = 0; i < n; ++i) pages.push_back(FilePage{folder + "/" + std::to_string(i + 1) + ".png"});
  return pages;
}

// Tests set the public fields directly and the overrides answer from them or with fixed values.
// The empty overrides do nothing and leave no trace.
class FakeBookViewer : public virtual LoaderViewer {
 public:
  PageCache cache;
  std::vector<PageSource> book;
  uint64_t current = 0;
  std::vector<Spread> spreads;  // empty: one page per spread
  bool strip = false;
  // Nothing in this class adds to it; FakeCommandViewer appends its lines here.
  std::vector<std::string> calls;

  PageCache& page_cache() override { return cache; }
  const std::vector<PageSource>& pages() const override { return book; }
  std::string cache_setting() const override { return "auto"; }
  bool prefetch() const override { return false; }
  bool strip_layout() const override { return strip; }
  void plan_strip_loads() override {}
  // Without spreads set by the test, three pages give {0, 1}, {1, 2} and {2, 3}, each end being
  // one past the last page.
  ViewerSpreads viewer_spreads() const override {
    ViewerSpreads out;
    if (!spreads.empty()) {
      out.spreads = spreads;
    } else {
      for (uint64_t i = 0; i < book.size(); ++i) out.spreads.push_back({i, i + 1});
    }
    // The first spread ending after the current page is the current one: with {0, 1}, {1, 3}, {3,
    // 4} and page 2, that is index 1. A page past the last spread leaves the index at its initial
    // value.
    for (uint64_t i = 0; i < out.spreads.size(); ++i)
      if (out.spreads[i].end > current) {
        out.current = i;
        break;
      }
    return out;
  }
  bool moved_forward() const override { return true; }
  PageSize viewer_view_size() const override { return {1000, 800}; }
  ViewFit view_fit() const override { return {}; }
  Orientation view_orientation() const override { return 1; }
  void preupload_nearby_pages() override {}
  void start_book_listing_job(int) override {}
  std::vector<PageSource> next_book_preview() const override { return {}; }
};

}  // namespace velk::app::testing
