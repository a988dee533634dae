/*
 * Scrolls a viewport and draws and operates its overlay bars. Wheel and key input either sets the
 * offset at once or sets a target that ticks approach; a set `clock` means such an animation is
 * running. The bars never move content themselves: they turn presses and drags into messages. A
 * ScrollView applies those messages to its own viewport, while a ScrollBarHost, which has no
 * viewport, rewrites them for its owner and can fade its bars out. Changes to other nodes are
 * queued in the event context, with values captured by copy.
 */
#include "kit/ui/widgets/scroll.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/draw_context.h"
#include "kit/ui/widgets/anim.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/internal/keys.h"
#include "kit/ui/widgets/paint_rules.h"

namespace velk::kit {
namespace {

constexpr float kPageShare = 0.875f;
// In seconds: after each 0.03 s about 37% of the remaining distance is left.
constexpr double kTimeConstant = 0.03;
constexpr float kSnap = 0.5f;
constexpr float kMinThumb = 32;
constexpr float kCorner = 12;  // kept free where two bars meet
constexpr float kBarThickness = 12;
constexpr double kFirstRepeat = 0.4;
constexpr double kRepeat = 0.05;
constexpr double kHoverSeconds = 0.12;
constexpr double kHideAfter = 1.2;
constexpr double kFadeIn = 0.15;
constexpr double kFadeOut = 0.3;

// When `hi` is below `lo` the result is `hi`; std::clamp would be undefined there.
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

struct Point {
  float x = 0;
  float y = 0;
};

// Where the viewport is heading: the target while animating, else the offset.
Point start_of(const ScrollViewport& v, const NodeContext& c) {
  // Steps add to the target, so quick input is not lost: at offset 10 heading for 100, a step of
  // 50 aims at 150 and not at 60.
  return v.clock ? Point{v.target_x, v.target_y} : Point{c.scroll_x, c.scroll_y};
}

// `changed` says that a target is active, `started` that this call set the clock and a tick has to
// be requested.
struct TargetChange {
  bool changed = false;
  bool started = false;
};

TargetChange set_target(ScrollViewport& v, Point goal, const NodeContext& c, MonoInstant now) {
  goal = {clampf(goal.x, 0, c.scroll_range_x), clampf(goal.y, 0, c.scroll_range_y)};
  // Already at the clamped goal: any animation stops, and the empty result lets the caller leave
  // the event unconsumed.
  if (goal.x == c.scroll_x && goal.y == c.scroll_y) {
    v.clock.reset();
    return {};
  }
  v.target_x = goal.x;
  v.target_y = goal.y;
  // A running animation keeps its clock, so the next tick still counts the time since the last
  // one.
  if (v.clock) return {true, false};
  v.clock = now;
  return {true, true};
}

bool finish_target(ScrollViewport& v, TargetChange change, NodeContext& c) {
  // Scrolling on at the end of the range gives false, so the event is not consumed here.
  if (!change.changed && !v.clock) return false;
  if (change.started) {
    c.context.ticks.push_back(c.node);
    c.context.redraw = true;
  }
  return true;
}

template <class W>
void on_widget(EventContext& context, NodeId node, std::function<void(W&)> action) {
  // The action runs when the queued update is applied, and is skipped if the node's widget is of
  // another type.
  context.updates.push_back({node, [action = std::move(action)](Widget& w) {
                               if (auto* typed = dynamic_cast<W*>(&w)) action(*typed);
                             }});
}

}  // namespace

bool ScrollViewport::event(const WidgetEvent& e, NodeContext& c) {
  const MonoInstant now = c.context.now;
  if (e.kind == WidgetEventKind::Wheel) {
    const Point start = start_of(*this, c);
    // Deltas that are not whole steps are applied directly and cancel a running animation; whole
    // steps go through the animated target.
    if (!e.whole) {
      const Point next{clampf(start.x + e.dx, 0, c.scroll_range_x), clampf(start.y + e.dy, 0, c.scroll_range_y)};
      clock.reset();
      if (next.x == c.scroll_x && next.y == c.scroll_y) return false;
      c.context.scroll_offsets.push_back({c.node, next.x, next.y});
      c.context.redraw = true;
      return true;
    }
    return finish_target(*this, set_target(*this, {start.x + e.dx, start.y + e.dy}, c, now), c);
  }
  if (e.kind != WidgetEventKind::Key || !e.down || e.chord.shift || e.chord.alt) return false;
  const Point start = start_of(*this, c);
  Point goal = start;
  switch (e.chord.key) {
    case keys::kPageUp:
    case keys::kPageDown:
      // Ctrl rules out the page keys but not Home and End.
      if (e.chord.ctrl) return false;
      // A page is 0.875 of the height: a 400 high viewport moves 350 and keeps 50 in view.
      goal.y += (e.chord.key == keys::kPageUp ? -kPageShare : kPageShare) * c.rect.height;
      break;
    case keys::kHome:
      goal.y = 0;
      break;
    case keys::kEnd:
      goal.y = c.scroll_range_y;
      break;
    default:
      return false;
  }
  return finish_target(*this, set_target(*this, goal, c, now), c);
}

bool ScrollViewport::tick(MonoInstant now, NodeContext& c) {
  // Requests left by the ScrollView are resolved here because this context holds the viewport's
  // own offsets and ranges. A jump replaces one axis and keeps the other's destination, and
  // pending deltas then add to the result.
  if (pending_jump) {
    const auto [axis, value] = *pending_jump;
    pending_jump.reset();
    Point goal = start_of(*this, c);
    (axis == 0 ? goal.x : goal.y) = value;
    set_target(*this, goal, c, now);
  }
  if (pending_mode != DeltaMode::None) {
    const Point start = start_of(*this, c);
    const Point goal{start.x + pending_dx, start.y + pending_dy};
    const DeltaMode mode = std::exchange(pending_mode, DeltaMode::None);
    pending_dx = pending_dy = 0;
    if (mode == DeltaMode::Animated) {
      set_target(*this, goal, c, now);
    } else {
      clock.reset();
      c.context.scroll_offsets.push_back(
          {c.node, clampf(goal.x, 0, c.scroll_range_x), clampf(goal.y, 0, c.scroll_range_y)});
      c.context.redraw = true;
    }
  }
  if (!clock) return false;
  const double dt = std::max(seconds_between(*clock, now), 0.0);
  // The current offset is read afresh on each tick and only the distance to the target shrinks:
  // with 100 to go, a tick after 30 ms leaves about 37. The tick that starts an animation has dt =
  // 0 and moves nothing.
  const auto k = static_cast<float>(std::exp(-dt / kTimeConstant));
  const Point next{target_x + (c.scroll_x - target_x) * k, target_y + (c.scroll_y - target_y) * k};
  c.context.redraw = true;
  // Both axes must be within half a unit before the offset lands exactly on the target and the
  // animation ends.
  if (std::fabs(next.x - target_x) < kSnap && std::fabs(next.y - target_y) < kSnap) {
    c.context.scroll_offsets.push_back({c.node, target_x, target_y});
    clock.reset();
    return false;
  }
  c.context.scroll_offsets.push_back({c.node, next.x, next.y});
  clock = now;
  return true;
}

ScrollBarGeometry ScrollBarWidget::geometry(Rect r) const {
  // When both bars are shown, at least 12 stays free at the end so that they do not overlap in the
  // corner.
  const float end_inset = state.both ? std::max(state.end_inset, kCorner) : state.end_inset;
  ScrollBarGeometry g;
  g.track_start = (axis ? r.y : r.x) + state.start_inset;
  g.track = std::max((axis ? r.height : r.width) - state.start_inset - end_inset, 0.0f);
  const float total = state.viewport + state.range;
  // For a track of 300, viewport 200 and range 400 the thumb is 300 * 200 / 600 = 100. At offset
  // 200 it stands at (300 - 100) * 200 / 400 = 100, halfway along its free travel.
  const float raw = total > 0 ? g.track * state.viewport / total : g.track;
  // The minimum length is applied first and the track limit last, so on a track shorter than 32
  // the thumb fills the track and does not overrun it.
  g.thumb = std::min(std::max(raw, kMinThumb), g.track);
  g.position = state.range > 0 ? (g.track - g.thumb) * state.offset / state.range : 0;
  return g;
}

void ScrollBarWidget::paint(DrawContext& context, const Rect& r, const PaintState&) {
  if (opacity <= 0) return;
  const bool faded_out = opacity < 1;
  if (faded_out) draw_push_opacity(context, opacity);
  const float p = progress;
  // Smooths the linear progress at both ends; the thickness grows from 5 to 8 with it.
  const float s = (3 - 2 * p) * p * p;
  const float w = 5 + 3 * s;
  const ScrollBarGeometry g = geometry(r);
  const Rect thumb = axis ? Rect{r.right() - 3 - w, g.track_start + g.position + 2, w, g.thumb - 4}
                          : Rect{g.track_start + g.position + 2, r.bottom() - 3 - w, g.thumb - 4, w};
  const bool busy = dragging || next_repeat.has_value();
  if (!contrast) {
    fill(context, thumb, w / 2, faded(theme_colors()[ThemeRole::TextSecondary], 0.3f + s * (busy ? 0.3f : 0.15f)));
  } else {
    const Rect track = axis ? Rect{thumb.x, g.track_start + 2, w, g.track - 4}
                            : Rect{g.track_start + 2, thumb.y, g.track - 4, w};
    fill(context, track, w / 2, fixed_color(0x000000, 0.22f));
    fill(context, thumb, w / 2, fixed_color(0x000000, 0.25f));
    // One device pixel in DIPs. Insetting the light thumb by this much leaves a thin dark rim
    // around it at any scale.
    const float px = 1 / drawing_scale(context);
    fill(context, {thumb.x + px, thumb.y + px, thumb.width - 2 * px, thumb.height - 2 * px}, w / 2 - px,
         fixed_color(0xffffff, busy ? 0.9f : 0.78f));
  }
  if (faded_out) draw_pop_opacity(context);
}

void ScrollBarWidget::page_step(const ScrollBarGeometry& g, NodeContext& c) {
  // Needs `next_repeat`, `page_direction` and `last_position` to be set first. Paging pauses once
  // the thumb reaches the pointer, but the repeat stays armed and resumes if the pointer moves
  // further the same way.
  if (!next_repeat) return;
  const bool beyond = page_direction < 0 ? last_position < g.position : last_position > g.position + g.thumb;
  if (!beyond) return;
  const float offset = clampf(state.offset + page_direction * state.viewport, 0, state.range);
  c.context.messages.push_back({Payload::of(ScrollBarScrollTo{offset, axis, true}), c.node});
}

void ScrollBarWidget::report(NodeContext& c) {
  c.context.redraw = true;
  const bool active = dragging || hovered || next_repeat.has_value();
  // The owner hears only about changes, not about every event.
  if (active != last_active) {
    last_active = active;
    c.context.messages.push_back({Payload::of(ScrollBarActive{axis, active}), c.node});
  }
  const float goal = active ? 1.0f : 0.0f;
  // A running animation keeps its clock, and the tick works out the goal again by itself. A fixed
  // bar never animates.
  if (!fixed && progress != goal && !hover_clock) {
    hover_clock = c.context.now;
    c.context.ticks.push_back(c.node);
  }
}

bool ScrollBarWidget::event(const WidgetEvent& e, NodeContext& c) {
  const ScrollBarGeometry g = geometry(c.rect);
  const float position = (axis ? e.y : e.x) - g.track_start;
  switch (e.kind) {
    case WidgetEventKind::HoverLeave:
      // During a drag or a held page press the pointer may leave the bar without ending the active
      // look.
      if (!dragging && !next_repeat && hovered) {
        hovered = false;
        report(c);
      }
      return false;
    case WidgetEventKind::PointerDown:
      if (e.button != 0 || !(c.target == c.node)) return false;
      if (position >= g.position && position < g.position + g.thumb) {
        dragging = true;
        // Remembers where on the thumb the press fell, so the thumb does not jump to the pointer
        // on the first move.
        grab = position - g.position;
      } else {
        page_direction = position < g.position ? -1.0f : 1.0f;
        last_position = position;
        next_repeat = instant_after(c.context.now, kFirstRepeat);
        c.context.timed_ticks.push_back({c.node, *next_repeat});
        page_step(g, c);
      }
      report(c);
      return true;
    case WidgetEventKind::PointerMove:
      if (dragging) {
        const float free = g.track - g.thumb;
        // The inverse of the position in `geometry`: with 200 free and a range of 400, moving the
        // thumb to 50 gives offset 100. A thumb that fills the track has no travel and gives 0.
        const float offset = free > 0 ? state.range * std::min(std::max(position - grab, 0.0f), free) / free : 0;
        c.context.messages.push_back({Payload::of(ScrollBarScrollTo{offset, axis, false}), c.node});
        return true;
      }
      if (next_repeat) {
        last_position = position;
        return true;
      }
      if (!hovered) {
        hovered = true;
        report(c);
      }
      return true;
    case WidgetEventKind::PointerUp: {
      if (e.button != 0 || !(dragging || next_repeat)) return false;
      dragging = false;
      next_repeat.reset();
      const Rect& r = c.rect;
      // Leaving the bar was ignored while the button was held, so hover is worked out again from
      // the release point.
      hovered = e.x >= r.x && e.x < r.right() && e.y >= r.y && e.y < r.bottom();
      report(c);
      return true;
    }
    case WidgetEventKind::CaptureLost:
      dragging = false;
      next_repeat.reset();
      hovered = false;
      report(c);
      return true;
    default:
      return false;
  }
}

bool ScrollBarWidget::tick(MonoInstant now, NodeContext& c) {
  if (next_repeat && now >= *next_repeat) {
    // Counted from `now` and not from the missed deadline, so a late tick pages once and does not
    // catch up in a burst.
    next_repeat = instant_after(now, kRepeat);
    c.context.timed_ticks.push_back({c.node, *next_repeat});
    // The geometry is computed again because the offset may have changed since the press.
    page_step(geometry(c.rect), c);
  }
  if (!hover_clock) return false;
  const float goal = next_repeat || dragging || hovered ? 1.0f : 0.0f;
  // Progress moves linearly: 30 ms is a quarter of the 0.12 s run. Clearing the clock at the goal
  // lets `report` start the next one.
  const auto step = static_cast<float>(std::max(seconds_between(*hover_clock, now), 0.0) / kHoverSeconds);
  progress = goal > progress ? std::min(progress + step, goal) : std::max(progress - step, goal);
  hover_clock = progress == goal ? std::nullopt : std::optional(now);
  c.context.redraw = true;
  return progress != goal;
}

std::pair<NodeId, NodeId> add_scroll_bars(UiTree& tree, NodeId node, ScrollBarWidget horizontal,
                                          ScrollBarWidget vertical) {
  // The stack layout lays the bars over the content, so they take no space from it.
  node_at(tree, node).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Stack};
  mark_node_dirty(tree, node);
  horizontal.axis = 0;
  vertical.axis = 1;
  const NodeId h = add_widget_with_rect(tree, node, Rect{}, std::move(horizontal));
  node_at(tree, h).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, kBarThickness},
                                     .align_self = static_cast<uint8_t>(Align::End)};
  const NodeId v = add_widget_with_rect(tree, node, Rect{}, std::move(vertical));
  node_at(tree, v).style = NodeStyle{.width = {SizeKind::Fixed, kBarThickness}, .height = {SizeKind::Fill, 1},
                                     .align_self = static_cast<uint8_t>(Align::End)};
  // Both bars start out hidden.
  set_node_visible(tree, h, false);
  set_node_visible(tree, v, false);
  return {h, v};
}

