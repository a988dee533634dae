// The webtoon strip: every page of a book stacked in one vertical strip,
// centred, separated by the page gap and scrolled continuously. A position is
// a page and an offset into it, so the view stays on its page when pages
// above change size as their sizes become known. Pure arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/book/spread_layout.h"

namespace velk::app {

// A page's size as shown (width and height exchanged for orientations 5 to 8).
struct StripPageSize {
  uint8_t known = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct StripLayout {
  FitMode fit = FitMode::Width;
  float zoom = 1.0f;  // FitMode::Zoom only
  std::vector<StripPageSize> page_sizes;  // one per page of the book
  uint32_t strip_width = 0;      // the page area's width
  uint32_t viewport_height = 0;
  float gap = 0.0f;              // pixels between pages

  uint64_t page_count() const { return page_sizes.size(); }
};

// How many pixels of `page` (and the gap below it) lie above the viewport's
// top; negative puts the page's top below it.
struct StripPosition {
  uint64_t page = 0;
  float offset = 0.0f;
  friend bool operator==(const StripPosition&, const StripPosition&) = default;
};

// One visible page, relative to the page area's top-left corner.
struct StripPage {
  uint64_t page = 0;
  float x = 0, y = 0, width = 0, height = 0;
};

// The pages that fill the viewport from `position`, top to bottom.
std::vector<StripPage> strip_visible_pages(const StripLayout& layout, const StripPosition& position, float pan_x);
// The last position: the strip's end meets the viewport's bottom. A layout
// without pages is a broken invariant.
StripPosition strip_end_position(const StripLayout& layout);
// Signed pixels from `from` to `to`, positive when `to` lies further down.
float strip_distance(const StripLayout& layout, const StripPosition& from, const StripPosition& to);
// The position `distance` pixels further down (up when negative), kept
// between the strip's top and its end.
StripPosition strip_advance(const StripLayout& layout, const StripPosition& position, float distance);

}  // namespace velk::app
