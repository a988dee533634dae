// Scrolling: the scroll view (a viewport that scrolls its content smoothly
// by wheel, keys and page clicks, and two overlay bars shown only when the
// content overflows), the bars themselves (thickening on hover, dragging,
// page repeat on the track) and the bar host that gives an existing node the
// same bars with auto-hide and fade. The tree owns and clamps every offset
// and writes the bars' values after each layout; these widgets only ask for
// offsets. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "kit/core/scroll_bar.h"
#include "kit/core/ui_window.h"

namespace velk::kit {

// Posted by a bar when it becomes, or stops being, hovered, dragged or repeating.
struct ScrollBarActive {
  uint8_t axis = 0;
  bool active = false;
};
// Posted by a bar: a thumb drag (not animated) or a page step (animated).
struct ScrollBarScrollTo {
  float offset = 0;
  uint8_t axis = 0;
  bool animated = false;
};
// What a bar host makes of a `ScrollBarScrollTo` passing it, for its owner.
struct ScrollHostScrollTo {
  float offset = 0;
  uint8_t axis = 0;
};

// The viewport: content goes directly under its node.
class ScrollViewport final : public WidgetOf<ScrollViewport> {
 public:
  enum class DeltaMode : uint8_t { None, Animated, Immediate };
  float target_x = 0;
  float target_y = 0;
  std::optional<MonoInstant> clock;  // the last animation step; none: idle
  std::optional<std::pair<uint8_t, float>> pending_jump;  // axis, value
  float pending_dx = 0;
  float pending_dy = 0;
  DeltaMode pending_mode = DeltaMode::None;

  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool tick(MonoInstant now, NodeContext& context) override;
};

// The thumb along a bar's track, in DIP from the track's start.
struct ScrollBarGeometry {
  float track_start = 0;  // along the axis, in the bar rectangle's coordinates
  float track = 0;
  float thumb = 0;
  float position = 0;
};

// An overlay bar. It is the tree's `ScrollBar`, so the layout step writes
// the scrolled node's values into `state`.
class ScrollBarWidget final : public ScrollBar {
 public:
  bool dragging = false;
  float grab = 0;
  std::optional<MonoInstant> hover_clock;
  float page_direction = 1;
  float last_position = 0;
  std::optional<MonoInstant> next_repeat;  // none: not repeating
  float opacity = 1;
  float progress = 0;  // hover, 0 to 1
  uint8_t axis = 0;    // 0 horizontal, 1 vertical
  bool contrast = false;
  bool hovered = false;
  bool fixed = false;  // never animates its hover progress
  bool last_active = false;

  ScrollBarGeometry geometry(Rect rect) const;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool tick(MonoInstant now, NodeContext& context) override;

 private:
  void page_step(const ScrollBarGeometry& g, NodeContext& context);
  void report(NodeContext& context);
};

class ScrollView final : public WidgetOf<ScrollView> {
 public:
  bool mounted = false;
  NodeId viewport;
  NodeId horizontal_bar;
  NodeId vertical_bar;

  void mount(UiTree& tree, NodeId self) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool message(Payload& payload, NodeContext& context) override;
};

class ScrollBarHost final : public WidgetOf<ScrollBarHost> {
 public:
  std::optional<MonoInstant> hide_deadline;
  std::optional<MonoInstant> fade_clock;
  bool mounted = false;
  NodeId horizontal_bar;
  NodeId vertical_bar;
  float opacity = 1;
  bool horizontal_active = false;
  bool vertical_active = false;
  bool contrast = false;
  bool always_expanded = false;
  bool shown = false;  // what the fade heads for
  bool auto_hide = false;

  void mount(UiTree& tree, NodeId self) override;
  bool message(Payload& payload, NodeContext& context) override;
  bool tick(MonoInstant now, NodeContext& context) override;

 private:
  void show_and_postpone(NodeContext& context);
};

// Makes the node a stack and adds a horizontal bar along its bottom and a
// vertical one along its right edge, both hidden; answers their ids.
std::pair<NodeId, NodeId> add_scroll_bars(UiTree& tree, NodeId node, ScrollBarWidget horizontal,
                                          ScrollBarWidget vertical);
// Adds a scroll view at a rectangle; its content goes under the viewport.
NodeId add_scroll_view(UiTree& tree, NodeId parent, Rect rect);
// Adds a scroll view with a style; answers the scroll view's node.
NodeId add_styled_scroll_view(UiTree& tree, NodeId parent, const NodeStyle& style);
// The viewport of a scroll view node (where its content goes).
NodeId scroll_view_viewport(const UiTree& tree, NodeId scroll_view);

}  // namespace velk::kit
