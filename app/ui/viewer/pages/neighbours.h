// The viewer's neighbour books: listing jobs asked for on every re-plan and
// answered with WM_APP+7, moves to the next or previous book (waiting for
// the answer when it is not known yet), and the neighbour's first pages for
// the cache plan. UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/book/neighbour_books.h"

namespace velk::app {

class ViewerCore;

// Asks for the answer around the current container in one direction (+1
// next, -1 previous), unless it is known or on its way.
void start_book_listing_job(ViewerCore& viewer, int direction);
// WM_APP+7.
void viewer_on_book_listing(ViewerCore& viewer);
// NextBook (+1, off), PrevBook (-1, off), a turn past the end (+1, off
// forward; -1, on back): installs the neighbour at page 0, or at its last
// page with `at_end`.
void viewer_open_neighbour_book(ViewerCore& viewer, int8_t direction, bool at_end);
// What is known of the book in a direction around the current container.
NeighbourLookup lookup_neighbour(const ViewerCore& viewer, int8_t direction);
// A neighbour's pages become the book: at page 0, or at the last page with
// `at_end`, where the webtoon strip is then held at its end.
void install_neighbour_pages(ViewerCore& viewer, std::vector<PageSource> pages, int8_t direction, bool at_end);
// Both slots forgotten, the running jobs' answers no longer received.
void reset_neighbour_listing(ViewerCore& viewer);
// Up to two pages of the neighbour to decode ahead.
std::vector<PageSource> next_book_preview(const ViewerCore& viewer);

}  // namespace velk::app
