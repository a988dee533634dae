/*
 * Tracks the neighbouring books through a request and answer cycle. request_listing marks a slot,
 * a worker runs book_listing_thread_main, and take_listing_message stores the answer if the slot
 * still waits for that container. The remaining functions read the slot, and they use its answer
 * only when for_path matches the container they are asked about.
 */
#include "app/core/book/neighbour_books.h"

#include <algorithm>
#include <utility>

#include "app/core/base/paths.h"

namespace velk::app {

namespace {

bool is_path(const std::optional<std::string>& slot_path, std::string_view path) {
  return slot_path && same_path(*slot_path, path);
}

}  // namespace

bool request_listing(NeighbourSlot& slot, std::string_view container) {
  if (is_path(slot.for_path, container) || is_path(slot.requested, container)) return false;
  // This replaces a request for another container, whose late answer then no longer matches in
  // take_listing_message.
  slot.requested = std::string(container);
  return true;
}

BookListingMessage find_neighbour_book(std::string_view book_folder, std::string_view container, int8_t direction) {
  // listed_in starts as the book folder and changes only if the parent's listing finds a book.
  BookListingMessage message{std::string(container), direction, std::nullopt, std::string(book_folder)};
  message.neighbour = list_sibling_books(book_folder, container, direction);
  if (message.neighbour || !same_path(book_folder, container)) return message;
  // A book opened directly is the first entry of its own listing: its
  // siblings lie in the folder that holds it.
  const std::string_view parent = path_parent(container);
  // Without a distinct parent there is nothing further to list, and the empty answer stands.
  if (parent.empty() || same_path(parent, container)) return message;
  message.neighbour = list_sibling_books(parent, container, direction);
  if (message.neighbour) message.listed_in = std::string(parent);
  return message;
}

void book_listing_thread_main(const std::string& book_folder, const std::string& container, int8_t direction,
                              const UiNotifier<BookListingMessage>& notifier) {
  (void)notifier.notify(find_neighbour_book(book_folder, container, direction));
}

ListingTake take_listing_message(NeighbourListing& listing, BookListingMessage message) {
  NeighbourSlot& slot = listing.slots[neighbour_slot_index(message.direction)];
  // A dropped message leaves the slot as it was, so a pending move goes on waiting.
  if (!is_path(slot.requested, message.container)) return {};
  slot.requested.reset();
  slot.for_path = std::move(message.container);
  slot.neighbour = std::move(message.neighbour);
  slot.listed_in = std::move(message.listed_in);
  // The exchange empties pending_move, so a waiting move is released once.
  return {true, std::exchange(slot.pending_move, std::nullopt)};
}

void forget_listing_request(NeighbourListing& listing, std::string_view container, int8_t direction) {
  NeighbourSlot& slot = listing.slots[neighbour_slot_index(direction)];
  // A slot that has since asked for another container keeps its request.
  if (is_path(slot.requested, container)) slot.requested.reset();
}

NeighbourMoveKind neighbour_move_kind(const NeighbourSlot& slot, std::string_view container) {
  // An answer held for another container counts as no answer yet, hence Wait and not Nothing.
  if (!is_path(slot.for_path, container)) return NeighbourMoveKind::Wait;
  if (!slot.neighbour) return NeighbourMoveKind::Nothing;
  // The password test comes first, so the page list of a locked book is not read here.
  if (slot.neighbour->needs_password()) return NeighbourMoveKind::Password;
  if (slot.neighbour->pages->empty()) return NeighbourMoveKind::Nothing;
  return NeighbourMoveKind::Install;
}

NeighbourLookup lookup_neighbour(const NeighbourListing& listing, std::string_view container, int direction) {
  const NeighbourSlot& slot = listing.slots[neighbour_slot_index(direction)];
  // The default state is Unknown, distinct from None, which means the listing found no book.
  if (!is_path(slot.for_path, container)) return {};
  if (!slot.neighbour) return {NeighbourLookup::State::None, {}};
  return {NeighbourLookup::State::Known, slot.neighbour->path};
}

std::vector<PageSource> neighbour_preview_pages(const NeighbourListing& listing, std::string_view container,
                                                uint64_t spread_index, uint64_t spread_count, bool forward) {
  if (spread_count == 0) return {};
  // Zero spreads were turned away above because the unsigned subtraction would wrap. With 10
  // spreads this holds from index 6 to 9.
  const bool near_end = spread_index + 3 >= spread_count - 1;
  const bool near_start = spread_index < 4;
  if (forward ? !near_end : !near_start) return {};
  const NeighbourSlot& slot = listing.slots[neighbour_slot_index(forward ? 1 : -1)];
  if (!is_path(slot.for_path, container) || !slot.neighbour || !slot.neighbour->pages) return {};
  const std::vector<PageSource>& pages = *slot.neighbour->pages;
  const size_t n = std::min<size_t>(pages.size(), 2);
  std::vector<PageSource> out;
  // Backward, a five-page neighbour gives pages 4 and 3. A one-page book gives one page.
  for (size_t i = 0; i < n; ++i) out.push_back(forward ? pages[i] : pages[pages.size() - 1 - i]);
  return out;
}

}  // namespace velk::app
