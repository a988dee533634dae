// What the page-cache planning reads and changes of the viewer's state. The
// viewer owns all of it on the UI thread and implements this interface;
// tests fake it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/book/page_source.h"
#include "app/core/book/spread_layout.h"

namespace velk::app {

struct PageCache;  // page_cache.h

// The spreads of the open book and the index of the current one.
struct ViewerSpreads {
  std::vector<Spread> spreads;
  uint64_t current = 0;
};

class LoaderViewer {
 public:
  virtual ~LoaderViewer() = default;

  virtual PageCache& page_cache() = 0;
  virtual const std::vector<PageSource>& pages() const = 0;

  // The settings `cache` ("auto", "512mb", "1gb", "2gb") and `prefetch`.
  virtual std::string cache_setting() const = 0;
  virtual bool prefetch() const = 0;

  // The webtoon strip is shown: its own planning runs instead.
  virtual bool strip_layout() const = 0;
  virtual void plan_strip_loads() = 0;

  virtual ViewerSpreads viewer_spreads() const = 0;
  // True when the last page move went toward higher page indices.
  virtual bool moved_forward() const = 0;
  // The page area's size in pixels.
  virtual PageSize viewer_view_size() const = 0;
  virtual ViewFit view_fit() const = 0;  // fit, zoom, pan and page gap
  virtual Orientation view_orientation() const = 0;

  // Hands the decoded images around the view to the renderer.
  virtual void preupload_nearby_pages() = 0;
  // (Re)starts the listing of the next (+1) or previous (-1) book.
  virtual void start_book_listing_job(int direction) = 0;
  // The first pages of the next and previous books, when their listings are known.
  virtual std::vector<PageSource> next_book_preview() const = 0;
};

}  // namespace velk::app
