// The books before and after the open one, known ahead: one slot per
// direction with the answer of a listing worker, the move that waits for it,
// where the worker lists, and the neighbour's pages the cache plan decodes
// ahead. The slots belong to the UI thread; a worker owns copies of its
// paths and the sending end of its channel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/ui_notifier.h"
#include "app/core/book/book_listing.h"
#include "app/core/book/page_source.h"

namespace velk::app {

// What is known of the book in one direction.
struct NeighbourSlot {
  std::optional<std::string> for_path;      // the container the answer below is for
  std::optional<NeighbourBook> neighbour;   // none: no book in this direction
  std::optional<std::string> listed_in;     // the folder the neighbour was found in
  std::optional<std::string> requested;     // the container of the running job
  std::optional<bool> pending_move;         // the at-end flag of a move that waits
};

// [0] the previous book, [1] the next.
struct NeighbourListing {
  std::array<NeighbourSlot, 2> slots;
};

constexpr size_t neighbour_slot_index(int direction) { return direction > 0 ? 1 : 0; }

// A listing worker's answer.
struct BookListingMessage {
  std::string container;
  int8_t direction = 1;
  std::optional<NeighbourBook> neighbour;
  std::string listed_in;  // the folder whose listing gave the answer
};

// A running listing job: its channel, whether its body has returned, and
// what it was asked.
struct ListingJob {
  std::shared_ptr<Channel<BookListingMessage>> results;
  std::shared_ptr<std::atomic<bool>> done;
  std::string container;
  int8_t direction = 1;
};

// True when an answer for `container` in the direction is neither known nor
// on its way; the slot is then marked requested.
bool request_listing(NeighbourSlot& slot, std::string_view container);

// The neighbour in a direction of the books around `container`: the listing
// of `book_folder` first; when the container is the book folder itself and
// that listing has no book in the direction, the listing of its parent
// folder. Nothing wraps round.
BookListingMessage find_neighbour_book(std::string_view book_folder, std::string_view container, int8_t direction);

// The worker's body: finds the neighbour, sends it and posts.
void book_listing_thread_main(const std::string& book_folder, const std::string& container, int8_t direction,
                              const UiNotifier<BookListingMessage>& notifier);

// A message matched to its slot: stored when the slot asked for its
// container; gives the pending move it releases. Messages for another
// container are dropped (false in `taken`).
struct ListingTake {
  bool taken = false;
  std::optional<bool> pending_move;
};
ListingTake take_listing_message(NeighbourListing& listing, BookListingMessage message);

// The slot of a job whose channel closed without an answer asks again at the
// next re-plan.
void forget_listing_request(NeighbourListing& listing, std::string_view container, int8_t direction);

// What a move to the neighbour does with the slot's answer.
enum class NeighbourMoveKind : uint8_t { Wait, Nothing, Password, Install };
NeighbourMoveKind neighbour_move_kind(const NeighbourSlot& slot, std::string_view container);

// A known answer for the container: the neighbour's path, or none.
struct NeighbourLookup {
  enum class State : uint8_t { Unknown, None, Known };
  State state = State::Unknown;
  std::string path;  // Known
};
NeighbourLookup lookup_neighbour(const NeighbourListing& listing, std::string_view container, int direction);

// Up to two pages of the neighbour to decode ahead: reading forward in the
// last four spreads, the next book's pages 0 and 1; reading back in the
// first four, the previous book's last page and the one before it.
std::vector<PageSource> neighbour_preview_pages(const NeighbourListing& listing, std::string_view container,
                                                uint64_t spread_index, uint64_t spread_count, bool forward);

}  // namespace velk::app