void ScrollView::mount(UiTree& tree, NodeId self) {
  viewport = add_widget_with_rect(tree, self, Rect{}, ScrollViewport{});
  UiNode& port = node_at(tree, viewport);
  port.style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fill, 1}};
  port.layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column, .scroll = true};
  port.clips = 1;
  std::tie(horizontal_bar, vertical_bar) = add_scroll_bars(tree, self, ScrollBarWidget{}, ScrollBarWidget{});
  // Any link these ids already have is removed first, so each bar ends up tied to exactly one
  // viewport and axis.
  std::erase_if(tree.scroll_bar_links, [&](const ScrollBarLink& l) {
    return l.bar == horizontal_bar || l.bar == vertical_bar;
  });
  tree.scroll_bar_links.push_back({horizontal_bar, viewport, 0});
  tree.scroll_bar_links.push_back({vertical_bar, viewport, 1});
  mounted = true;
}

bool ScrollView::event(const WidgetEvent& e, NodeContext& c) {
  if (!mounted || e.kind != WidgetEventKind::Wheel) return false;
  // The bars are siblings of the viewport, so a wheel event aimed at them is passed on by hand.
  // Deltas add up until the viewport's tick, and the last event decides between an animated and an
  // immediate move.
  if (!(c.target == horizontal_bar || c.target == vertical_bar)) return false;
  const float dx = e.dx, dy = e.dy;
  const auto mode = e.whole ? ScrollViewport::DeltaMode::Animated : ScrollViewport::DeltaMode::Immediate;
  on_widget<ScrollViewport>(c.context, viewport, [dx, dy, mode](ScrollViewport& v) {
    v.pending_dx += dx;
    v.pending_dy += dy;
    v.pending_mode = mode;
  });
  c.context.ticks.push_back(viewport);
  return true;
}

