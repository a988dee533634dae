// Strips of random page sizes, fit modes, zooms, gaps and viewports, scrolled
// by random distances: a position never leaves the strip (page in the book,
// offset not negative, never past the end), and the visible pages start at
// the position's page and follow each other.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/core/book/webtoon_strip.h"

namespace {

using namespace velk::app;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t u16() { return uint16_t(byte() | byte() << 8); }
};

void check_position(const StripLayout& layout, const StripPosition& p, const StripPosition& end) {
  if (p.page >= layout.page_count() || !(p.offset >= 0)) std::abort();
  if (p.page > end.page || (p.page == end.page && p.offset > end.offset)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  StripLayout layout;
  layout.fit = FitMode(in.byte() % 4);
  layout.zoom = 0.05f + float(in.byte()) / 32.0f;
  layout.gap = float(in.byte()) / 4.0f;
  layout.strip_width = in.u16();
  layout.viewport_height = in.u16();
  const size_t pages = 1 + in.byte() % 32;
  for (size_t i = 0; i < pages; ++i) {
    const uint8_t known = in.byte() & 1;
    layout.page_sizes.push_back(StripPageSize{known, in.u16(), in.u16()});
  }
  const StripPosition end = strip_end_position(layout);
  check_position(layout, end, end);
  StripPosition at{};
  while (in.at + 4 <= in.size) {
    int32_t raw;
    std::memcpy(&raw, in.data + in.at, 4);
    in.at += 4;
    const float distance = float(raw % 200000);
    const StripPosition next = strip_advance(layout, at, distance);
    check_position(layout, next, end);
    if (!std::isfinite(strip_distance(layout, at, next))) std::abort();
    const auto visible = strip_visible_pages(layout, next, float(raw % 5000));
    for (size_t k = 0; k < visible.size(); ++k) {
      if (visible[k].page != next.page + k || !(visible[k].width >= 1) || !(visible[k].height >= 1)) std::abort();
    }
    at = next;
  }
  return 0;
}
