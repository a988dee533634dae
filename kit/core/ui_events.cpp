// Event delivery along a node's path and hit testing.
#include <algorithm>

#include "kit/core/secret.h"
#include "kit/core/ui_tree.h"

namespace velk::kit {
namespace {

// Scale about the origin, as a scaled node shows its subtree.
float unscale(float p, float origin, float scale) { return (p - origin) / scale + origin; }

bool inside(const Rect& r, float x, float y) { return x >= r.x && x < r.right() && y >= r.y && y < r.bottom(); }

bool ends_at_layer(WidgetEventKind kind) { return is_pointer_event(kind) || kind == WidgetEventKind::Wheel; }

// Pointer kinds and target-only kinds are swallowed under a disabled node;
// the others reach the enabled ancestors above it.
bool swallowed_when_disabled(WidgetEventKind kind) { return is_pointer_event(kind) || !is_path_event(kind); }

}  // namespace

NodeContext make_node_context(const UiTree& tree, NodeId node, NodeId target, EventContext& context) {
  const UiNode& n = node_at(tree, node);
  const Rect rect = node_layer_rect(tree, node);
  NodeContext out{.context = context, .node = node, .rect = rect, .target = target};
  // Children are listed where layout put them.
  const Rect placed = node_layout_rect(tree, node);
  ChildWalk walk{tree, n.children, placed.x - n.scroll_x, placed.y - n.scroll_y};
  while (const auto child = next_flagged_node(walk)) out.children.push_back({child->first, child->second});
  out.scroll_x = n.scroll_x;
  out.scroll_y = n.scroll_y;
  out.scroll_range_x = std::max(n.content_size.width - n.rect.width, 0.0f);
  out.scroll_range_y = std::max(n.content_size.height - n.rect.height, 0.0f);
  out.visible = node_visible_rect(tree, node, rect);
  return out;
}

WidgetEvent event_for_node(const WidgetEvent& event, const UiTree& tree, NodeId id) {
  WidgetEvent copy = event;
  if (!ends_at_layer(event.kind) || !node_live(tree, id)) return copy;
  std::vector<NodeId> scaled;  // innermost first
  std::optional<NodeId> at = id;
  while (at) {
    const UiNode& node = node_at(tree, *at);
    if (node.scale != 1.0f) scaled.push_back(*at);
    if (is_layer_root(tree, *at)) break;
    at = node.parent;
  }
  for (auto it = scaled.rbegin(); it != scaled.rend(); ++it) {
    const Rect origin = node_layer_rect(tree, *it);
    const float s = node_at(tree, *it).scale;
    copy.x = unscale(copy.x, origin.x, s);
    copy.y = unscale(copy.y, origin.y, s);
  }
  return copy;
}

bool deliver_event(UiTree& tree, NodeId target, const WidgetEvent& event, EventContext& context) {
  if (!node_live(tree, target)) return false;
  std::vector<NodeId> path;  // the target first
  std::optional<NodeId> at = target;
  while (at) {
    path.push_back(*at);
    if (ends_at_layer(event.kind) && is_layer_root(tree, *at)) break;
    at = node_at(tree, *at).parent;
  }

  size_t first = 0;  // the lowest path node that is called
  if (!reaches_disabled(event)) {
    for (size_t i = path.size(); i-- > 0;) {
      if (node_at(tree, path[i]).enabled) continue;
      if (swallowed_when_disabled(event.kind)) return true;
      first = i + 1;
      if (first == path.size()) return false;
      break;
    }
  }

  auto call = [&](NodeId id, bool capture) {
    if (!node_live(tree, id)) return false;
    WidgetEvent copy = event_for_node(event, tree, id);
    NodeContext node_context = make_node_context(tree, id, target, context);
    Widget& widget = *node_at(tree, id).widget;
    const bool handled = capture ? widget.capture_event(copy, node_context) : widget.event(copy, node_context);
    wipe_string(copy.text);  // typed or pasted text may belong to a password field
    return handled;
  };

  if (!is_path_event(event.kind)) return call(path[first], false);
  for (size_t i = path.size(); i-- > first + 1;) {
    if (node_live(tree, path[i]) && node_at(tree, path[i]).capture_phase && call(path[i], true)) return true;
  }
  for (size_t i = first; i < path.size(); ++i) {
    if (call(path[i], false)) return true;
  }
  return false;
}

std::optional<NodeId> hit_test_subtree(const UiTree& tree, NodeId id, Rect absolute, float x, float y) {
  // Depth first with an explicit stack; the first node that answers ends the
  // search. Each frame tries its raised children, then the others, last first.
  struct Frame {
    NodeId id;
    Rect rect;
    float x, y;  // the point as the node's subtree sees it
    bool raised_pass;
    size_t left;  // children not yet tried in this pass
  };
  std::vector<Frame> stack;
  auto enter = [&](NodeId n, Rect r, float px, float py) {
    const UiNode& node = node_at(tree, n);
    if (!node.shown || node.concealed || node.pointer_transparent) return;
    if (node.scale != 1.0f) {
      px = unscale(px, r.x, node.scale);
      py = unscale(py, r.y, node.scale);
    }
    if (inside(r, px, py)) stack.push_back(Frame{n, r, px, py, true, node.children.size()});
  };
  enter(id, absolute, x, y);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const UiNode& node = node_at(tree, f.id);
    if (f.left == 0) {
      if (f.raised_pass) {
        f.raised_pass = false;
        f.left = node.children.size();
        continue;
      }
      if (node.hit_self) return f.id;
      stack.pop_back();
      continue;
    }
    const NodeId child_id = node.children[--f.left];
    const UiNode& child = node_at(tree, child_id);
    if (static_cast<bool>(child.raised) != f.raised_pass || is_layer_root(tree, child_id)) continue;
    const Rect r{f.rect.x - node.scroll_x + child.rect.x + child.paint_offset_x,
                   f.rect.y - node.scroll_y + child.rect.y + child.paint_offset_y, child.rect.width, child.rect.height};
    enter(child_id, r, f.x, f.y);  // may move the stack: `f` is not used after this
  }
  return std::nullopt;
}

std::optional<NodeId> hit_test_nodes(const UiTree& tree, float x, float y) {
  for (auto it = tree.layers.rbegin(); it != tree.layers.rend(); ++it) {
    if (const auto hit = hit_test_subtree(tree, *it, node_at(tree, *it).rect, x, y)) return hit;
  }
  return hit_test_subtree(tree, tree.root, node_at(tree, tree.root).rect, x, y);
}

}  // namespace velk::kit
