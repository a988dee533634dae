// The tree core's small widgets: a text label and the dimming backdrop
// behind a modal panel, with the two operations that add a label node.
#pragma once

#include <cstdint>
#include <string>

#include "kit/core/ui_window.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"

namespace velk::kit {

// Colour values of a label: entries of the theme's colour table, and a fixed
// near-white for text over images.
enum class LabelColor : uint8_t { Text = 0, Secondary = 1, Accent = 2, Warning = 3, Error = 4, OnImage = 5 };

class Label final : public WidgetOf<Label> {
 public:
  std::string text;
  FontSpec font;
  uint64_t line_limit = 1;  // 1: a single line; 0: no limit
  float line_height = 0;
  uint8_t balance = 0;  // wrap at the narrowest width that keeps the line count
  uint8_t dim = 0;      // half the colour's alpha
  TextAlign align = TextAlign::Left;
  TextOverflow overflow = TextOverflow::EllipsisEnd;
  uint8_t color = 0;  // a `LabelColor`

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;

  // The block paint and measure share.
  TextBlock block() const;
};

// The label's colour in the current theme for its value, dim flag and state.
ThemeColor label_color(const Label& label, const PaintState& state);

class Backdrop final : public WidgetOf<Backdrop> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

// An empty child at a zero rectangle, the label its widget, no style; dirty.
NodeRef add_label_child(UiWindow& window, NodeId parent, Label label);
// The same with the given style.
void add_label_node(NodeRef parent, Label label, NodeStyle style);

}  // namespace velk::kit
