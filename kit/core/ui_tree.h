// The retained widget tree of one window: an arena of node slots addressed
// by generational ids, its structural operations, focus, capture and hover
// upkeep, event delivery and hit testing. The tree belongs to the UI thread
// of its window; nothing here locks.
//
// A `NodeId` of a removed node passed where a live node is wanted stops the
// program with "a removed node"; code acting on ids from queues checks
// `node_live` first.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kit/core/ui_types.h"
#include "kit/core/widget.h"

namespace velk::kit {

enum class Align : uint8_t { Start = 0, Center = 1, End = 2, Stretch = 3 };
enum class Direction : uint8_t { Column = 0, Row = 1, Stack = 2 };

// How a node places its children.
struct ContainerLayout {
  std::array<float, 4> padding{};  // left, top, right, bottom
  float gap = 0;
  float line_gap = 0;
  Align align_items = Align::Start;
  Align justify = Align::Start;
  Direction direction = Direction::Column;
  bool scroll = false;
  bool wrap = false;
  friend bool operator==(const ContainerLayout&, const ContainerLayout&) = default;
};

enum class SizeKind : uint32_t { Fixed = 0, Fit = 1, Fill = 2 };

struct SizeSpec {
  SizeKind kind = SizeKind::Fit;
  float value = 0;  // DIP for Fixed, a weight for Fill
  friend bool operator==(const SizeSpec&, const SizeSpec&) = default;
};

inline constexpr uint8_t kAlignUnset = 255;
inline constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// How a node sizes itself as a child of a container.
struct NodeStyle {
  SizeSpec width;
  SizeSpec height;
  Size min_size{0, 0};
  Size max_size{kUnbounded, kUnbounded};
  std::array<float, 4> margin{};  // left, top, right, bottom
  bool collapsible = false;
  uint8_t collapse_rank = 0;
  uint8_t align_self = kAlignUnset;  // an `Align`, or the container's `align_items`
  friend bool operator==(const NodeStyle&, const NodeStyle&) = default;
};

struct ScrollBarLink {
  NodeId bar;
  NodeId target;
  uint8_t axis = 0;  // 0 horizontal, 1 vertical
};

struct LayerEntry {
  std::optional<NodeId> owner;  // a press on it closes the layers; removing it hides the layer
  std::optional<NodeId> focus_at_open;
  NodeId layer;
};

// A node's cached measurements, with a guard that makes re-entrant use a
// broken invariant.
struct MeasureCache {
  static constexpr uint32_t kNoWidth = 0xFFFFFFFF;
  static constexpr size_t kEntries = 4;
  struct Entry {
    uint32_t key = kNoWidth;  // the bits of the width measured at, or kNoWidth
    Size size;
  };
  std::vector<Entry> entries;  // at most four, oldest first
  bool in_use = false;         // a measure of this node is under way
};

struct UiNode {
  std::vector<NodeId> children;
  std::optional<ContainerLayout> layout;
  std::unique_ptr<Widget> widget;
  Rect rect;
  float scroll_x = 0;
  float scroll_y = 0;
  Size content_size;
  MeasureCache measure_cache;
  Rect visual_bounds;
  float paint_offset_x = 0;
  float paint_offset_y = 0;
  std::array<float, 4> insets{};
  std::optional<NodeId> parent;
  std::optional<NodeId> remembered_focus;
  std::optional<NodeStyle> style;
  std::optional<char32_t> access_key;
  std::optional<Size> layout_stamp;
  float scale = 1.0f;
  float opacity = 1.0f;
  uint8_t shown = 1;
  uint8_t concealed = 0;
  uint8_t enabled = 1;
  uint8_t interactive = 0;  // a focus stop; never a drag area
  uint8_t capture_phase = 0;
  uint8_t clips = 0;
  uint8_t focus_scope = 0;
  uint8_t raised = 0;
  uint8_t pointer_transparent = 0;
  uint8_t hit_self = 1;
};

class UiTree {
 public:
  // A tree holding only its root (0, 0): the empty widget, a zero rectangle,
  // no layout; needs paint and bounds stale set.
  UiTree();
  UiTree(UiTree&&) noexcept = default;
  UiTree& operator=(UiTree&&) noexcept = default;

