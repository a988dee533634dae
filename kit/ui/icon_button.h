// A square button showing one icon of the kit's icon set.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/core/icons.h"
#include "kit/core/widget.h"

namespace velk::kit {

class IconButton final : public WidgetOf<IconButton> {
 public:
  std::optional<Tooltip> tip;
  float size = 32;  // DIP
  Icon icon = Icon::Close;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool, float, TextMeasure&) override { return {size, size}; }
  std::optional<Tooltip> tooltip() const override { return tip; }
};

// The icon's side in device pixels for a button of `size` DIP at total
// scale `scale`: always 2 more than a multiple of 4, so that 1.4 DIP strokes
// of a centred icon land on whole pixels.
float icon_button_icon_pixels(float size, float scale);

}  // namespace velk::kit
