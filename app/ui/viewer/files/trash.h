// Moving the pages' files to the Recycle Bin or deleting them for good:
// from the command to the confirmation, the answer (WM_APP+22), the move
// through the host's shell seam, the whole-archive road (leave the book,
// drop every handle, retry on timer 5 for 3 seconds), and the undo record
// with its lifetime on timer 4. The popup menu's news (WM_APP+20) routes
// page-file commands to the page under the menu. UI thread only; the
// WM_APP+22, WM_APP+20 and timer handlers are declared in viewer_ops.h.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/loading/page_removal.h"
#include "app/core/loading/trash_records.h"

namespace velk::app {

class ViewerCore;

inline constexpr uint64_t kTrashUndoMs = 6000;
inline constexpr uint64_t kTrashUndoAfterHoverMs = 2000;
inline constexpr uint64_t kPendingDeleteRetryMs = 100;
inline constexpr uint64_t kPendingDeleteWindowNs = 3'000'000'000;

// `Trash` on chosen pages; a page picked in the chooser counts as confirmed.
void trash_pages_command(ViewerCore& viewer, std::vector<uint64_t> pages, bool chosen_in_chooser);
// `Delete` on one page: always confirmed.
void delete_page_command(ViewerCore& viewer, uint64_t page);
// Asks about one plain file (an archive entry or a memory page does nothing).
void confirm_delete_page(ViewerCore& viewer, uint64_t page, bool permanent, bool no_recycle_bin);
// Asks about the whole archive of the current page.
void confirm_delete_current(ViewerCore& viewer, bool permanent, bool no_recycle_bin);
// The confirmation's answer; dont_ask only counts for a single-file move.
void viewer_delete_answer(ViewerCore& viewer, bool confirmed, bool dont_ask);
// Moves the files one by one; the moved pages leave the book.
void viewer_trash_pages(ViewerCore& viewer, std::vector<PageFilePath> pages);

// The current page: in the strip the page at the position, else the first
// of the current spread; none without one.
std::optional<uint64_t> trash_current_page(const ViewerCore& viewer);
// The page sources on screen: the strip's one page, else the spread's.
std::vector<PageSource> viewer_current_page_entries(const ViewerCore& viewer);

// The undo record: installs (replacing an older one, timer 4 at 6 s),
// takes (timer 4 killed, the card removed), hover, undo.
void viewer_replace_pending_overlay_action(ViewerCore& viewer, TrashUndo undo);
std::optional<TrashUndo> viewer_take_undo_record(ViewerCore& viewer);
void viewer_undo_bar_hover(ViewerCore& viewer, bool hovered);
// False when there was nothing to undo (the key goes on).
bool viewer_undo_trash(ViewerCore& viewer);

}  // namespace velk::app
