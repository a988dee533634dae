// The info panel's place in the viewer: opening and closing it, following
// the current page, the one information worker and its answer (WM_APP+15),
// the "Reading info…" timer, the displayed width and the splitter at the
// panel's left edge with the width drag. The panel's node is
// info_panel_node.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ui/viewer/core/info_panel_node.h"
#include "app/ui/viewer/core/zoom_state.h"

namespace velk::app {

class ViewerCore;

inline constexpr uint64_t kInfoSlowLoadNs = 400'000'000;
inline constexpr uint32_t kInfoLoadingTimerMs = 400;

// The displayed width in pixels; 0 when closed.
uint32_t info_panel_width(const ViewerCore& viewer);
// The pointer is on the splitter band.
bool cursor_on_info_splitter(const ViewerCore& viewer);
bool info_splitter_hit(const ViewerCore& viewer, int32_t x, int32_t y);
// The pointer is over the panel (the wheel scrolls the panel there).
bool info_panel_hit(const ViewerCore& viewer, int32_t x, int32_t y);

// The page the panel describes: the strip position's in the webtoon layout,
// else the first of the current spread; none without pages.
std::optional<PageSource> info_current_page(const ViewerCore& viewer);

// ImageInfo: opens the panel for the current page, or closes it.
void viewer_toggle_info_panel(ViewerCore& viewer);
// Points an open panel at the current page (after a page change).
void viewer_update_info_panel(ViewerCore& viewer);
// Hands the worker the panel's page; the newest request replaces a waiting one.
void start_info_job(ViewerCore& viewer);
// The layout the node is given now: the removal layout (edge 2) when closed.
InfoPanelLayout info_panel_layout(const ViewerCore& viewer);
// The loading timer: lays the panel out once more, for "Reading info…".
void viewer_on_info_loading_timer(ViewerCore& viewer);

// The overlay events' side of the rows: the copied texts and the row form.
std::optional<std::string> info_copy_all(const ViewerCore& viewer);
std::optional<std::string> info_copy_row(const ViewerCore& viewer, uint64_t row);
void toggle_info_row_form(ViewerCore& viewer, uint64_t row);

// The splitter, called by the viewer's mouse handlers: a left press on the
// band starts the width drag (true when it did), a move applies it, the
// release ends it and saves `info_width` (true when a drag ran); a
// double-click restores 320 and saves.
bool begin_info_width_drag(ViewerCore& viewer, int32_t x, int32_t y);
void move_info_width_drag(ViewerCore& viewer, int32_t x);
bool end_info_width_drag(ViewerCore& viewer);
void reset_info_width(ViewerCore& viewer);

}  // namespace velk::app
