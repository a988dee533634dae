/*
 * Groups pages into spreads and moves the viewer from one to another. Shifting and turning both
 * start from a spread list built afresh from the viewer's state, so a changed solo mark takes
 * effect the next time the list is built. A shift edits the solo set, records itself in the
 * viewer's history and then shows a page. A turn steps through the list, or through the shuffled
 * order when random is on, and hands a move beyond either end to turn_past_end.
 */
#include "app/core/book/turning.h"

#include <algorithm>
#include <limits>

#include "kit/core/os.h"

namespace velk::app {

SpreadList pair_pages(uint64_t page_count, uint8_t layout, bool cover, uint64_t current_page,
                      const std::function<bool(uint64_t)>& shown_alone) {
  SpreadList out;
  if (page_count == 0) {
    // The single empty spread keeps index 0 valid, so a caller may read spreads[current] without
    // checking for an empty list.
    out.spreads.push_back(Spread{0, 0});
    return out;
  }
  if (!layout_pairs_pages(layout)) {
    out.spreads.reserve(page_count);
    for (uint64_t i = 0; i < page_count; ++i) out.spreads.push_back(Spread{i, i + 1});
  } else {
    uint64_t i = 0;
    if (cover) {
      out.spreads.push_back(Spread{0, 1});
      i = 1;
    }
    while (i < page_count) {
      // The bound is tested first, so shown_alone is not asked about a page past the end. With
      // five pages, a cover and page 2 alone, the result is [0,1) [1,2) [2,3) [3,5): page 1 stays
      // single because its neighbour cannot be a partner.
      const bool pair = i + 1 < page_count && !shown_alone(i) && !shown_alone(i + 1);
      const uint64_t end = pair ? i + 2 : i + 1;
      out.spreads.push_back(Spread{i, end});
      i = end;
    }
  }
  out.current = spread_index_of(out.spreads, current_page);
  return out;
}

SpreadList viewer_spreads(const TurningViewer& viewer) {
  return pair_pages(viewer.page_count(), viewer.page_layout(), viewer.cover(), viewer.current_page(),
                    [&](uint64_t page) { return viewer.page_shown_alone(page); });
}

Spread spreads_of_pages(uint64_t page_count, std::span<const IndexedPageSize> known, bool cover, uint8_t layout,
                        uint64_t start_page, const std::function<bool(uint64_t)>& remembered_solo) {
  const SpreadList list = pair_pages(page_count, layout, cover, start_page, [&](uint64_t page) {
    // A square page still pairs, since the width must exceed the height. The callback is tested
    // before the call because calling an empty std::function throws.
    return std::any_of(known.begin(), known.end(),
                       [&](const IndexedPageSize& k) { return k.page == page && k.width > k.height; }) ||
           (remembered_solo && remembered_solo(page));
  });
  return list.spreads[spread_index_of(list.spreads, start_page)];
}

size_t spread_index_of(std::span<const Spread> spreads, uint64_t page) {
  if (spreads.empty()) return 0;
  // The binary search relies on the ends rising through the list. In [0,1) [1,3) [3,4), page 2
  // gives index 1; page 9 runs off the end and is limited to index 2.
  const auto it = std::upper_bound(spreads.begin(), spreads.end(), page,
                                   [](uint64_t p, const Spread& s) { return p < s.end; });
  return std::min<size_t>(size_t(it - spreads.begin()), spreads.size() - 1);
}

namespace {

uint64_t spread_size(const Spread& s) { return s.end - s.first; }

bool in_solo_set(const SoloSet& solo, const std::optional<std::string>& name) {
  return name && solo.contains(*name);
}

void apply_mark(SoloSet& solo, const std::string& name, uint8_t action) {
  if (action == kMarkSolo) {
    solo.insert(name);
  } else {
    solo.erase(name);
  }
}

}  // namespace

ShiftMark choose_shift_mark(std::span<const Spread> spreads,
                            const std::function<std::optional<std::string>(uint64_t)>& page_file_name,
                            const SoloSet& solo, size_t k) {
  // Splitting spread k means moving the pairing by one page. If the lone page before it is alone
  // because of its mark, dropping that mark does this without adding another; a page alone for a
  // different reason has no mark to drop.
  if (k > 0 && k - 1 < spreads.size() && spreads[k - 1].end - spreads[k - 1].first == 1) {
    std::optional<std::string> before = page_file_name(spreads[k - 1].first);
    if (in_solo_set(solo, before)) return ShiftMark{std::move(before), kUnmarkSolo};
  }
  if (k >= spreads.size()) return ShiftMark{std::nullopt, kMarkSolo};
  return ShiftMark{page_file_name(spreads[k].first), kMarkSolo};
}

// The opposite direction first tries to undo the last shift, so going forward and back restores
// the marks instead of piling up new ones. In a layout without pairs there is nothing to shift,
// and the call moves one page within the book's limits.
void shift_pairing(TurningViewer& viewer, int64_t direction) {
  const bool forward = direction > 0;
  const uint64_t count = viewer.page_count();
  if (count == 0) return;
  if (!layout_pairs_pages(viewer.page_layout())) {
    const uint64_t current = viewer.current_page();
    const uint64_t target = forward ? std::min(current + 1, count - 1) : (current == 0 ? 0 : current - 1);
    viewer.go_to_page(target);
    return;
  }
  const SpreadList list = viewer_spreads(viewer);
  const Spread c = list.spreads[list.current];
  const int64_t dir = forward ? 1 : -1;
  auto file_name = [&](uint64_t page) { return viewer.page_file_name(page); };

  std::vector<PairingShift>& history = viewer.shift_history();
  if (!history.empty()) {
    const PairingShift last = history.back();
    // The history holds only while the reader is still where the last shift ended. After any other
    // move, its entries no longer describe this spread and are dropped.
    if (last.page_after != c.first) {
      history.clear();
    } else if (last.direction != dir) {
      history.pop_back();
      if (last.page_name) {
        // Undo applies the inverse action to the same name; an entry without a name only moved the
        // view, so there is no mark to restore.
        apply_mark(viewer.solo_set(), *last.page_name, last.action == kMarkSolo ? kUnmarkSolo : kMarkSolo);
        viewer.save_book_record();
      }
      viewer.show_page(last.page_before, forward);
      return;
    }
  }

  PairingShift entry;
  entry.direction = dir;
  entry.page_before = c.first;
  if (forward) {
    if (spread_size(c) == 2) {
      // With [0,2) [2,4) and spread 0 current, page 0 gets a mark, giving [0,1) [1,3) [3,4) and
      // page 1 is shown. A second forward shift removes that mark, restores [0,2) [2,4) and shows
      // page 2.
      ShiftMark mark = choose_shift_mark(list.spreads, file_name, viewer.solo_set(), list.current);
      entry.page_name = std::move(mark.page_name);
      entry.action = mark.action;
      entry.page_after = c.first + 1;
    } else if (c.end < count) {
      entry.page_after = c.end;
    } else {
      return;
    }
  } else {
    if (list.current == 0) return;
    const Spread p = list.spreads[list.current - 1];
    if (spread_size(p) == 2) {
      ShiftMark mark = choose_shift_mark(list.spreads, file_name, viewer.solo_set(), list.current - 1);
      entry.page_name = std::move(mark.page_name);
      entry.action = mark.action;
      // Splitting the previous pair frees its second page, which lies directly before the current
      // spread, to join the page after it.
      entry.page_after = c.first - 1;
    } else if (std::optional<std::string> name = file_name(p.first); in_solo_set(viewer.solo_set(), name)) {
      entry.page_name = std::move(name);
      entry.action = kUnmarkSolo;
      entry.page_after = c.first - 1;
    } else {
      entry.page_after = p.first;
    }
  }
  // Copied out because entry is moved into the history before the page is shown.
  const uint64_t page_after = entry.page_after;
  if (entry.page_name) {
    apply_mark(viewer.solo_set(), *entry.page_name, entry.action);
    history.push_back(std::move(entry));
    viewer.save_book_record();
  } else {
    history.push_back(std::move(entry));
  }
  viewer.show_page(page_after, forward);
}

namespace {

// Turns along the shuffled order, skipping pages that are already visible in spread c.
void turn_in_order(TurningViewer& viewer, const Spread& c, int64_t steps) {
  if (steps == 0) return;
  const uint64_t count = viewer.page_count();
  if (!viewer.shuffle_order()) {
    viewer.store_shuffle_order(build_shuffle_order(count, shuffle_draw));
  }
  const std::vector<uint64_t>& order = viewer.shuffle_order()->order;
  auto in_spread = [&](uint64_t page) { return page >= c.first && page < c.end; };
  std::optional<uint64_t> at;
  for (uint64_t pos = 0; pos < order.size(); ++pos) {
    if (!in_spread(order[pos])) continue;
    // Going forward, the walk starts from the spread's last position in the order, and going back
    // from its first, so both visible pages count as already passed.
    if (!at || steps > 0) at = pos;
    if (steps <= 0) break;
  }
  if (!at) return;  // the order is a permutation of the book's pages
  // Walk by steps until the page lies outside the spread or the walk leaves the order.
  int64_t pos = int64_t(*at);
  for (;;) {
    // Written as a subtraction so that a very large step cannot overflow pos + steps.
    if ((steps > 0 && pos > int64_t(order.size()) - 1 - steps) || (steps < 0 && pos + steps < 0)) {
      viewer.turn_past_end(steps > 0);
      return;
    }
    pos += steps;
    if (!in_spread(order[size_t(pos)])) break;
  }
  viewer.go_to_page(order[size_t(pos)]);
}

}  // namespace

void turn_page(TurningViewer& viewer, int64_t steps) {
  if (viewer.page_count() == 0) return;
  const SpreadList list = viewer_spreads(viewer);
  const Spread c = list.spreads[list.current];
  if (viewer.random()) {
    turn_in_order(viewer, c, steps);
    return;
  }
  const int64_t last = int64_t(list.spreads.size() - 1);
  const int64_t here = int64_t(list.current);
  // here + steps within [0, last], without overflow.
  if (steps > 0 && steps > last - here) {
    viewer.turn_past_end(true);
  } else if (steps < 0 && steps < -here) {
    viewer.turn_past_end(false);
  } else {
    viewer.go_to_page(list.spreads[size_t(here + steps)].first);
  }
}

uint64_t shuffle_seed(uint64_t file_time) {
  constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
  if (file_time < kUnixEpoch) return 0x9E3779B9ULL;
  // The product with 100 is even, also after wrapping, so adding 1 gives an odd seed. It must not
  // be zero, because xorshift would then return zero forever.
  return (file_time - kUnixEpoch) * 100 + 1;
}

uint64_t shuffle_draw() {
  thread_local Xorshift64 generator;
  thread_local bool seeded = false;
  if (!seeded) {
    generator.state = shuffle_seed(os::precise_file_time());
    seeded = true;
  }
  return generator.next();
}

ShuffleOrder build_shuffle_order(uint64_t page_count, const std::function<uint64_t()>& draw) {
  ShuffleOrder out;
  out.order.resize(page_count);
  for (uint64_t i = 0; i < page_count; ++i) out.order[i] = i;
  // Position i - 1 is final after each swap. For three pages and draws 4 and 1, 4 % 3 swaps
  // positions 2 and 1, then 1 % 2 swaps position 1 with itself, leaving 0, 2, 1.
  for (uint64_t i = page_count; i >= 2; --i) {
    const uint64_t j = draw() % i;
    std::swap(out.order[i - 1], out.order[j]);
  }
  return out;
}

}  // namespace velk::app
