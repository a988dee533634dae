// The bottom control bar and the auto-hiding bars: gathering what the bar
// shows (`update_status_bar`), its nodes in the overlay (`update_bottom_bar`),
// the hover and click tests, timer 3, the fade and the bar root's placement.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/book/spread_layout.h"
#include "app/ui/viewer/core/bottom_bar_state.h"
#include "kit/core/text_measure.h"

namespace velk::app {

class ViewerCore;
struct ViewerOverlay;

inline constexpr uint32_t kBarsTimerMs = 2000;
inline constexpr uint8_t kBottomBarHover = 0, kBottomBarClick = 1, kBottomBarOff = 2;

// The bar DPI: min(floor(page width x 96 / 292), the UI's effective dpi), at least 1.
uint32_t bar_dpi(uint32_t page_width, uint32_t dpi, uint32_t ui_scale);

// The spreads the bar counts (one per page in the webtoon layout) and the current one.
struct BarSpreads {
  std::vector<Spread> spreads;
  uint64_t current = 0;
};
BarSpreads bar_spreads(const ViewerCore& viewer);

bool can_turn_page(const ViewerCore& viewer, bool forward);

// The bar's state now; none while the bars are hidden or nothing can measure.
std::optional<StatusBarState> gather_status_bar(ViewerCore& viewer);
void update_status_bar(ViewerCore& viewer);
// Builds the bar's nodes (or updates them in place) for `state`; widths in bar DIP.
void update_bottom_bar(ViewerOverlay& overlay, kit::TextMeasure& measure, const StatusBarState& state,
                       float bar_width, uint32_t bar_dpi, float bar_scale);

// (zone top, zone height) in client pixels.
std::pair<float, float> bar_zone_metrics(const ViewerCore& viewer);
// Every rule that lets the bars show holds.
bool bars_allowed(const ViewerCore& viewer);
// The point lies in the hover zone.
bool in_bars_hover_zone(const ViewerCore& viewer, int32_t x, int32_t y);

void viewer_show_bars_on_hover(ViewerCore& viewer, int32_t x, int32_t y);
// The left press's rule with `bottom_bar` "click": true when the press showed the bars.
bool viewer_show_bars_on_click(ViewerCore& viewer, int32_t x, int32_t y);
void viewer_on_bars_timer(ViewerCore& viewer);
// Shows the bars now, for timer 3's span.
void viewer_show_bars(ViewerCore& viewer);
void viewer_hide_bars(ViewerCore& viewer);
// The cursor is over the bar.
bool viewer_hover_ui(const ViewerCore& viewer);
// The bars are shown and a client point lies on the bottom bar.
bool pointer_over_shown_bar(const ViewerCore& viewer, int32_t x, int32_t y);
// The overlay's hovered node is the bar root or inside it.
bool bar_is_hovered(const ViewerOverlay& overlay);
void viewer_start_bars_fade(ViewerCore& viewer);
// One fade step; false when no fade runs.
bool viewer_animate_bars(ViewerCore& viewer);
void viewer_layout_bars(ViewerCore& viewer);

}  // namespace velk::app
