// Pairing pages into spreads, shifting the pairing by one page with an undo
// of the last shifts, turning from spread to spread or along a shuffled
// order. Runs on the UI thread over the viewer's state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/core/book/spread_layout.h"
#include "app/core/book/turning_viewer.h"

namespace velk::app {

// The spreads of a book and the index of the one that holds the current page.
struct SpreadList {
  std::vector<Spread> spreads;
  size_t current = 0;
};

// The pairing rule: one spread per page unless the layout pairs pages; with
// the cover flag page 0 stands alone; a page shown alone never takes a
// partner, and the last page of an odd run stands alone. An empty book gives
// the one spread [0, 0).
SpreadList pair_pages(uint64_t page_count, uint8_t layout, bool cover, uint64_t current_page,
                      const std::function<bool(uint64_t)>& shown_alone);
SpreadList viewer_spreads(const TurningViewer& viewer);

// A known page size by page index, as the start-up has them.
struct IndexedPageSize {
  uint64_t page = 0;
  uint32_t width = 0, height = 0;
};
// The spread holding `start_page` by pair_pages, before the viewer exists: a
// page stands alone when an entry for it is wider than tall, or when
// `remembered_solo` names it (the book's remembered solo pages). `page_count`
// is at least 1.
Spread spreads_of_pages(uint64_t page_count, std::span<const IndexedPageSize> known, bool cover, uint8_t layout,
                        uint64_t start_page, const std::function<bool(uint64_t)>& remembered_solo = {});

// The first spread whose end is above `page`, limited to the last.
size_t spread_index_of(std::span<const Spread> spreads, uint64_t page);

// The mark to change when the pairing of spread k is split: removing the
// solo mark of a lone page just before it is preferred to marking k's first
// page.
struct ShiftMark {
  std::optional<std::string> page_name;
  uint8_t action = kMarkSolo;
};
ShiftMark choose_shift_mark(std::span<const Spread> spreads,
                            const std::function<std::optional<std::string>(uint64_t)>& page_file_name,
                            const SoloSet& solo, size_t k);

// ShiftForward (+1) and ShiftBack (any other value).
void shift_pairing(TurningViewer& viewer, int64_t direction);

// Next (+1) and Prev (-1), spread by spread or along the shuffled order.
void turn_page(TurningViewer& viewer, int64_t steps);

// The shuffle's generator: xorshift64.
struct Xorshift64 {
  uint64_t state = 0;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};
// The seed from a system time in 100 ns units since 1601: nanoseconds since
// 1970 plus 1 (wrapping); 0x9E3779B9 for a time before 1970.
uint64_t shuffle_seed(uint64_t file_time);
// A draw from this thread's generator, seeded from the system clock on the
// thread's first draw. RandomPage draws from it too.
uint64_t shuffle_draw();
// Fisher-Yates from the end over the identity order 0..n-1.
ShuffleOrder build_shuffle_order(uint64_t page_count, const std::function<uint64_t()>& draw);

}  // namespace velk::app