bool ScrollView::message(Payload& payload, NodeContext& c) {
  if (payload.get<ScrollBarActive>()) return true;
  const ScrollBarScrollTo* to = payload.get<ScrollBarScrollTo>();
  if (!to) return false;
  const uint8_t axis = to->axis;
  const float offset = to->offset;
  if (to->animated) {
    on_widget<ScrollViewport>(c.context, viewport, [axis, offset](ScrollViewport& v) {
      v.pending_jump = std::pair{axis, offset};
    });
    c.context.ticks.push_back(viewport);
    return true;
  }
  // A thumb drag sets the offset directly. The viewport's animation has to stop, or its next tick
  // would pull the content back towards the old target.
  on_widget<ScrollViewport>(c.context, viewport, [](ScrollViewport& v) { v.clock.reset(); });
  c.context.scroll_axes.push_back({viewport, axis, offset});
  c.context.redraw = true;
  return true;
}

void ScrollBarHost::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).hit_self = 0;
  ScrollBarWidget bar;
  bar.contrast = contrast;
  bar.opacity = 1;
  bar.progress = always_expanded ? 1.0f : 0.0f;
  // A bar that is always expanded starts at full progress, and `fixed` keeps it from animating
  // away from it.
  bar.fixed = always_expanded;
  std::tie(horizontal_bar, vertical_bar) = add_scroll_bars(tree, self, bar, bar);
  mounted = true;
}

