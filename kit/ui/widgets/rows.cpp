/*
 * Builds a setting row and drives the reset marker at its left edge. The marker stores start times
 * and start values, not current ones: its shape is computed from the time elapsed whenever it is
 * painted. Events and ticks save their time in `clock`, which the paint reads, and ticks keep
 * going until the running animation is over. Hover and focus widen the marker, `row_highlight_set`
 * makes it appear or disappear, and a click or the reset chord posts a request while the marker is
 * steady.
 */
#include "kit/ui/widgets/rows.h"

#include <algorithm>
#include <cmath>

#include "kit/core/ui_update.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/anim.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/paint_rules.h"

namespace velk::kit {
namespace {

constexpr float kMarkerZone = 26;
// Animation lengths in seconds.
constexpr double kAppear = 0.34;
constexpr double kExpand = 0.26;
constexpr double kCollapse = 0.16;
constexpr double kDisappear = 0.18;

double since(MonoInstant from, MonoInstant now) { return std::max(seconds_between(from, now), 0.0); }
float easef(double x1, double y1, double x2, double y2, double p) {
  return static_cast<float>(ease(x1, y1, x2, y2, p));
}

bool chord_matches(const KeyChord& want, const KeyChord& got) {
  return want.key == got.key && want.ctrl == got.ctrl && want.shift == got.shift && want.alt == got.alt &&
         want.cmd == got.cmd;
}

void start_anew(LabeledRow& row, MonoInstant now) {
  // Resetting the whole marker also drops a disappearance in progress. A row that is already
  // hovered or focused starts to expand at once, with no new event needed.
  RowMarker& m = row.marker;
  m = RowMarker{.shown_at = now, .anim_at = now};
  if (row.hovered || row.focused) m.retarget(true, now);
}

}  // namespace

float RowMarker::expansion(MonoInstant now) const {
  const double e = since(anim_at, now);
  if (expanded) return expand_from + (1 - expand_from) * easef(0.2, 0, 0.2, 1, std::min(e / kExpand, 1.0));
  return expand_from * (1 - easef(0.4, 0, 0.6, 1, std::min(e / kCollapse, 1.0)));
}

float RowMarker::icon(MonoInstant now) const {
  const double e = since(anim_at, now);
  // The arrow waits 0.06 s and then takes 0.2 s, so it finishes with the tab at 0.26 s. On
  // collapse it is gone after 0.12 s, before the tab closes at 0.16 s.
  if (expanded) return icon_from + (1 - icon_from) * easef(0.2, 0, 0.2, 1, std::clamp((e - 0.06) / 0.2, 0.0, 1.0));
  return icon_from * (1 - easef(0.42, 0, 1, 1, std::min(e / 0.12, 1.0)));
}

void RowMarker::retarget(bool expand, MonoInstant now) {
  // Both values must be sampled before `expanded` and `anim_at` change, since they are computed
  // from them; sampling later would make a reversed animation jump.
  expand_from = expansion(now);
  icon_from = icon(now);
  expanded = expand;
  anim_at = now;
}

void row_highlight_set(LabeledRow& row, bool differs, MonoInstant now) {
  RowMarker& m = row.marker;
  // A steady marker either starts to leave or follows hover and focus. A marker that is absent or
  // leaving starts anew when `differs` is set and is left as it is otherwise, so repeated calls do
  // not restart a disappearance.
  if (m.steady()) {
    if (!differs) {
      if (m.expanded) m.retarget(false, now);
      m.hidden_at = now;
    } else if ((row.hovered || row.focused) != m.expanded) {
      m.retarget(row.hovered || row.focused, now);
    }
    return;
  }
  if (differs) start_anew(row, now);
}

LabeledRow labeled_row_refresh(LabeledRow row, bool differs, MonoInstant now) {
  // One second is longer than each of the marker's animations, so they read as finished. The
  // seconds are kept from going below 0.
  const MonoInstant second_ago{now.seconds > 0 ? now.seconds - 1 : 0, now.nanoseconds};
  row.marker = RowMarker{.anim_at = second_ago};
  if (differs) row.marker.shown_at = second_ago;
  return row;
}

void LabeledRow::mount(UiTree& tree, NodeId self) {
  // The left padding of 28 keeps the children clear of the 26-wide marker zone. The extra 1 at the
  // top makes room for the rule.
  node_at(tree, self).layout = ContainerLayout{.padding = {28, top_rule ? 11.0f : 10.0f, 18, 10},
                                               .gap = 16,
                                               .align_items = Align::Center,
                                               .direction = Direction::Row};
  NodeStyle title_style{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fit, 0}};
  // With a share of 0.4 the title column gets weight 0.4 and the control slot 0.6, and the slot is
  // created whatever `has_control` says.
  if (label_share) {
    title_style.width.value = *label_share;
    title_style.min_size.width = label_min_width;
    title_style.max_size.width = label_max_width;
  }
  const NodeId title = add_styled_child(tree, self, title_style);
  node_at(tree, title).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
  if (label_share) {
    control_node = add_styled_child(tree, self, {.width = {SizeKind::Fill, 1 - *label_share}, .height = {SizeKind::Fit, 0}});
    node_at(tree, *control_node).layout = ContainerLayout{.align_items = Align::Center, .direction = Direction::Row};
  } else if (has_control) {
    control_node = add_styled_child(
        tree, self, {.width = {SizeKind::Fit, 0}, .height = {SizeKind::Fit, 0}, .min_size = {control_min_width, 0}});
    node_at(tree, *control_node).layout =
        ContainerLayout{.align_items = Align::Center, .justify = Align::End, .direction = Direction::Row};
  }
  if (!texts) return;
  // The strings are moved into the labels and `texts` is cleared, so a second mount would add no
  // labels.
  auto [title_text, description] = std::move(*texts);
  texts.reset();
  Label t;
  t.text = std::move(title_text);
  t.font = {.size = 14};
  t.line_height = 20;
  t.line_limit = 1;
  add_fit_widget_node(tree, title, std::move(t));
  if (description.empty()) return;
  Label d;
  d.text = std::move(description);
  d.font = {.size = 12};
  d.color = static_cast<uint8_t>(LabelColor::Secondary);
  d.line_height = 16;
  d.line_limit = 2;
  const NodeId id = add_fit_widget_node(tree, title, std::move(d));
  node_at(tree, id).style->margin = {0, 2, 0, 0};
}

