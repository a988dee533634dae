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
#include "kit/ui/dock/dock.h"
#include "kit/win/logic/placement.h"

namespace velk::app {

class ViewerCore;

struct PageAreaInputs {
  uint32_t client_width = 0, client_height = 0;
  uint32_t dpi = 96;  // as reported
  uint32_t ui_scale = 100;
  uint32_t info_width_px = 0;  // 0 when the info panel is closed
  bool full_screen = false;
  bool hover_title_bar = false;
  const kit::DockNode* dock = nullptr;  // none without an overlay UI tree
};
// The page area in pixels: the client area less the info panel and the
// title band, and, with a dock, its central area.
PageSize page_area_size(const PageAreaInputs& in);
// Where the page area lies in the client area, in pixels: below the title
// band and past a dock's panels on the left or at the top.
struct PageAreaRect {
  int32_t x = 0, y = 0;
  PageSize size;
  bool operator==(const PageAreaRect&) const = default;
};
PageAreaRect page_area_rect(const PageAreaInputs& in);
// The viewer's page area as its host and settings give it.
PageAreaRect viewer_page_area(const ViewerCore& viewer);

// q / 96 as pixels per DIP, q = max(dpi, 96) x ui_scale / 100 in integers.
double ui_pixels_per_dip(uint32_t dpi, uint32_t ui_scale);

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

// Opens dropped or pasted paths: nothing while a choice is pending or the
// page chooser is open; several images as one book, else the first path.
void viewer_open_dropped(ViewerCore& viewer, std::vector<std::string> paths);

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