void ScrollBarHost::show_and_postpone(NodeContext& c) {
  shown = true;
  // Each call moves the deadline to 1.2 s from now. A fade in progress keeps its clock, so no
  // elapsed time is dropped.
  hide_deadline = instant_after(c.context.now, kHideAfter);
  if (!fade_clock) fade_clock = c.context.now;
  c.context.ticks.push_back(c.node);
}

bool ScrollBarHost::message(Payload& payload, NodeContext& c) {
  if (const ScrollBarActive* a = payload.get<ScrollBarActive>()) {
    (a->axis == 0 ? horizontal_active : vertical_active) = a->active;
    if (a->active && auto_hide) show_and_postpone(c);
    return true;
  }
  if (const ScrollBarScrollTo* to = payload.get<ScrollBarScrollTo>()) {
    if (auto_hide) show_and_postpone(c);
    // The payload is replaced and reported as unhandled, so the owner receives the scroll request
    // in its place.
    payload = Payload::of(ScrollHostScrollTo{to->offset, to->axis});
    return false;
  }
  return false;
}

bool ScrollBarHost::tick(MonoInstant now, NodeContext& c) {
  if (!auto_hide) return false;
  if (hide_deadline) {
    if (now >= *hide_deadline) {
      // A bar still in use at the deadline buys another 1.2 s; otherwise the fade-out begins.
      if (!horizontal_active && !vertical_active) {
        shown = false;
        hide_deadline.reset();
        if (!fade_clock) fade_clock = now;
      } else {
        hide_deadline = instant_after(now, kHideAfter);
        c.context.timed_ticks.push_back({c.node, *hide_deadline});
      }
    } else {
      // Asks again for a tick at the deadline, which other activity may have moved.
      c.context.timed_ticks.push_back({c.node, *hide_deadline});
    }
  }
  if (!fade_clock) return false;
  const float goal = shown ? 1.0f : 0.0f;
  const double dt = std::max(seconds_between(*fade_clock, now), 0.0);
  // Fading in takes 0.15 s and fading out 0.3 s. A reversal continues from the current opacity.
  opacity = goal > opacity ? std::min(opacity + static_cast<float>(dt / kFadeIn), goal)
                           : std::max(opacity - static_cast<float>(dt / kFadeOut), goal);
  fade_clock = opacity == goal ? std::nullopt : std::optional(now);
  const float value = opacity;
  for (const NodeId bar : {horizontal_bar, vertical_bar}) {
    on_widget<ScrollBarWidget>(c.context, bar, [value](ScrollBarWidget& b) { b.opacity = value; });
  }
  c.context.redraw = true;
  return opacity != goal;
}

NodeId add_scroll_view(UiTree& tree, NodeId parent, Rect rect) {
  return add_widget_with_rect(tree, parent, rect, ScrollView{});
}

NodeId add_styled_scroll_view(UiTree& tree, NodeId parent, const NodeStyle& style) {
  const NodeId id = add_styled_child(tree, parent, style);
  ScrollView view;
  // `mount` stores the child ids in `view`, so the move afterwards carries them into the node.
  view.mount(tree, id);
  node_at(tree, id).widget = std::make_unique<ScrollView>(std::move(view));
  return id;
}

NodeId scroll_view_viewport(const UiTree& tree, NodeId scroll_view) {
  // The node must hold a widget. For one that is not a ScrollView the given id comes back
  // unchanged.
  const Widget& w = *node_at(tree, scroll_view).widget;
  return w.type_id() == type_id_of<ScrollView>() ? static_cast<const ScrollView&>(w).viewport : scroll_view;
}

}  // namespace velk::kit