void LabeledRow::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  float y = r.y, h = r.height;
  if (top_rule) {
    line(context, r.x, r.y + 0.5f, r.x + r.width, r.y + 0.5f, t[ThemeRole::Border], 1);
    y += 1;
    h -= 1;
  }
  const bool ring = state.focus_ring != 0;
  if (ring) {
    draw_focus_outline(context, {r.x + 6, y + 6, std::max(r.width - 12, 0.0f), std::max(h - 12, 0.0f)}, 9);
  }
  if (!marker.present()) return;
  const MonoInstant now = clock;
  // `u` scales the marker's width, `v` its height and alpha. Both rise together on appearing; on
  // disappearing the width shrinks only to 0.3 while `v` goes to 0.
  float u = 1, v = 1;
  if (!marker.hidden_at) {
    u = v = easef(0.2, 0, 0.2, 1, std::min(since(*marker.shown_at, now) / kAppear, 1.0));
  } else {
    const float gone = easef(0.5, 0, 0.75, 0, std::min(since(*marker.hidden_at, now) / kDisappear, 1.0));
    u = 1 - 0.7f * gone;
    v = 1 - gone;
  }
  const float a = marker.expansion(now);
  const float b = marker.icon(now);
  // The focus outline is drawn from r.x + 3, so with a ring the marker moves 5 inwards and keeps
  // its 12 margin even when expanded.
  const float c = ring ? r.x + 5 : r.x;
  // The width runs from 3 collapsed to 18 expanded. Without a ring the margin shrinks from 12 to
  // 8, so at h = 52 the full height grows from 28 to 36.
  const float bw = (15 * a + 3) * u;
  const float m = ring ? 12 : 12 - 4 * a;
  const float bh = std::max(h - 2 * m, 0.0f) * v;
  if (bw > 0 && bh > 0) {
    // The fill starts one radius to the left of `c` and the clip cuts that part off, which leaves
    // a straight left edge and rounded right corners.
    draw_push_clip(context, {c, y, r.width, h});
    const float radius = std::clamp(1.5f + 4.5f * a, 0.0f, std::min(bw / 2, bh / 2));
    fill(context, {c - radius, y + (h - bh) / 2, bw + radius, bh}, radius, faded(t[ThemeRole::Accent], v));
    draw_pop_clip(context);
  }
  if (!marker.hidden_at && b > 0) {
    // The arrow grows from 7.2 to 12 and is centred 9 from the marker's edge, the middle of the
    // expanded width of 18.
    const float s = (0.4f * b + 0.6f) * 12;
    const ThemeColor arrow = faded(t[ThemeRole::OnAccent], v * b);
    draw_icon(context, Icon::RotateCounterClockwise, c + 9 - s / 2, y + h / 2 - s / 2, s, arrow.color, arrow.alpha,
              1.4f);
  }
}

