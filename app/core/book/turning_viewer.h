// What pairing, shifting and page turning read and change of the viewer's
// state. The viewer owns all of it on the UI thread and implements this
// interface; tests fake it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/book/layout_codes.h"

namespace velk::app {

// Page file names whose pages are shown alone in the two-page view.
using SoloSet = std::set<std::string, std::less<>>;

// One entry of the shift history.
struct PairingShift {
  std::optional<std::string> page_name;  // the page whose mark changed; none when the shift only moved
  uint8_t action = 0;                    // kMarkSolo or kUnmarkSolo
  int64_t direction = 0;                 // +1 forward, -1 back
  uint64_t page_before = 0;              // first page of the spread shown when the shift was made
  uint64_t page_after = 0;               // the page shown after it
  friend bool operator==(const PairingShift&, const PairingShift&) = default;
};
inline constexpr uint8_t kUnmarkSolo = 0;
inline constexpr uint8_t kMarkSolo = 1;

// The shuffled page order of the open book: a permutation of 0..n-1.
struct ShuffleOrder {
  std::vector<uint64_t> order;
};


class TurningViewer {
 public:
  virtual ~TurningViewer() = default;

  virtual uint64_t page_count() const = 0;
  virtual uint64_t current_page() const = 0;
  virtual uint8_t page_layout() const = 0;
  virtual bool cover() const = 0;
  // Wide by its known size, or named in the solo set (page_shown_alone).
  virtual bool page_shown_alone(uint64_t page) const = 0;
  // The page's file name (page_file_name), none for a page without one.
  virtual std::optional<std::string> page_file_name(uint64_t page) const = 0;
  virtual SoloSet& solo_set() = 0;
  virtual std::vector<PairingShift>& shift_history() = 0;
  // The `random` setting: turn along a shuffled order.
  virtual bool random() const = 0;

  // The cached shuffle order when it still fits the book (same first page,
  // same page count), else null; storing keys it to the book's first page.
  virtual const ShuffleOrder* shuffle_order() const = 0;
  virtual void store_shuffle_order(ShuffleOrder order) = 0;

  // The books record of the current page's book, with the solo set, saved.
  virtual void save_book_record() = 0;
  // Records the turn direction, makes `page` current and runs the viewer's
  // page-change handling.
  virtual void show_page(uint64_t page, bool forward) = 0;
  // viewer_go_to_page: the page's spread becomes current.
  virtual void go_to_page(uint64_t page) = 0;
  // viewer_turn_past_end: wrap, notice, next or previous book, or stay.
  virtual void turn_past_end(bool forward) = 0;
};

}  // namespace velk::app
