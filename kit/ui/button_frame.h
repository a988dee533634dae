// A button's background and border for its state, and the focus ring that
// pressable widgets draw around themselves.
#pragma once

#include "kit/core/widget.h"

namespace velk::kit {

class DrawContext;

// Rounded background and border in the theme's colours: the accent when on,
// the hover fill when hovered or pressed; faded when disabled.
void paint_button_frame(DrawContext& context, Rect rect, bool on, const PaintState& state);

// A 2 DIP outline in the accent colour.
void draw_focus_ring(DrawContext& context, Rect rect, float radius);

}  // namespace velk::kit
