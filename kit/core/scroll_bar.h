// The overlay scroll bar of one axis of a scrolled node, as the tree sees
// it: the values the layout step writes after every layout. Its drawing and
// dragging belong to the widget set.
#pragma once

#include "kit/core/widget.h"

namespace velk::kit {

struct ScrollBarState {
  float start_inset = 0;  // DIP kept clear at the track's start and end
  float end_inset = 0;
  float offset = 0;       // the scrolled node on the bar's axis: its scroll offset,
  float range = 0;        // max(content - size, 0)
  float viewport = 0;     // and its size
  bool both = false;      // the bar of the other axis is needed too
  friend bool operator==(const ScrollBarState&, const ScrollBarState&) = default;
};

class ScrollBar : public WidgetOf<ScrollBar> {
 public:
  ScrollBarState state;
};

}  // namespace velk::kit
