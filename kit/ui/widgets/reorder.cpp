/*
 * Runs a drag from press to release on a copy of the children's rectangles taken at the press.
 * That snapshot doubles as the sign that a drag is in progress: moves, ticks and the release do
 * nothing without it. Pointer moves place the dragged child directly, ticks ease the others
 * towards their places, and the end of the drag clears the offsets and posts `ItemMoved`. The
 * child order is not changed here; that is left to whoever receives the message.
 */
#include "kit/ui/widgets/reorder.h"

#include <cmath>

#include "kit/core/host_services.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace reorder_detail {

float centre(const Rect& r) { return r.y + r.height / 2; }

// The number of other children whose centre lies above the dragged one's.
uint64_t slot_of(const ReorderList& list) {
  // The snapshot must be present. Its rectangles stay as they were at the press, so the sliding of
  // the other rows cannot feed back into the slot. With centres 20, 68 and 116, dragging row 0 by
  // 60 puts its centre at 80, which passes only 68 and gives slot 1.
  const auto& snap = *list.snapshot;
  const float moved = centre(snap[list.dragged].second) + list.drag_offset;
  uint64_t slot = 0;
  for (uint64_t i = 0; i < snap.size(); ++i) {
    if (i != list.dragged && centre(snap[i].second) < moved) ++slot;
  }
  return slot;
}

void set_frame_dragging(NodeContext& context, NodeId node, bool on) {
  // The change is queued as an update on the node. The type test makes the static cast valid and
  // leaves children of other types alone.
  context.context.updates.push_back({node, [on](Widget& w) {
                                       if (w.type_id() == type_id_of<ReorderItemFrame>()) {
                                         static_cast<ReorderItemFrame&>(w).dragging = on;
                                       }
                                     }});
}

Size drag_box() {
  SystemMetrics* m = system_metrics();
  return m ? m->drag_threshold() : Size{4, 4};
}

double seconds_between(MonoInstant a, MonoInstant b) {
  // Instants in the wrong order count as no time passed. Otherwise 1.9 s to 2.1 s gives 1 - 0.8 =
  // 0.2.
  if (b < a) return 0;
  return (static_cast<double>(b.seconds) - static_cast<double>(a.seconds)) +
         (static_cast<double>(b.nanoseconds) - static_cast<double>(a.nanoseconds)) / 1e9;
}

bool end_drag(ReorderList& list, NodeContext& context) {
  // The slot is read first because it needs the snapshot and the drag offset, and the snapshot is
  // dropped below.
  const uint64_t to = slot_of(list);
  for (const auto& [node, rect] : *list.snapshot) {
    context.context.paint_offsets.push_back({node, 0, 0});
    context.context.raise.push_back({node, false});
    set_frame_dragging(context, node, false);
  }
  context.context.redraw = true;
  const uint64_t from = list.dragged;
  list.offsets.clear();
  list.last_tick.reset();
  list.snapshot.reset();
  if (to != from) context.context.messages.push_back({Payload::of(ItemMoved{from, to}), context.node});
  return true;
}

}  // namespace reorder_detail

void ReorderList::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout = ContainerLayout{.gap = gap, .align_items = Align::Stretch, .direction = Direction::Column};
}

bool ReorderList::event(const WidgetEvent& e, NodeContext& context) {
  switch (e.kind) {
    case WidgetEventKind::PointerDown: {
      // A second press during a drag is refused, so the snapshot and the dragged index stay a
      // matching pair.
      if (e.button != 0 || snapshot) return false;
      for (uint64_t i = 0; i < context.children.size(); ++i) {
        const Rect& r = context.children[i].rect;
        if (e.x >= r.x && e.x < r.x + r.width && e.y >= r.y && e.y < r.y + r.height) {
          snapshot.emplace();
          for (const NodeContext::Child& child : context.children) snapshot->emplace_back(child.node, child.rect);
          offsets.assign(context.children.size(), 0);
          dragged = i;
          press_x = e.x;
          press_y = e.y;
          drag_offset = 0;
          started = false;
          return true;
        }
      }
      return false;
    }
    case WidgetEventKind::PointerMove: {
      if (!snapshot) return false;
      const NodeId node = (*snapshot)[dragged].first;
      if (!started) {
        const Size box = reorder_detail::drag_box();
        // Passing the threshold on either axis starts the drag. Until then the move is consumed
        // but nothing shifts, and `drag_offset` stays 0.
        if (std::abs(e.x - press_x) < box.width && std::abs(e.y - press_y) < box.height) return true;
        started = true;
        context.context.raise.push_back({node, true});
        reorder_detail::set_frame_dragging(context, node, true);
      }
      drag_offset = e.y - press_y;
      offsets[dragged] = drag_offset;
      context.context.paint_offsets.push_back({node, 0, drag_offset});
      context.context.redraw = true;
      if (!last_tick) last_tick = context.context.now;
      // Asked for on every move, because a tick returns false once the other rows have settled and
      // a later move may open a new slot.
      context.context.ticks.push_back(context.node);
      return true;
    }
    case WidgetEventKind::PointerUp:
    case WidgetEventKind::CaptureLost:
      if (!snapshot) return false;
      return reorder_detail::end_drag(*this, context);
    default:
      return false;
  }
}

bool ReorderList::tick(MonoInstant now, NodeContext& context) {
  if (!snapshot || !last_tick) return false;
  const double dt = reorder_detail::seconds_between(*last_tick, now);
  // The share of the distance left after this step, independent of the frame rate: 10 ms leaves
  // 0.7, and the 50 ms cap leaves 0.7^5, about 0.17, so a long pause does not make the rows jump.
  const auto k = static_cast<float>(std::pow(0.7, std::min(dt, 0.05) * 100));
  const uint64_t slot = reorder_detail::slot_of(*this);
  const float shift = (*snapshot)[dragged].second.height + gap;
  bool moving = false;
  for (uint64_t i = 0; i < snapshot->size(); ++i) {
    float target = 0;
    if (i == dragged) target = drag_offset;
    else if (dragged < i && i <= slot) target = -shift;
    else if (slot <= i && i < dragged) target = shift;
    float& offset = offsets[i];
    // An exponential approach never quite arrives, so the last half unit is snapped and the
    // animation can end.
    if (i == dragged || std::abs(offset - target) < 0.5f) {
      offset = target;
    } else {
      offset += (target - offset) * (1 - k);
      moving = true;
    }
    if (i != dragged) context.context.paint_offsets.push_back({(*snapshot)[i].first, 0, offset});
  }
  context.context.redraw = true;
  last_tick = now;
  return moving;
}

void ReorderItemFrame::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
}

void ReorderItemFrame::paint(DrawContext& c, const Rect& r, const PaintState&) {
  if (!dragging) return;
  // The shadow extends 4 past the frame on each side, and its radius grows by the same 4 so that
  // the corners stay parallel.
  const Rect shadow{r.x - 4, r.y - 4, std::max(r.width + 8, 0.0f), std::max(r.height + 8, 0.0f)};
  draw_fill(c, shadow, radius + 4, 0x000000, light_theme() ? 0.10f : 0.35f);
}

}  // namespace velk::kit
