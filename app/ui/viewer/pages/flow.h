// The page flow: the one sequence every change of the current page ends
// with, what a turn past either end of the book does, the view modes and
// their records, a book's remembered view and closing the book. UI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "app/ui/viewer/core/model.h"
#include "app/ui/viewer/pages/neighbours.h"

namespace velk::app {

class ViewerCore;

// Reading directions of the two-page layout.
inline constexpr uint8_t kLayoutLeftToRight = 0;
inline constexpr uint8_t kLayoutRightToLeft = 1;
// `book_end` values.
inline constexpr uint8_t kBookEndNext = 0, kBookEndWrap = 1, kBookEndStop = 2, kBookEndAsk = 3;
// An "ask" turn is taken as the second one within this time.
inline constexpr uint64_t kTurnAskNs = 4'000'000'000;

// The pan a new page starts at: centred with `start` "center", else the
// reading start corner (clamped by the layout).
struct StartPan {
  float x = 0, y = 0;
};
StartPan start_pan(uint8_t start_setting, uint8_t layout);

// The fit after a page change from the old one, the locks and `last_fit`.
ViewFit fit_after_page_change(const ViewFit& old, const LastFit& last_fit, bool zoom_locked, bool position_locked,
                              StartPan pan);

// 0 two-page, 1 single, 2 webtoon.
constexpr uint8_t layout_kind(uint8_t layout) { return layout <= 1 ? 0 : layout == kLayoutWebtoon ? 2 : 1; }

// The sequence after every change of the current page: notice cleared,
// animations stopped, fit reset unless locked, the renderer's fit, the
// title, the cache plan, the fit-window flag and the view with its record.
void viewer_after_page_change(ViewerCore& viewer);

// A turn past the last (forward) or before the first spread, by `book_end`.
void viewer_turn_past_end(ViewerCore& viewer, bool forward);

// The pages now shown: the strip's visible ones in the webtoon view, else
// the current spread.
Spread viewer_visible_page_range(const ViewerCore& viewer);
// Moves to the page (the last one past the end): the strip scrolls it to the
// top; a paged view turns to its spread unless that is the one shown.
void viewer_go_to_page(ViewerCore& viewer, uint64_t page);

// Single, Double, Webtoon, Cover, OriginalView: the mode shown, saved to
// settings.json and to the book's record.
void viewer_set_view_mode(ViewerCore& viewer, bool cover, uint8_t layout);
// The open book's record (solo pages, cover, layout) remembered and
// books.tsv saved; nothing for a book held in memory.
void viewer_save_book_record(ViewerCore& viewer);
// RightToLeft.
void viewer_toggle_right_to_left(ViewerCore& viewer);
// The book's solo pages from its record; the shift history emptied.
void viewer_restore_book_view(ViewerCore& viewer);
// Empties the viewer of the open book.
void viewer_close_book(ViewerCore& viewer);

// Writes the settings record into settings.json.
void save_settings_file(ViewerCore& viewer);

// Stops the animation players of the pages shown.
void viewer_stop_animation_players(ViewerCore& viewer);

void viewer_random_page(ViewerCore& viewer);

}  // namespace velk::app
