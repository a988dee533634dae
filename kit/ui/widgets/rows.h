// The labelled setting row: a title and an optional description, a slot for
// the row's control, and the reset marker at its left edge while the value
// differs from its default. The marker grows into a tab with a reset arrow
// while the pointer is over the row's left edge or the row has the focus;
// clicking it or pressing the row's reset chord posts `ResetRequested`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "kit/core/ui_window.h"

namespace velk::kit {

struct ResetRequested {};

struct RowMarker {
  std::optional<MonoInstant> shown_at;  // none: no marker
  MonoInstant anim_at;                  // the current expand or collapse began
  std::optional<MonoInstant> hidden_at; // present while disappearing
  float expand_from = 0;
  float icon_from = 0;
  bool expanded = false;  // the direction of the current animation

  bool present() const { return shown_at.has_value(); }
  bool steady() const { return shown_at && !hidden_at; }  // present, not disappearing
  // Expansion A and icon reveal B at `now`.
  float expansion(MonoInstant now) const;
  float icon(MonoInstant now) const;
  // Continues from the current values towards `expand`.
  void retarget(bool expand, MonoInstant now);
};

class LabeledRow final : public WidgetOf<LabeledRow> {
 public:
  std::optional<std::pair<std::string, std::string>> texts;  // title, description; moved into labels
  bool has_control = false;
  float control_min_width = 0;
  std::optional<float> label_share;  // title column : control slot = share : 1 − share
  float label_min_width = 0;
  float label_max_width = 0;
  RowMarker marker;
  std::optional<NodeId> control_node;
  std::optional<KeyChord> reset_chord;
  bool top_rule = false;
  bool hovered = false;
  bool focused = false;
  MonoInstant clock;  // the last event or tick: the paint's time

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  void mount(UiTree& tree, NodeId self) override;
  bool tick(MonoInstant now, NodeContext& context) override;

 private:
  void follow_interest(NodeContext& context);
};

// Turns the marker on (`differs`) or off, animated.
void row_highlight_set(LabeledRow& row, bool differs, MonoInstant now);
// The row with a fresh marker: shown at once when `differs` (as if it had
// appeared a second ago), else none.
LabeledRow labeled_row_refresh(LabeledRow row, bool differs, MonoInstant now);

// The same on the live row of a window at the window's clock, with the
// ticks the animation needs.
void row_highlight_set(UiWindow& window, NodeId row, bool differs);

NodeRef add_labeled_row(UiWindow& window, NodeId parent, LabeledRow row);

}  // namespace velk::kit
