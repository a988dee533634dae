// The viewer's overlay: one widget tree over the page area holding the dock
// with the console's panel, the page scroll bars, the notices, the
// page-problem plate, the file-name label and the start screen, with slots
// that the bottom bar, the info panel, the undo card and the overlay modes
// fill. The pass works on a snapshot of the viewer (`OverlayInputs`), so it
// is tested without a viewer. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/book/spread_layout.h"
#include "app/ui/viewer/core/frame_state.h"
#include "app/ui/viewer/overlay/help_overlay.h"
#include "app/ui/window_closures.h"
#include "kit/core/text_measure.h"
#include "kit/core/ui_window.h"
#include "kit/ui/dock/area.h"

namespace velk::app {

class ViewerCore;
struct ViewerModel;

// ---- scroll metrics ----

// What the page area's content needs of the two bars, in window pixels
// (the webtoon strip's vertical axis in fractions of the strip).
struct ScrollMetrics {
  bool h_needed = false;
  float h_offset = 0, h_range = 0, h_viewport = 0;
  bool v_needed = false;
  float v_offset = 0, v_range = 0, v_viewport = 0;
};
// Equal on every needed axis; an axis not needed compares only its flag.
bool same_scroll_metrics(const ScrollMetrics& a, const ScrollMetrics& b);

// The webtoon strip's length (D + h) and position (p) in pixels.
struct StripExtent {
  float total = 0;
  float position = 0;
};

// The bars' metrics from the rectangles shown (relative to the page area)
// in an area w x h; the strip, when given, drives the vertical axis.
// Every node's cached measure and placement dropped: the next layout places
// all and the tree is painted again.
void clear_overlay_measures(kit::UiTree& tree);

ScrollMetrics page_scroll_metrics(std::span<const PageRect> rects, float w, float h,
                                  std::optional<StripExtent> strip);

// ---- the pass's view of the viewer ----

inline constexpr uint8_t kScrollbarsAlways = 0, kScrollbarsAuto = 1, kScrollbarsOff = 2;

// A visible strip page with its problem lines (none: no problem), in the
// strip's order; its rectangle in window pixels relative to the page area.
struct StripProblem {
  PageRect rect;
  std::optional<std::vector<std::string>> lines;
};

struct OverlayInputs {
  uint32_t client_width = 0, client_height = 0;  // window pixels
  uint32_t dpi = 96;                             // as the window reports it
  uint32_t ui_scale = 100;
  bool full_screen = false;
  bool hover_title_bar = false;
  uint8_t scrollbars = kScrollbarsAlways;
  bool book_open = false;
  bool webtoon = false;
  bool fonts_ready = false;
  bool light_theme = false;
  bool measurer = true;  // the graphics factories (and so the text measure) exist
  std::optional<std::vector<std::string>> problem_lines;
  bool problems_in_view = false;
  std::optional<std::vector<std::string>> notice;
  std::optional<std::string> file_name;
  const StartScreenModel* start_screen = nullptr;
  float start_fade = 1;
  uint32_t bottom_bar_px = 0;
  float bars_progress = 0;
  uint32_t page_width = 0, page_height = 0;  // the page area, window pixels
  uint32_t info_width_px = 0;
  std::vector<PageRect> shown_rects;  // relative to the page area
  std::optional<StripExtent> strip;
  std::vector<StripProblem> strip_problems;
  kit::DockLayout saved_dock;   // read when the overlay is first built
  std::array<std::string, 3> dock_texts;  // float, close, drop here
  std::string console_title;
  kit::MonoInstant now;
};

// ---- the overlay record ----

struct OverlayPlate {
  kit::NodeId node;
  std::vector<std::string> lines;
};
struct OverlayLabel {
  kit::NodeId node;
  std::string text;
};
struct OverlayStartPanel {
  kit::NodeId node;
  std::vector<StartScreenButton> items;
  bool light_theme = false;
  bool light_roles = false;
};

// The bottom bar's nodes and what they were built with.
struct BottomBarNodes {
  std::vector<std::pair<uint8_t, kit::NodeId>> items;  // (item code, button node)
  uint32_t dpi = 0;
  float zoom_width = 0;
  std::array<float, 3> layout_widths{};
  bool light = false;
  kit::NodeId root, panel, slider, first_label, second_label, popup;
};

// What the page scroll node's bars were last given.
struct PageScrollState {
  ScrollMetrics metrics;
  std::optional<uint8_t> setting;  // none until the first pass
  bool h_shown = false, v_shown = false;
};

struct ViewerOverlay {
  std::optional<kit::UiWindow> window;
  uint32_t built_at_dpi = 0;
  kit::NodeId root, dock_host, dock_area, central_area, dock_drop_hint;
  kit::NodeId console_host, console_content;
  kit::NodeId page_scroll, notice_column, problem_column, file_name_corner;
  kit::DockArea dock;
  bool dock_read = false;  // the saved layout was read into `dock` before the first build
  std::optional<std::pair<float, float>> synced_dock_size;
  std::vector<OverlayPlate> notice_plates;
  std::optional<OverlayPlate> problem_plate;
  std::optional<OverlayLabel> file_name_label;
  std::optional<OverlayStartPanel> start_panel;
  // Filled by their owners; empty after every build.
  std::optional<OverlayLabel> undo_bar;
  std::optional<BottomBarNodes> bottom_bar;
  std::optional<kit::NodeId> info_panel, info_scroll;  // the panel and its scroll view
  std::optional<kit::NodeId> transient;  // the overlay modes' node, under `root`
  std::optional<HelpPanel> help_panel;   // the help panel inside it, in mode 0
  PageScrollState scroll;
  // Where the widgets' messages go; the viewer performs them after dispatch.
  OverlayEvents events = std::make_shared<std::vector<OverlayEvent>>();
  // Counted for tests: builds and plate makings.
  uint32_t builds = 0;
};

// The viewer's overlay when it exists with its window; none otherwise.
ViewerOverlay* built_overlay(ViewerModel& model);

// What a pass did that the caller acts on.
struct OverlayPass {
  bool ran = false;          // the overlay exists and was laid out
  bool repaint = false;      // the overlay asks for a repaint
  int32_t bottom_inset = 0;  // pixels between the page area's bottom and the window's
};

// The overlay's scale numbers: e, s = e / 96 and the title band in pixels.
uint32_t overlay_effective_dpi(uint32_t dpi, uint32_t ui_scale);
int32_t overlay_title_band(uint32_t dpi, bool full_screen, bool hover_title_bar);

// The layout pass: builds the overlay when needed (first time, or a new e)
// and fits it to the inputs.
OverlayPass layout_overlay_tree(ViewerOverlay& overlay, const OverlayInputs& in, kit::TextMeasure& measure);

// Restyles the notice column: bottom padding in DIP, gap 8, children
// centred and packed at the bottom.
void place_notice_column(ViewerOverlay& overlay, float bottom_padding);
// The notice column's bottom padding in window pixels for the bars.
float notice_bottom_padding_px(float s, uint32_t bottom_bar_px, float bars_progress);

// The console's panel in the dock: minimum 140, preferred 280, may float,
// the bottom side only.
kit::DockPanel console_dock_panel_spec(std::string title);

// The start-screen panel in a throw-away window at scale 1: the window,
// with its panel node, laid out.
struct StartScreenPanelWindow {
  kit::UiWindow window;
  kit::NodeId panel;
  kit::Size size;
};
StartScreenPanelWindow build_start_screen_panel(std::span<const StartScreenButton> items, size_t count,
                                                kit::TextMeasure& measure);

}  // namespace velk::app
