// Layout: turns the styles of a window's tree into rectangles. Containers
// place their flow children as a column, a row (wrapping or collapsing) or a
// stack, measuring content through the widgets' measure slot with a cache of
// four widths per node; every rectangle is snapped to device pixels in its
// parent's coordinates; containers whose size did not change since their
// last placement are skipped with their subtree. UI thread only.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "kit/core/text_measure.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_window.h"

namespace velk::kit {

// One share of `distribute_flex`.
struct FlexItem {
  float weight = 0;
  float min = 0;
  float max = kUnbounded;
};

// A child that its container places, with a copy of its style.
struct FlowChild {
  NodeId id;
  NodeStyle style;
};

// One line of a wrapping row: indices into its children, their widths and
// the line's height.
struct WrapLine {
  std::vector<size_t> items;
  std::vector<float> widths;
  float height = 0;
};

// The window's layout step: after a change of UI scale every container is
// placed again (measures stay cached); then the pass runs when needed, the
// scroll bars follow what they scroll, and a bar shown or hidden gives one
// more pass.
void layout_ui_window(UiWindow& window, TextMeasure& measure);
// For trees sized to one node's content: while a layout is pending the root
// takes that node's preferred size; then the layout step. Answers the node's
// size afterwards.
Size layout_fit_root(UiWindow& window, NodeId node, TextMeasure& measure);

// One pass over the tree; nothing unless it needs layout. `measure` is handed
// to every widget measure unchanged (the window's cached measurer).
void layout_tree(UiTree& tree, TextMeasure& measure);

// A node's preferred size under its own style (width and height Fit without one).
Size measure_node(UiTree& tree, NodeId id, TextMeasure& measure);
// A node's size under a style, at a width or without one; cached per width.
Size measure_styled(UiTree& tree, NodeId id, const NodeStyle& style, bool has_width, float width,
                    TextMeasure& measure);

// Children in order, without layer roots, hidden children and children
// without a style.
std::vector<FlowChild> flow_children(const UiTree& tree, NodeId id);
// The width of each child of a row; Fill children share what is left when
// `constrained` (and the row does not scroll).
std::vector<float> row_widths(UiTree& tree, std::span<const FlowChild> children, bool constrained, float available,
                              float gap, bool scroll, TextMeasure& measure);
// Greedy lines of a wrapping row; a child wider than the row gets a line of its own.
std::vector<WrapLine> wrap_lines(UiTree& tree, std::span<const FlowChild> children, float available, float gap,
                                 bool scroll, TextMeasure& measure);
// Shares `space` by weight; items clamped at a bound are frozen there and the
// rest is shared again. Answers one size per item.
std::vector<float> distribute_flex(std::span<const FlexItem> items, float space);

// Stores a scrolling container's content size and clamps its offset to it.
void set_scroll_content_size(UiTree& tree, NodeId id, Size size);

// The insets at the start and the end of a scroll bar's track that keep it
// clear of the window's top clearance and bottom corner.
std::pair<float, float> scroll_bar_insets(const UiWindow& window, NodeId bar, bool vertical);

// Recomputes every node's visual bounds: what it and its subtree may draw,
// in its parent's coordinates, 8 DIP around each rectangle.
void update_visual_bounds(UiTree& tree);

}  // namespace velk::kit