  struct Slot {
    uint32_t generation = 0;
    std::optional<UiNode> node;  // none: free
  };
  struct PendingScroll {
    NodeId node;
    float x = 0;
    float y = 0;
  };

  std::vector<Slot> arena;
  std::vector<uint32_t> free_stack;  // the last pushed is reused first
  std::vector<NodeId> layers;        // bottom first
  std::vector<ScrollBarLink> scroll_bar_links;
  std::vector<LayerEntry> layer_entries;
  std::vector<PendingScroll> pending_scrolls;
  std::optional<float> layout_scale;
  std::optional<FocusChange> pending_focus;
  NodeId root;
  std::optional<Rect> work_area;  // where anchored layers go; else the root's rectangle
  std::optional<NodeId> menu_bar;
  std::optional<NodeId> hovered;
  bool pointer_inside = false;
  float pointer_x = 0;
  float pointer_y = 0;
  std::optional<NodeId> captured;
  std::optional<NodeId> focused;
  std::optional<NodeId> lost_capture;
  uint8_t hover_stale = 0;
  uint8_t needs_layout = 0;
  uint8_t needs_paint = 1;
  uint8_t bounds_stale = 1;
};

// A hover move; both nodes absent means nothing changed.
struct HoverChange {
  std::optional<NodeId> left;
  std::optional<NodeId> entered;
  float x = 0;
  float y = 0;
};

// What a pointer press or move changed.
struct PointerOutcome {
  std::vector<NodeId> closed_layers;  // top first
  std::optional<FocusChange> focus;
  HoverChange hover;                  // both nodes absent: unchanged
  std::optional<NodeId> target;       // none: the press only closed layers
};

// Lookup. A free slot or another generation is "a removed node".
bool node_live(const UiTree& tree, NodeId id);
UiNode& node_at(UiTree& tree, NodeId id);
const UiNode& node_at(const UiTree& tree, NodeId id);
bool is_layer_root(const UiTree& tree, NodeId id);
// Walking up from `id` (itself included) meets `ancestor`.
bool in_subtree(const UiTree& tree, NodeId id, NodeId ancestor);

// Adding nodes; each marks the parent dirty and sets needs paint.
NodeId add_child_node(UiTree& tree, NodeId parent, std::unique_ptr<Widget> widget);
NodeId add_empty_child(UiTree& tree, NodeId parent);
// Adds an empty child at `rect`, sets its interactive flag from the widget,
// runs the widget's mount, then boxes the widget into the node.
template <class W>
NodeId add_widget_with_rect(UiTree& tree, NodeId parent, Rect rect, W state);

// State changes.
void mark_node_dirty(UiTree& tree, NodeId id);
void set_node_rect(UiTree& tree, NodeId id, Rect rect);
void set_node_visible(UiTree& tree, NodeId id, bool shown);
void set_node_enabled(UiTree& tree, NodeId id, bool enabled);
void set_scroll_offset(UiTree& tree, NodeId id, float x, float y);
void scroll_into_view(UiTree& tree, NodeId id, Rect rect, float margin);

// Queries.
Rect node_layer_rect(const UiTree& tree, NodeId id);
// The same rectangle as layout placed it: no paint offset on the way.
Rect node_layout_rect(const UiTree& tree, NodeId id);
Rect node_visible_rect(const UiTree& tree, NodeId id, Rect rect);
// The first child; a node without children is a broken invariant.
NodeId node_first_child(const UiTree& tree, NodeId id);

// Removes the node and its subtree; the root is never removed.
void remove_node(UiTree& tree, NodeId id);
// Moves a node under `parent` at `position` (counted without the node;
// past the end appends). Moving the root, or a node under itself or one of
// its descendants, does nothing.
void move_node(UiTree& tree, NodeId id, NodeId parent, size_t position);

// Focus.
std::optional<FocusChange> change_focus(UiTree& tree, std::optional<NodeId> target);
std::optional<NodeId> nearest_focus_scope(const UiTree& tree, NodeId id);
std::vector<NodeId> focus_order(const UiTree& tree);
std::vector<NodeId> scope_focusables(const UiTree& tree, NodeId scope);
void clear_focus_in_subtree(UiTree& tree, NodeId id);
// Folds a change into the tree's pending one (the focus move not yet announced).
void record_focus_change(UiTree& tree, std::optional<FocusChange> change);
// Takes the pending change out, moves the focus to `target` and answers the
// combined change, for callers that announce it at once.
std::optional<FocusChange> take_and_merge_focus(UiTree& tree, std::optional<NodeId> target);

// Keyboard focus moves; each answers the change to announce, built by
// take_and_merge_focus. Tab and Shift+Tab wrap around the focus order.
std::optional<FocusChange> focus_next(UiTree& tree, bool backwards);
// Arrow keys (-1, +1) and Home and End (a step of -(2^62 - 1) or 2^62 - 1)
// inside the focused node's scope; stops at the ends.
inline constexpr int64_t kFocusStepToEnd = (int64_t{1} << 62) - 1;
std::optional<FocusChange> move_focus_in_scope(UiTree& tree, int64_t step);

// Layers: subtrees shown above the tree at a rectangle of the window. The
// top one confines the focus order and access keys.
// Opens the node as a layer at `rect`, or brings an open one to the top.
void open_layer(UiTree& tree, NodeId id, Rect rect, std::optional<NodeId> owner);
// Closes one layer; focus inside it goes back to where it was at the opening.
void close_layer(UiTree& tree, NodeId id);
// Closes every layer; answers them top first.
std::vector<NodeId> close_all_layers(UiTree& tree);
// Closes every layer unless the point lies on a node inside one.
std::vector<NodeId> close_layers_on_outside_press(UiTree& tree, float x, float y);
// The node is a layer root or lies below one.
bool node_in_any_layer(const UiTree& tree, NodeId id);
// Opens a drop-down layer of `width` beside `anchor` (layer coordinates):
// below it with a 4 DIP gap unless there is more room above, its height cut
// to the room, kept inside the work area (else the root's rectangle).
void place_anchored_layer(UiTree& tree, NodeId id, Rect anchor, float width, float height,
                          std::optional<NodeId> owner);

// Pointer targets, in the tree's coordinates.
PointerOutcome press_at(UiTree& tree, float x, float y);
PointerOutcome move_pointer(UiTree& tree, float x, float y);
// The first node, in the top layer (else the tree), whose access key is the
// character lower-cased.
std::optional<NodeId> find_access_key_node(const UiTree& tree, char32_t c);

// Capture and hover upkeep.
// A capture held by the node or inside its subtree ends; the holder becomes
// the lost capture, told by the next update step.
void release_capture_in_subtree(UiTree& tree, NodeId id);
// Ends a capture held inside the subtree and makes the node and its subtree
// invisible to the pointer for good.
void make_pointer_transparent(UiTree& tree, NodeId id);
// The hover step: only when hover is stale (the flag is cleared) and the
// pointer is inside.
std::optional<HoverChange> update_hover_target(UiTree& tree);
inline std::optional<HoverChange> reevaluate_hover(UiTree& tree) { return update_hover_target(tree); }

// A walk over a list of nodes yielding those that take part in input and
// drawing (shown, not concealed, not layer roots) with their rectangles
// moved by the base position.
struct ChildWalk {
  const UiTree& tree;
  const std::vector<NodeId>& ids;
  float base_x = 0;
  float base_y = 0;
  size_t next = 0;
};
std::optional<std::pair<NodeId, Rect>> next_flagged_node(ChildWalk& walk);

// Delivery and hit testing.
// Hands the event to the widgets on the target's path: capture phase from
// the top down, then bubbling from the target up; answers handled.
bool deliver_event(UiTree& tree, NodeId target, const WidgetEvent& event, EventContext& context);
WidgetEvent event_for_node(const WidgetEvent& event, const UiTree& tree, NodeId id);
std::optional<NodeId> hit_test_nodes(const UiTree& tree, float x, float y);
std::optional<NodeId> hit_test_subtree(const UiTree& tree, NodeId id, Rect absolute, float x, float y);

template <class W>
NodeId add_widget_with_rect(UiTree& tree, NodeId parent, Rect rect, W state) {
  static_assert(std::is_base_of_v<Widget, W>);
  const NodeId id = add_empty_child(tree, parent);
  set_node_rect(tree, id, rect);
  if (state.interactive()) node_at(tree, id).interactive = 1;
  state.mount(tree, id);  // may add children: node references go stale
  node_at(tree, id).widget = std::make_unique<W>(std::move(state));
  return id;
}

}  // namespace velk::kit
