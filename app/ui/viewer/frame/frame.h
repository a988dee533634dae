// The viewer window as a window, portable half: the page area's size, the
// dpi change after the window moved, dropped paths, the restart request and
// the undo of a move to the Recycle Bin. The redraw batching, resize and
// close are ViewerCore's own (viewer_frame.cpp). UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/book/turning.h"
#include "app/core/loading/recycle_restore.h"
#include "kit/win/logic/placement.h"

namespace velk::app {

class ViewerCore;

// WM_CLOSE, which the viewer posts to its own window to close it.
inline constexpr uint32_t kWmClose = 0x0010;

// After WM_DPICHANGED moved the window: the page gap, the notice and the
// overlay follow the new dpi, then a resize and a refresh.
void viewer_on_dpi_changed(ViewerCore& viewer, uint32_t dpi);

// The window messages the portable side answers alone: WM_MOVE (an open
// chooser kept on the page area, then the display state read again) and
// WM_DISPLAYCHANGE (the display state read again, its cached detection and
// profile forgotten first). False for any other message.
inline constexpr uint32_t kWmMove = 0x0003, kWmDisplayChange = 0x007E;
bool viewer_on_frame_message(ViewerCore& viewer, uint32_t message);
// WM_MOVING: with `snap_edges` on, the proposed window rectangle snapped to
// the edges of its nearest monitor's work area (its size kept); false, the
// rectangle untouched, with the setting off.
bool viewer_on_moving(ViewerCore& viewer, kit::ScreenRect& proposed);

// The viewer's part of the exit, after the message loop and before its
// window goes: the drop target revoked, the record timer stopped and a
// reading record waiting for it saved, the DelegateExecute class object
// revoked, then the lost-device check.
void viewer_teardown(ViewerCore& viewer);

// Stores the restart request (the current page's file, or its outermost
// archive) and closes the viewer.
void request_restart(ViewerCore& viewer);
// The path the restart reopens: none without a page or for a memory page.
std::optional<std::string> restart_path(const ViewerCore& viewer);

// The undo of a move to the Recycle Bin: the file moved back in one call,
// or the text to show.
struct RecycleUndo {
  bool restored = false;
  std::optional<std::string> error;
};
RecycleUndo recycle_entry_for(std::string_view path, const RecycleBinSystem& system);

}  // namespace velk::app
