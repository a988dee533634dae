// Random sequences of shifts, turns and book changes (cover, layout, wide
// pages, pages added and removed, shuffle on and off): the spreads always
// cover the book without gaps, the current page stays in the book, and a
// shuffle order in use is a permutation of the pages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/core/tests/fake_turning_viewer.h"

namespace {

using velk::app::Spread;
using velk::app::testing::FakeViewer;

void check(const FakeViewer& v) {
  if (v.count == 0) return;
  if (v.current >= v.count) std::abort();
  const std::vector<Spread> spreads = v.spreads();
  uint64_t next = 0;
  for (const Spread& s : spreads) {
    if (s.first != next || s.end <= s.first || s.end - s.first > 2) std::abort();
    next = s.end;
  }
  if (next != v.count) std::abort();
  if (const auto* order = v.shuffle_order()) {
    std::vector<uint64_t> sorted = order->order;
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t i = 0; i < sorted.size(); ++i) {
      if (sorted[i] != i) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FakeViewer v(data[0] % 24);
  for (size_t i = 1; i + 1 < size && i < 400; i += 2) {
    const uint8_t op = data[i] % 10, arg = data[i + 1];
    switch (op) {
      case 0: velk::app::shift_pairing(v, +1); break;
      case 1: velk::app::shift_pairing(v, -1); break;
      case 2: velk::app::turn_page(v, +1); break;
      case 3: velk::app::turn_page(v, -1); break;
      case 4: v.cover_on = !v.cover_on; break;
      case 5: v.layout = arg % 5; break;
      case 6:
        if (!v.wide.erase(arg % 24)) v.wide.insert(arg % 24);
        break;
      case 7:
        // A page added or removed: the viewer keeps the current page in the book.
        v.count = arg & 1 ? v.count + 1 : (v.count ? v.count - 1 : 0);
        if (v.count && v.current >= v.count) v.current = v.count - 1;
        if (!v.count) v.current = 0;
        break;
      case 8: v.random_on = !v.random_on; break;
      case 9:
        if (v.count) v.go_to_page(arg);
        break;
    }
    check(v);
  }
  return 0;
}
