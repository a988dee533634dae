// What the mouse and wheel handlers and the animation tick call of the
// viewer's other half (pan limits, zoom, bars, panels, page-target choice,
// mouse commands). The pan limits and the info panel's hit bands are built
// here; the rest stand in until their own code lands and name themselves
// in pending_viewer_ops(). UI thread only.
#pragma once

#include <cstdint>

namespace velk::app {

class ViewerCore;

// Whether dragging can move the picture: the strip always scrolls; a paged
// spread when it is larger than the page area.
bool viewer_content_overflows(const ViewerCore& viewer);
// The pan kept within half the overhang of the picture on each axis.
float clamp_horizontal_pan(const ViewerCore& viewer, float pan);
float clamp_vertical_pan(const ViewerCore& viewer, float pan);
void viewer_clamp_pan(ViewerCore& viewer);

// The info panel's splitter band (4 pixels at 96 dpi) and the panel itself.
bool info_splitter_hit(const ViewerCore& viewer, int32_t x, int32_t y);
bool cursor_over_info_panel(const ViewerCore& viewer, int32_t x, int32_t y);

// The keyboard's animated strip scroll: a glide that a running one extends.
void webtoon_scroll_by(ViewerCore& viewer, float amount);

// Stand-ins.
void viewer_show_bars_on_hover(ViewerCore& viewer, int32_t x, int32_t y);
bool viewer_overlay_holds_capture(const ViewerCore& viewer);
bool viewer_help_panel_hit(const ViewerCore& viewer, int32_t x, int32_t y);
void viewer_pick_target_at(ViewerCore& viewer, int32_t x, int32_t y, bool confirm);
bool viewer_undo_bar_shown(const ViewerCore& viewer);
void run_mouse_button_command(ViewerCore& viewer, uint8_t button);
void viewer_zoom_step(ViewerCore& viewer, bool zoom_in, int32_t x, int32_t y);
void viewer_wheel_scroll(ViewerCore& viewer, bool down);
// One step of the bars' slide; false when they do not move.
bool viewer_animate_bars(ViewerCore& viewer);
void viewer_step_zone_hint(ViewerCore& viewer);

}  // namespace velk::app