void LabeledRow::follow_interest(NodeContext& c) {
  if (!marker.steady()) return;
  const bool want = hovered || focused;
  if (want != marker.expanded) marker.retarget(want, c.context.now);
  c.context.ticks.push_back(c.node);
  c.context.redraw = true;
}

bool LabeledRow::event(const WidgetEvent& e, NodeContext& c) {
  clock = c.context.now;
  // Handled before the target test below, so the chord also works when the event is aimed at a
  // child such as the control. The message then names that target, while a click names the row.
  if (e.kind == WidgetEventKind::Key && e.down && reset_chord && marker.steady() &&
      chord_matches(*reset_chord, e.chord)) {
    c.context.messages.push_back({Payload::of(ResetRequested{}), c.target});
    return true;
  }
  const bool in_zone = e.x - c.rect.x < kMarkerZone;
  switch (e.kind) {
    case WidgetEventKind::FocusGained:
    case WidgetEventKind::FocusLost:
      focused = e.kind == WidgetEventKind::FocusGained;
      follow_interest(c);
      return false;
    default:
      break;
  }
  // Pointer events aimed at a child do not count as being over the marker.
  if (!(c.target == c.node)) return false;
  switch (e.kind) {
    case WidgetEventKind::PointerMove: {
      const bool over = marker.steady() && in_zone;
      if (over != hovered) {
        hovered = over;
        follow_interest(c);
      }
      return false;
    }
    case WidgetEventKind::HoverLeave:
      if (hovered) {
        hovered = false;
        follow_interest(c);
      }
      return false;
    case WidgetEventKind::Click:
      if (!marker.steady() || !in_zone) return false;
      c.context.messages.push_back({Payload::of(ResetRequested{}), c.node});
      return true;
    default:
      return false;
  }
}

bool LabeledRow::tick(MonoInstant now, NodeContext& c) {
  clock = now;
  if (!marker.present()) return false;
  c.context.redraw = true;
  if (marker.hidden_at) {
    // Clearing both times makes the marker absent, and a later difference can start it anew.
    if (since(*marker.hidden_at, now) >= kDisappear) {
      marker.shown_at.reset();
      marker.hidden_at.reset();
      return false;
    }
    return true;
  }
  // Runs until both the appearance and the expand or collapse are over; the arrow's own timing
  // fits inside the latter.
  return since(*marker.shown_at, now) < kAppear ||
         since(marker.anim_at, now) < (marker.expanded ? kExpand : kCollapse);
}

void row_highlight_set(UiWindow& window, NodeId id, bool differs) {
  LabeledRow* row = node_widget_mut<LabeledRow>(window, id);
  if (!row) return;
  const MonoInstant now = ui_now(window);
  // The paint reads `clock`, so it has to be brought up to date before the animation starts; an
  // older time would show the wrong phase.
  row->clock = now;
  row_highlight_set(*row, differs, now);
  if (std::find(window.tick_list.begin(), window.tick_list.end(), id) == window.tick_list.end())
    window.tick_list.push_back(id);
  request_window_repaint(window);
}

NodeRef add_labeled_row(UiWindow& window, NodeId parent, LabeledRow row) {
  return add_widget_child(window, parent, std::move(row));
}

}  // namespace velk::kit
