/*
 * Computes where pages lie in a vertical strip and how scroll positions move along it. Each public
 * function wraps the layout in a Strip, which turns page sizes into whole-pixel boxes, and derives
 * its result from those boxes and the gaps between them. No offsets are cached, so a page whose
 * size becomes known changes the next result at once. strip_advance limits its answer with
 * strip_end_position, which needs at least one page.
 */
#include "app/core/book/webtoon_strip.h"

#include <algorithm>
#include <cmath>

#include "kit/core/fatal.h"

namespace velk::app {
namespace {

// Rounded half away from zero, at least 1.
double at_least_one(double v) { return std::max(std::round(v), 1.0); }

struct PageBox {
  double width;
  double height;
};

class Strip {
 public:
  // Keeps a reference to the layout, which must outlive the Strip. The gap is rounded to whole
  // pixels and a negative one becomes 0.
  explicit Strip(const StripLayout& layout)
      : layout_(layout), gap_(std::max(std::round(layout.gap), 0.0f)) {}

  uint64_t count() const { return layout_.page_count(); }
  // Adding to the page instead of subtracting from the count avoids wrapping when the strip is
  // empty.
  bool is_last(uint64_t page) const { return page + 1 >= count(); }
  float gap() const { return gap_; }
  float gap_after(uint64_t page) const { return is_last(page) ? 0.0f : gap_; }

  PageBox box(uint64_t page) const {
    if (page >= count()) fatal("strip page index beyond the page count");
    const StripPageSize& size = layout_.page_sizes[page];
    const double s = layout_.strip_width;
    // A page of unknown size takes the strip's width and one viewport height until its size
    // arrives.
    if (!size.known) return PageBox{std::max(s, 1.0), std::max(double(layout_.viewport_height), 1.0)};
    // Raising zero sizes to 1 keeps the division h / w defined.
    const double w = std::max<uint32_t>(size.width, 1);
    const double h = std::max<uint32_t>(size.height, 1);
    switch (layout_.fit) {
      case FitMode::Zoom:
        return PageBox{at_least_one(w * double(layout_.zoom)), at_least_one(h * double(layout_.zoom))};
      case FitMode::Width:
        return PageBox{at_least_one(s), at_least_one(s * h / w)};
      case FitMode::Window:
      case FitMode::Height:
        break;
    }
    // Window and Height shrink a wide page but do not enlarge a narrow one. In a strip 800 wide, a
    // 1000 by 1500 page becomes 800 by 1200, while a 600 by 900 page keeps its size.
    if (w <= s) return PageBox{w, h};
    return PageBox{at_least_one(s), at_least_one(s * h / w)};
  }
  float height(uint64_t page) const { return float(box(page).height); }
  // A page's height and the gap after it: the step to the next page's top.
  float step(uint64_t page) const { return height(page) + gap_after(page); }

 private:
  const StripLayout& layout_;
  float gap_;
};

}  // namespace

std::vector<StripPage> strip_visible_pages(const StripLayout& layout, const StripPosition& position, float pan_x) {
  const Strip strip(layout);
  std::vector<StripPage> out;
  const float viewport = float(layout.viewport_height);
  // A negative offset of a whole viewport or more puts the first page below the view, so nothing
  // is visible.
  if (position.page >= strip.count() || !(-position.offset < viewport)) return out;
  double y = -double(position.offset);
  for (uint64_t page = position.page;; ++page) {
    const PageBox box = strip.box(page);
    out.push_back(StripPage{page, 0, float(y), float(box.width), float(box.height)});
    const double next = y + box.height + strip.gap_after(page);
    if (strip.is_last(page) || next >= viewport) break;
    y = next;
  }
  float widest = 0;
  for (const StripPage& p : out) widest = std::max(widest, p.width);
  const float s = float(layout.strip_width);
  // Panning reaches just to the edges of the widest visible page. If that is 1000 wide in a strip
  // of 800, the limit is 100, and a pan of 100 puts its left edge at x = 0.
  const float limit = widest > s ? (widest - s) / 2 : 0.0f;
  const float pan = std::clamp(pan_x, -limit, limit);
  for (StripPage& p : out) {
    p.x = std::round((s - p.width) / 2 + pan);
    p.y = std::round(p.y);
  }
  return out;
}

StripPosition strip_end_position(const StripLayout& layout) {
  const Strip strip(layout);
  if (strip.count() == 0) fatal("strip end of a book without pages");
  // Walks up from the last page, using up the viewport's height. With three pages of 600, a gap of
  // 10 and a viewport of 1000, the last page leaves 400; page 1 takes 610, so the end is page 1 at
  // offset 210.
  float room = float(layout.viewport_height);
  StripPosition candidate;
  uint64_t k = strip.count() - 1;
  for (;; --k) {
    const float step = strip.step(k);
    if (k > 0 && room > step) {
      room -= step;
      continue;
    }
    // The whole book is shorter than the viewport, so the strip cannot scroll and its end is its
    // top.
    if (k == 0 && room > step) return StripPosition{0, 0.0f};
    candidate = StripPosition{k, step - room};
    break;
  }
  if (!strip.is_last(candidate.page) && candidate.offset > strip.height(candidate.page) + strip.gap() - 1) {
    return StripPosition{candidate.page + 1, 0.0f};
  }
  return candidate;
}

float strip_distance(const StripLayout& layout, const StripPosition& from, const StripPosition& to) {
  if (from.page == to.page) return to.offset - from.offset;
  if (to.page < from.page) return -strip_distance(layout, to, from);
  const Strip strip(layout);
  double sum = 0;
  // The gap is added for each page because the loop stops before to.page, so it does not reach the
  // last page.
  for (uint64_t page = from.page; page < to.page; ++page) sum += double(strip.height(page)) + strip.gap();
  return float(sum + double(to.offset) - double(from.offset));
}

StripPosition strip_advance(const StripLayout& layout, const StripPosition& position, float distance) {
  const Strip strip(layout);
  uint64_t i = position.page;
  float m = position.offset + distance;
  // Once less than one pixel of the page and its gap remains, the position passes to the next
  // page. With height 600 and gap 10, an offset of 609.5 becomes the next page at 0, not at -0.5.
  while (!strip.is_last(i) && m > strip.height(i) + strip.gap() - 1) {
    m = std::max(m - (strip.height(i) + strip.gap()), 0.0f);
    ++i;
  }
  if (m < 0 && i > 0) {
    // Going up, whole steps are added until the offset is no longer negative or page 0 is reached,
    // where the rest is cut to 0.
    for (uint64_t v = i - 1;; --v) {
      m += strip.step(v);
      if (m >= 0 || v == 0) {
        i = v;
        break;
      }
    }
  }
  const float offset = std::max(m, 0.0f);
  const StripPosition end = strip_end_position(layout);
  if (i > end.page || (i == end.page && offset > end.offset)) return end;
  return StripPosition{i, offset};
}

}  // namespace velk::app
