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
  UiSize min_size{0, 0};
  UiSize max_size{kUnbounded, kUnbounded};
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
  struct Entry {
    float width_key = 0;  // NaN for "no width given"
    UiSize size;
  };
  std::vector<Entry> entries;  // at most four
  bool in_use = false;
};

struct UiNode {
  std::vector<NodeId> children;
  std::optional<ContainerLayout> layout;
  std::unique_ptr<Widget> widget;
  UiRect rect;
  float scroll_x = 0;
  float scroll_y = 0;
  UiSize content_size;
  MeasureCache measure_cache;
  UiRect visual_bounds;
  float paint_offset_x = 0;
  float paint_offset_y = 0;
  std::array<float, 4> insets{};
  std::optional<NodeId> parent;
  std::optional<NodeId> remembered_focus;
  std::optional<NodeStyle> style;
  std::optional<char32_t> access_key;
  std::optional<UiSize> layout_stamp;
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

// A hover move; both nodes absent means nothing changed.
struct HoverChange {
  std::optional<NodeId> left;
  std::optional<NodeId> entered;
  float x = 0;
  float y = 0;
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
  std::optional<UiRect> work_area;  // where anchored layers go; else the root's rectangle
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
NodeId add_widget_with_rect(UiTree& tree, NodeId parent, UiRect rect, W state);

// State changes.
void mark_node_dirty(UiTree& tree, NodeId id);
void set_node_rect(UiTree& tree, NodeId id, UiRect rect);
void set_node_visible(UiTree& tree, NodeId id, bool shown);
void set_node_enabled(UiTree& tree, NodeId id, bool enabled);
void set_scroll_offset(UiTree& tree, NodeId id, float x, float y);
void scroll_into_view(UiTree& tree, NodeId id, UiRect rect, float margin);

// Queries.
UiRect node_layer_rect(const UiTree& tree, NodeId id);
// The same rectangle as layout placed it: no paint offset on the way.
UiRect node_layout_rect(const UiTree& tree, NodeId id);
UiRect node_visible_rect(const UiTree& tree, NodeId id, UiRect rect);
// The first child; a node without children is a broken invariant.
NodeId node_first_child(const UiTree& tree, NodeId id);

// Removes the node and its subtree; the root is never removed.
void remove_node(UiTree& tree, NodeId id);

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
std::optional<std::pair<NodeId, UiRect>> next_flagged_node(ChildWalk& walk);

// Delivery and hit testing.
// Hands the event to the widgets on the target's path: capture phase from
// the top down, then bubbling from the target up; answers handled.
bool deliver_event(UiTree& tree, NodeId target, const WidgetEvent& event, EventContext& context);
WidgetEvent event_for_node(const WidgetEvent& event, const UiTree& tree, NodeId id);
std::optional<NodeId> hit_test_nodes(const UiTree& tree, float x, float y);
std::optional<NodeId> hit_test_subtree(const UiTree& tree, NodeId id, UiRect absolute, float x, float y);

template <class W>
NodeId add_widget_with_rect(UiTree& tree, NodeId parent, UiRect rect, W state) {
  static_assert(std::is_base_of_v<Widget, W>);
  const NodeId id = add_empty_child(tree, parent);
  set_node_rect(tree, id, rect);
  if (state.interactive()) node_at(tree, id).interactive = 1;
  state.mount(tree, id);  // may add children: node references go stale
  node_at(tree, id).widget = std::make_unique<W>(std::move(state));
  return id;
}

}  // namespace velk::kit
