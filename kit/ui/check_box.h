// A check box with a text label, and the rounded card background that views
// place behind their content.
#pragma once

#include <string>

#include "kit/core/widget.h"

namespace velk::kit {

// Each toggle posts the new checked value (a bool) to the check box's node.
class CheckBox final : public WidgetOf<CheckBox> {
 public:
  std::string label;
  bool checked = false;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool has_width, float width, TextMeasure& measure) override;

 private:
  void toggle(NodeContext& context);
};

class CardFrame final : public WidgetOf<CardFrame> {
 public:
  float fill_alpha = 1.0f;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

}  // namespace velk::kit
