// A viewer for pairing and turning: pages named p0.jpg, p1.jpg ..., wide
// pages by index, a recorded turn past either end. Used by the tests and the
// turning fuzz target.
#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/book/turning.h"

namespace velk::app::testing {

// All state sits in public fields, so a test sets up a book by plain assignment and afterwards
// reads the counters and the recorded turns.
class FakeViewer : public TurningViewer {
 public:
  explicit FakeViewer(uint64_t pages) : count(pages) {}

  uint64_t page_count() const override { return count; }
  uint64_t current_page() const override { return current; }
  uint8_t page_layout() const override { return layout; }
  bool cover() const override { return cover_on; }
  // A wide page is alone by its index, before any name is asked for. The solo set holds names, so
  // a page in unnamed can be alone only through wide.
  bool page_shown_alone(uint64_t page) const override {
    if (wide.contains(page)) return true;
    const auto name = page_file_name(page);
    return !solo.empty() && name && solo.contains(*name);
  }
  std::optional<std::string> page_file_name(uint64_t page) const override {
    if (unnamed.contains(page)) return std::nullopt;
    return "p" + std::to_string(page) + ".jpg";
  }
  SoloSet& solo_set() override { return solo; }
  std::vector<PairingShift>& shift_history() override { return history; }
  bool random() const override { return random_on; }
  // An order counts only while its length matches the page count. After a test changes count, the
  // old order reads as none, though it stays stored.
  const ShuffleOrder* shuffle_order() const override {
    return shuffle && shuffle->order.size() == count ? &*shuffle : nullptr;
  }
  void store_shuffle_order(ShuffleOrder order) override {
    shuffle = std::move(order);
    ++builds;
  }
  void save_book_record() override { ++saves; }
  void show_page(uint64_t page, bool fwd) override {
    current = std::min(page, count - 1);
    forward = fwd;
  }
  // The direction is judged from the clamped page before current moves to the first page of its
  // spread. With 10 pages and current 4, a request for 50 becomes 9 and sets forward; asking for
  // the current page also counts as forward.
  void go_to_page(uint64_t page) override {
    page = std::min(page, count - 1);
    forward = page >= current;
    current = viewer_spreads_first(page);
  }
  void turn_past_end(bool fwd) override { past_end.push_back(fwd); }

  // The spread list is built around current, so a copy is moved to the asked page and this viewer
  // stays unchanged.
  uint64_t viewer_spreads_first(uint64_t page) const {
    FakeViewer copy = *this;
    copy.current = page;
    const SpreadList list = viewer_spreads(copy);
    return list.spreads[list.current].first;
  }
  std::vector<Spread> spreads() const { return viewer_spreads(*this).spreads; }
  Spread shown() const {
    const SpreadList list = viewer_spreads(*this);
    return list.spreads[list.current];
  }

  uint64_t count;
  uint64_t current = 0;
  uint8_t layout = 0;
  bool cover_on = false;
  bool random_on = false;
  std::set<uint64_t> wide;
  std::set<uint64_t> unnamed;
  SoloSet solo;
  std::vector<PairingShift> history;
  std::optional<ShuffleOrder> shuffle;
  int builds = 0;
  int saves = 0;
  bool forward = false;
  std::vector<bool> past_end;
};


}  // namespace velk::app::testing
