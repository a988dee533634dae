// The paint traversal and the in-window tooltip.
#include "kit/ui/paint_tree.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "kit/core/ui_layout.h"
#include "kit/ui/display_list.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/keycaps.h"

namespace velk::kit {
namespace {

// Widgets draw shadows and focus rings up to this far outside their rectangle.
constexpr float kWidgetMargin = 8;
// Where a popup's layer lands in its own recording.
constexpr float kPopupOrigin = 8;

// Strict on both axes: touching edges do not overlap.
bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.right() && a.right() > b.x && a.y < b.bottom() && a.bottom() > b.y;
}

// Touching or separate rectangles give no result rather than an empty one. The negated tests also
// reject NaN edges.
std::optional<Rect> intersect(const Rect& a, const Rect& b) {
  const float left = std::fmax(a.x, b.x), top = std::fmax(a.y, b.y);
  const float right = std::fmin(a.right(), b.right()), bottom = std::fmin(a.bottom(), b.bottom());
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

// Content larger than the node clips even without the flag, so overflowing children never draw
// outside it.
bool clips_children(const UiNode& node) {
  return node.clips || node.content_size.width > node.rect.width || node.content_size.height > node.rect.height;
}

// One paint of one window's tree into one drawing context.
class PaintPass {
 public:
  PaintPass(UiWindow& window, DrawContext& context) : window_(window), tree_(window.tree), context_(&context) {
    // The hovered node and all its ancestors, gathered once per pass; paint_state looks each node
    // up here.
    for (std::optional<NodeId> at = tree_.hovered; at; at = node_at(tree_, *at).parent) hover_path_.push_back(*at);
    const uint8_t host_active = window.host ? window.host->is_window_active() : 2;
    // A host answer of 2, or having no host, falls back to the window's own flag.
    active_ = host_active == 2 ? window.window_active != 0 : host_active == 1;
  }

  void run() {
    // The main tree comes first, then the layers in list order, so later layers cover earlier
    // ones; the tooltip goes over them all.
    std::vector<NodeId> roots{tree_.root};
    roots.insert(roots.end(), tree_.layers.begin(), tree_.layers.end());
    for (const NodeId root : roots) paint_root(root);
    paint_tooltip();
  }

 private:
  void paint_root(NodeId id) {
    const UiNode& node = node_at(tree_, id);
    const Rect at = node_layer_rect(tree_, id);
    // paint_contents adds the node's position and paint offset again, so both are taken off here.
    // With a layer at 100, rect.x 20 and offset 5, ox is 75 and the node lands at 100.
    const float ox = at.x - node.rect.x - node.paint_offset_x;
    const float oy = at.y - node.rect.y - node.paint_offset_y;
    bool ancestor_disabled = false;
    // A layer is not reached through its parent, so a disabled ancestor has to be looked for here.
    for (std::optional<NodeId> up = node.parent; up; up = node_at(tree_, *up).parent) {
      if (!node_at(tree_, *up).enabled) ancestor_disabled = true;
    }
    // This iterator is used again after the layer is painted, so painting must not add or remove
    // popups.
    const auto popup = std::find_if(window_.popups.begin(), window_.popups.end(),
                                    [&](const PopupEntry& p) { return p.layer == id; });
    if (popup == window_.popups.end()) {
      paint_node(id, ox, oy, std::nullopt, ancestor_disabled);
      return;
    }
    // Recorded for the host's popup window, its corner at (8, 8). The
    // capture keeps the window's frame record open meanwhile.
    DisplayList list;
    {
      CaptureScope capture;
      DrawContext recording =
          new_draw_context(std::make_unique<DisplayListPainter>(list, window_.ui_scale), context_->measure());
      // A layer at (100,40) gets the offset (-92,-32), which puts its corner at (8,8) and leaves
      // room for shadows at the left and top.
      draw_set_transform(recording, 1.0f, kPopupOrigin - at.x, kPopupOrigin - at.y);
      // The recording context is local to this block, so the outer one must be back in place
      // before the block ends.
      DrawContext* outer = std::exchange(context_, &recording);
      paint_node(id, ox, oy, std::nullopt, ancestor_disabled);
      context_ = outer;
    }
    // The painter writing to the list is gone by now, so the list can be moved out. Without a host
    // the recording is dropped.
    if (popup->host) popup->host->show_popup(popup->popup_id, std::move(list));
  }

  void paint_node(NodeId id, float ox, float oy, std::optional<Rect> clip, bool ancestor_disabled) {
    const UiNode& node = node_at(tree_, id);
    // Returns before the children, so hiding a node hides its subtree, except layers, which are
    // painted as roots of their own.
    if (!node.shown || node.concealed) return;
    const float s = node.scale;
    const float a = node.opacity;
    if (s == 1.0f && a >= 1.0f) {
      paint_contents(id, ox, oy, clip, ancestor_disabled);
      return;
    }
    DrawContext& c = *context_;
    const float m = c.transform_scale(), dx = c.offset_x(), dy = c.offset_y();
    const float px = ox + node.rect.x + node.paint_offset_x;
    const float py = oy + node.rect.y + node.paint_offset_y;
    if (s != 1.0f) {
      // Brings the clip into the subtree's unscaled coordinates, where the overlap tests take
      // place. With p.x 10 and scale 2, a clip edge at 30 becomes 20, which the transform maps
      // back to 30.
      if (clip) clip = Rect{(clip->x - px) / s + px, (clip->y - py) / s + py, clip->width / s, clip->height / s};
      // Scales the subtree about its corner p.
      draw_set_transform(c, s * m, px * (1 - s) * m + dx, py * (1 - s) * m + dy);
    }
    if (a >= 1.0f) {
      paint_contents(id, ox, oy, clip, ancestor_disabled);
    } else {
      record_faded(a);
      // Negative opacity is raised to 0. The push must be matched by the pop below, whatever the
      // contents do.
      c.painter().push_opacity(std::fmax(a, 0.0f));
      paint_contents(id, ox, oy, clip, ancestor_disabled);
      draw_pop_opacity(c);
    }
    // Restores the values saved above, so siblings are not scaled too.
    draw_set_transform(c, m, dx, dy);
  }

  void paint_contents(NodeId id, float ox, float oy, std::optional<Rect> clip, bool ancestor_disabled) {
    const UiNode& node = node_at(tree_, id);
    const Rect r{ox + node.rect.x + node.paint_offset_x, oy + node.rect.y + node.paint_offset_y, node.rect.width,
                 node.rect.height};
    if (clip) {
      // visual_bounds shares the node's coordinate space, so it moves by the same origin and
      // offset as the rectangle. Missing the clip here skips the whole subtree, which is why
      // paint_tree refreshes stale bounds first.
      Rect bounds = node.visual_bounds;
      bounds.x += ox + node.paint_offset_x;
      bounds.y += oy + node.paint_offset_y;
      if (!overlaps(bounds, *clip)) return;
    }
    const bool disabled = ancestor_disabled || !node.enabled;
    const PaintState state = paint_state(id, disabled);
    // A widget is clipped by its ancestors only, not by its own rectangle, so its shadow and focus
    // ring stay visible. When just the widget misses the clip, its children are still visited, as
    // they may reach into it.
    if (!clip) {
      node.widget->paint(*context_, r, state);
    } else if (overlaps(Rect{r.x - kWidgetMargin, r.y - kWidgetMargin, r.width + 2 * kWidgetMargin,
                             r.height + 2 * kWidgetMargin},
                        *clip)) {
      draw_push_clip(*context_, *clip);
      node.widget->paint(*context_, r, state);
      draw_pop_clip(*context_);
    }

    std::optional<Rect> child_clip = clip;
    if (clips_children(node)) {
      // Clips only shrink on the way down: a node from 0 to 100 inside a clip from 80 to 200
      // leaves 80 to 100. With nothing left, no child is visited.
      child_clip = clip ? intersect(r, *clip) : std::optional<Rect>(r);
      if (!child_clip) return;
    }
    // Scrolling moves the children but not the node's own drawing.
    const float cx = r.x - node.scroll_x, cy = r.y - node.scroll_y;
    // Two passes put raised children above their siblings while keeping list order within each
    // group. Layer roots are left out because run() paints them, and they would otherwise appear
    // twice.
    for (const uint8_t raised : {0, 1}) {
      for (const NodeId child : node_at(tree_, id).children) {
        if (node_at(tree_, child).raised != raised || is_layer_root(tree_, child)) continue;
        paint_node(child, cx, cy, child_clip, disabled);
      }
    }
  }

  PaintState paint_state(NodeId id, bool disabled) const {
    PaintState s;
    const bool on_path = std::find(hover_path_.begin(), hover_path_.end(), id) != hover_path_.end();
    // Disabling removes hover and, through it, the pressed state; the focus fields do not depend
    // on it.
    s.hovered = on_path && !disabled;
    s.hovered_descendant = s.hovered && tree_.hovered != id;
    // Pressed needs the pointer still over the node, so dragging off a captured button shows it
    // released.
    s.pressed = s.hovered && tree_.captured == id;
    s.focus_ring = window_.focus_ring_visible && tree_.focused == id;
    s.disabled = disabled;
    s.focused_active = tree_.focused == id && active_;
    s.access_keys = window_.access_keys_shown || window_.menu_mode;
    return s;
  }

  // The tooltip the host did not show in a window of its own, as a bubble
  // above its node.
  void paint_tooltip() {
    const std::optional<TooltipCandidate>& candidate = window_.tooltip_candidate;
    if (!candidate || candidate->state != TooltipCandidate::State::Due) return;
    if (window_.shown_tooltip && window_.shown_tooltip->node == candidate->node) return;
    // The candidate may outlive its node, so this check has to come before node_at is used on it.
    if (!node_live(tree_, candidate->node)) return;
    for (std::optional<NodeId> at = candidate->node; at; at = node_at(tree_, *at).parent) {
      const UiNode& n = node_at(tree_, *at);
      if (!n.shown || n.concealed) return;
    }
    const std::optional<Tooltip> tooltip = node_at(tree_, candidate->node).widget->tooltip();
    if (!tooltip) return;
    const Rect r = node_layer_rect(tree_, candidate->node);
    // The content only points into the local tooltip, which must live until the bubble is drawn.
    const TooltipContent content{tooltip->text, tooltip->key_caps ? &*tooltip->key_caps : nullptr};
    // The anchor is the middle of the node's top edge, raised by the tooltip's offset.
    draw_tooltip_bubble(content, *context_, r.x + r.width * 0.5f, r.y - tooltip->offset,
                        node_at(tree_, tree_.root).rect);
  }

  UiWindow& window_;
  UiTree& tree_;
  DrawContext* context_;
  std::vector<NodeId> hover_path_;
  bool active_ = false;
};

}  // namespace

void paint_tree(UiWindow& window, DrawContext& context) {
  if (window.tree.bounds_stale) {
    window.tree.bounds_stale = 0;
    update_visual_bounds(window.tree);
  }
  PaintPass(window, context).run();
}

void paint_window(UiWindow& window, DrawContext& context) {
  if (window.embedding_origin || window.content_zoom == 1.0f) {
    paint_tree(window, context);
    return;
  }
  // The zoom multiplies the scale and leaves the offset alone, so the window's origin stays put:
  // scale 1.5 with zoom 2 paints at 3. The old transform is put back for the caller.
  const float scale = context.transform_scale(), dx = context.offset_x(), dy = context.offset_y();
  draw_set_transform(context, window.content_zoom * scale, dx, dy);
  paint_tree(window, context);
  draw_set_transform(context, scale, dx, dy);
}

}  // namespace velk::kit
