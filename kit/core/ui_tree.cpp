// The node arena and its structural operations: adding, dirty marking, the
// setters, scrolling, rectangles and removal.
#include "kit/core/ui_tree.h"

#include <algorithm>
#include <cmath>

#include "kit/core/fatal.h"

namespace velk::kit {
namespace {

constexpr std::string_view kRemoved = "a removed node";

UiNode make_node(std::optional<NodeId> parent, std::unique_ptr<Widget> widget) {
  UiNode node;
  node.widget = std::move(widget);
  node.parent = parent;
  return node;
}

// Clears the layout stamp of the node and of every ancestor; caches stay.
void clear_stamps_up(UiTree& tree, NodeId id) {
  std::optional<NodeId> at = id;
  while (at) {
    UiNode& node = node_at(tree, *at);
    // A container whose stamp still matches its size is skipped with its subtree, so one stamp
    // left on the way up would keep layout from reaching this node.
    node.layout_stamp.reset();
    at = node.parent;
  }
}

// NaN counts as 0; then into [0, max(content - size, 0)].
float clamp_scroll(float requested, float content, float size) {
  // NaN is tested first because std::max would hand back a NaN first operand. With content 500 and
  // size 200, a request of 400 gives 300 and a request of -20 gives 0.
  const float wanted = std::isnan(requested) ? 0.0f : std::max(requested, 0.0f);
  const float range = std::max(content - size, 0.0f);
  return std::min(wanted, range);
}

bool overflows(const UiNode& node) {
  return node.content_size.width > node.rect.width || node.content_size.height > node.rect.height;
}

}  // namespace

UiTree::UiTree() {
  arena.push_back(Slot{0, make_node(std::nullopt, std::make_unique<EmptyWidget>())});
  root = NodeId{0, 0};
}

// The index test comes first because the later tests read the slot. The generation tells the
// slot's present node from an earlier one that used the same index.
bool node_live(const UiTree& tree, NodeId id) {
  return id.index < tree.arena.size() && tree.arena[id.index].node && tree.arena[id.index].generation == id.generation;
}

// The reference points into the arena vector, so adding a node can leave it dangling; look the id
// up again after any call that may add one.
const UiNode& node_at(const UiTree& tree, NodeId id) {
  if (id.index >= tree.arena.size()) fatal("a node index beyond the arena");
  const UiTree::Slot& slot = tree.arena[id.index];
  if (!slot.node || slot.generation != id.generation) fatal(kRemoved);
  return *slot.node;
}

UiNode& node_at(UiTree& tree, NodeId id) {
  return const_cast<UiNode&>(node_at(static_cast<const UiTree&>(tree), id));
}

bool is_layer_root(const UiTree& tree, NodeId id) {
  return std::find(tree.layers.begin(), tree.layers.end(), id) != tree.layers.end();
}

// A removed `ancestor` is merely compared and gives false, but a removed `id` stops the program in
// `node_at`. Callers therefore ask while the node and its parents still exist.
bool in_subtree(const UiTree& tree, NodeId id, NodeId ancestor) {
  std::optional<NodeId> at = id;
  while (at) {
    if (*at == ancestor) return true;
    at = node_at(tree, *at).parent;
  }
  return false;
}

void release_capture_in_subtree(UiTree& tree, NodeId id) {
  if (tree.captured && in_subtree(tree, *tree.captured, id)) {
    // The holder is copied before the reset, since it has to be told of the loss later.
    tree.lost_capture = tree.captured;
    tree.captured.reset();
    tree.needs_paint = 1;
  }
}

NodeId add_child_node(UiTree& tree, NodeId parent, std::unique_ptr<Widget> widget) {
  node_at(tree, parent);  // a removed parent stops here, before a slot is taken
  NodeId id;
  if (!tree.free_stack.empty()) {
    const uint32_t index = tree.free_stack.back();
    tree.free_stack.pop_back();
    if (index >= tree.arena.size()) fatal("a free slot beyond the arena");
    UiTree::Slot& slot = tree.arena[index];
    // Raising the generation keeps ids of the slot's former node dead: after slot 5 at generation
    // 2 is freed and reused, the new id is (5, 3) and (5, 2) still fails `node_live`.
    slot.generation += 1;  // wraps
    slot.node = make_node(parent, std::move(widget));
    id = NodeId{index, slot.generation};
  } else {
    tree.arena.push_back(UiTree::Slot{0, make_node(parent, std::move(widget))});
    id = NodeId{static_cast<uint32_t>(tree.arena.size() - 1), 0};
  }
  // The parent is looked up afresh because the push above may have moved the whole arena.
  node_at(tree, parent).children.push_back(id);
  mark_node_dirty(tree, parent);
  tree.needs_paint = 1;
  return id;
}

NodeId add_empty_child(UiTree& tree, NodeId parent) {
  return add_child_node(tree, parent, std::make_unique<EmptyWidget>());
}

// A container's size follows from its children, so cached measures are dropped on the node and all
// its ancestors; siblings and descendants keep theirs. Painting is not requested here, so callers
// set `needs_paint` themselves.
void mark_node_dirty(UiTree& tree, NodeId id) {
  std::optional<NodeId> at = id;
  while (at) {
    UiNode& node = node_at(tree, *at);
    // Clearing the entries during a measure of this node would pull the cache from under it, so
    // changing the tree below a node being measured is fatal.
    if (node.measure_cache.in_use) fatal("already borrowed");
    node.measure_cache.entries.clear();
    node.layout_stamp.reset();
    at = node.parent;
  }
  tree.needs_layout = 1;
  tree.bounds_stale = 1;
}

void set_node_rect(UiTree& tree, NodeId id, Rect rect) {
  UiNode& node = node_at(tree, id);
  const Rect old = node.rect;
  if (old == rect) return;  // a NaN never compares equal: always a change
  node.rect = rect;
  // Children are placed in this node's coordinates, so a pure move leaves their rectangles valid
  // and needs no layout.
  if (old.width == rect.width && old.height == rect.height) {
    tree.needs_paint = 1;
    tree.bounds_stale = 1;
    return;
  }
  // A new size means the children must be placed again. Measures are keyed by width, not by the
  // current rectangle, so the caches stay.
  clear_stamps_up(tree, id);
  tree.needs_layout = 1;
  tree.needs_paint = 1;
  tree.bounds_stale = 1;
}

void set_node_visible(UiTree& tree, NodeId id, bool shown) {
  // Focus and capture are released while the node still counts as shown, and just on the change
  // from shown to hidden.
  if (!shown && node_at(tree, id).shown) {
    clear_focus_in_subtree(tree, id);
    release_capture_in_subtree(tree, id);
  }
  UiNode& node = node_at(tree, id);
  if (static_cast<bool>(node.shown) != shown) {
    // A styled child takes part in its parent's flow, so showing or hiding it changes what the
    // parent measures and the caches must go. Without a style or parent, clearing the stamps is
    // enough.
    if (node.parent && node.style) {
      mark_node_dirty(tree, *node.parent);
    } else {
      clear_stamps_up(tree, id);
      tree.needs_layout = 1;
      tree.bounds_stale = 1;
    }
    tree.needs_paint = 1;
  }
  node_at(tree, id).shown = shown ? 1 : 0;
}

void set_node_enabled(UiTree& tree, NodeId id, bool enabled) {
  if (static_cast<bool>(node_at(tree, id).enabled) == enabled) return;
  if (!enabled) {
    clear_focus_in_subtree(tree, id);
    release_capture_in_subtree(tree, id);
  }
  node_at(tree, id).enabled = enabled ? 1 : 0;
  tree.needs_paint = 1;
}

void set_scroll_offset(UiTree& tree, NodeId id, float x, float y) {
  UiNode& node = node_at(tree, id);
  const float nx = clamp_scroll(x, node.content_size.width, node.rect.width);
  const float ny = clamp_scroll(y, node.content_size.height, node.rect.height);
  if (nx != node.scroll_x || ny != node.scroll_y) {
    node.scroll_x = nx;
    node.scroll_y = ny;
    tree.needs_paint = 1;
    // Scrolling moves content under a resting pointer, so the hovered node may differ without any
    // pointer move.
    if (tree.pointer_inside) tree.hover_stale = 1;
  }
  // With layout pending, the sizes used for the clamp may be out of date, so the raw request is
  // recorded too, even if the offset did not change. A request of 400 on still empty content
  // clamps to 0 now, but 400 is kept. Erasing first leaves one entry per node, the latest.
  if (tree.needs_layout) {
    std::erase_if(tree.pending_scrolls, [&](const UiTree::PendingScroll& p) { return p.node == id; });
    tree.pending_scrolls.push_back({id, x, y});
  }
}

void scroll_into_view(UiTree& tree, NodeId id, Rect rect, float margin) {
  const UiNode& start = node_at(tree, id);
  if (!start.parent || is_layer_root(tree, id)) return;
  Rect t = rect;
  // `rect` arrives in the node's own coordinates; adding the node's position puts it in its
  // parent's content coordinates, where scroll offsets are measured.
  t.x += start.rect.x;
  t.y += start.rect.y;
  std::optional<NodeId> at = start.parent;
  while (at) {
    const NodeId a = *at;
    const UiNode& anc = node_at(tree, a);
    if (overflows(anc)) {
      // Answers the offset that shows lo to hi with the margin, or the present one if it already
      // does. Offset 0, size 100, target 150 to 170 and margin 10 give 180 - 100 = 80. The result
      // may lie outside the scroll range; `set_scroll_offset` clamps it.
      auto axis = [margin](float offset, float size, float lo, float hi) {
        if (offset > lo - margin) return lo - margin;
        if (hi + margin > offset + size) return hi + margin - size;
        return offset;
      };
      const float nx = axis(anc.scroll_x, anc.rect.width, t.x, t.right());
      const float ny = axis(anc.scroll_y, anc.rect.height, t.y, t.bottom());
      set_scroll_offset(tree, a, nx, ny);
    }
    // The node is read after scrolling because the clamp may have stored less than `nx` and `ny`;
    // the next ancestor needs the target's position under the real offset.
    const UiNode& moved = node_at(tree, a);
    if (!moved.parent || is_layer_root(tree, a)) break;
    t.x += moved.rect.x - moved.scroll_x;
    t.y += moved.rect.y - moved.scroll_y;
    at = moved.parent;
  }
}

namespace {

// The node's rectangle in its layer, with or without the paint offsets.
Rect layer_rect(const UiTree& tree, NodeId id, bool paint_offsets) {
  auto offset_x = [&](const UiNode& n) { return paint_offsets ? n.paint_offset_x : 0.0f; };
  auto offset_y = [&](const UiNode& n) { return paint_offsets ? n.paint_offset_y : 0.0f; };
  const UiNode& node = node_at(tree, id);
  Rect r{node.rect.x + offset_x(node), node.rect.y + offset_y(node), node.rect.width, node.rect.height};
  if (!node.parent || is_layer_root(tree, id)) return r;
  std::optional<NodeId> at = node.parent;
  while (at) {
    const UiNode& a = node_at(tree, *at);
    // A child at x 10 in a parent at x 100 scrolled by 30 lands at 80. The layer root's own
    // position and scroll are added before the loop stops at it.
    r.x += a.rect.x + offset_x(a) - a.scroll_x;
    r.y += a.rect.y + offset_y(a) - a.scroll_y;
    if (!a.parent || is_layer_root(tree, *at)) break;
    at = a.parent;
  }
  return r;
}

}  // namespace

Rect node_layer_rect(const UiTree& tree, NodeId id) { return layer_rect(tree, id, true); }

Rect node_layout_rect(const UiTree& tree, NodeId id) { return layer_rect(tree, id, false); }

// `rect` is in layer coordinates, like the ancestor rectangles it is cut against. Ancestors that
// overflow or clip cut it; the node itself does not. An empty result keeps its last position with
// zero width and height.
Rect node_visible_rect(const UiTree& tree, NodeId id, Rect rect) {
  const UiNode& node = node_at(tree, id);
  if (!node.parent || is_layer_root(tree, id)) return rect;
  bool empty = false;
  std::optional<NodeId> at = node.parent;
  while (at) {
    const UiNode& a = node_at(tree, *at);
    if (!empty && (overflows(a) || a.clips)) {
      const Rect c = node_layer_rect(tree, *at);
      // std::max/min keep the first operand when the second is NaN.
      const float left = std::max(rect.x, c.x);
      const float top = std::max(rect.y, c.y);
      const float right = std::min(rect.right(), c.right());
      const float bottom = std::min(rect.bottom(), c.bottom());
      // The negated tests also treat a NaN edge as empty. Rectangles that merely touch, such as 0
      // to 50 against 50 to 100, are empty as well.
      if (!(right > left) || !(bottom > top)) {
        rect.width = 0;
        rect.height = 0;
        empty = true;
      } else {
        rect = Rect{left, top, right - left, bottom - top};
      }
    }
    if (!a.parent || is_layer_root(tree, *at)) break;
    at = a.parent;
  }
  return rect;
}

NodeId node_first_child(const UiTree& tree, NodeId id) {
  const UiNode& node = node_at(tree, id);
  if (node.children.empty()) fatal("the first child of a node without children");
  return node.children.front();
}

void remove_node(UiTree& tree, NodeId id) {
  if (id == tree.root) return;
  // Looked up just for its check: an id already removed stops here, before anything is changed.
  node_at(tree, id);
  clear_focus_in_subtree(tree, id);

  // Layers inside the subtree, or owned by a node inside it, leave the stack.
  std::vector<NodeId> kept;
  std::vector<NodeId> hidden;
  for (const NodeId layer : tree.layers) {
    const bool inside = in_subtree(tree, layer, id);
    bool owner_inside = false;
    for (const LayerEntry& e : tree.layer_entries) {
      if (e.layer == layer && e.owner && in_subtree(tree, *e.owner, id)) owner_inside = true;
    }
    if (inside || owner_inside) {
      // A layer inside the subtree is freed with it further down; one outside that is merely owned
      // from inside survives, so it is hidden instead.
      if (!inside) hidden.push_back(layer);
    } else {
      kept.push_back(layer);
    }
  }
  tree.layers = std::move(kept);
  for (const NodeId layer : hidden) {
    node_at(tree, layer).shown = 0;
    mark_node_dirty(tree, layer);
  }
  // Relies on `tree.layers` already holding the reduced list: entries whose layer has left it are
  // dropped.
  std::erase_if(tree.layer_entries, [&](const LayerEntry& e) { return !is_layer_root(tree, e.layer); });

  if (tree.menu_bar && in_subtree(tree, *tree.menu_bar, id)) tree.menu_bar.reset();
  // Must run before any slot is freed, because `in_subtree` looks up the bar and the target and
  // stops the program on a removed node.
  std::erase_if(tree.scroll_bar_links, [&](const ScrollBarLink& link) {
    return in_subtree(tree, link.bar, id) || in_subtree(tree, link.target, id);
  });

  if (const std::optional<NodeId> parent = node_at(tree, id).parent) {
    std::erase(node_at(tree, *parent).children, id);
    mark_node_dirty(tree, *parent);
  }
  tree.needs_paint = 1;

  // From here on ids go dead one by one, parents before children, so nothing below may walk up the
  // tree.
  std::vector<NodeId> stack{id};
  while (!stack.empty()) {
    const NodeId at = stack.back();
    stack.pop_back();
    if (at.index < tree.arena.size()) {
      UiTree::Slot& slot = tree.arena[at.index];
      if (slot.node && slot.generation == at.generation) {
        std::optional<UiNode> taken = std::move(slot.node);
        // Moving out of an optional leaves it engaged, so the reset is what marks the slot free.
        // The node itself lives on in `taken` until its children are stacked.
        slot.node.reset();
        stack.insert(stack.end(), taken->children.begin(), taken->children.end());
        tree.free_stack.push_back(at.index);
      }
    }
    if (tree.hovered == at) tree.hovered.reset();
    // Unlike `release_capture_in_subtree`, no lost capture is recorded: the holder no longer
    // exists to be told.
    if (tree.captured == at) tree.captured.reset();
    if (tree.lost_capture == at) tree.lost_capture.reset();
  }
}

void move_node(UiTree& tree, NodeId id, NodeId parent, size_t position) {
  node_at(tree, id);
  node_at(tree, parent);
  // Putting a node under its own descendant would close a loop of parent links, and the walks
  // upward would not end.
  if (id == tree.root || in_subtree(tree, parent, id)) return;
  if (const std::optional<NodeId> old = node_at(tree, id).parent) {
    std::erase(node_at(tree, *old).children, id);
    mark_node_dirty(tree, *old);
  }
  std::vector<NodeId>& children = node_at(tree, parent).children;
  // The node has already left its old list, so positions count without it: moving A to 1 within A,
  // B, C inserts into B, C and gives B, A, C.
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(position, children.size())), id);
  node_at(tree, id).parent = parent;
  mark_node_dirty(tree, parent);
  tree.needs_paint = 1;
  tree.bounds_stale = 1;
}

std::optional<std::pair<NodeId, Rect>> next_flagged_node(ChildWalk& walk) {
  while (walk.next < walk.ids.size()) {
    // The cursor advances before the tests, so a skipped node is not met again and the next call
    // resumes after the node answered.
    const NodeId id = walk.ids[walk.next++];
    const UiNode& node = node_at(walk.tree, id);
    if (!node.shown || node.concealed || is_layer_root(walk.tree, id)) continue;
    Rect r = node.rect;
    r.x += walk.base_x;
    r.y += walk.base_y;
    return std::pair{id, r};
  }
  return std::nullopt;
}

}  // namespace velk::kit
