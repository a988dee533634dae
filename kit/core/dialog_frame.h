// The frame of a dialog-style window: a body region over a button row, and
// a window drag area wherever no interactive widget lies. The widget set
// derives the painted frame from it.
#pragma once

#include <optional>

#include "kit/core/ui_tree.h"

namespace velk::kit {

class DialogFrame : public WidgetOf<DialogFrame> {
 public:
  std::optional<NodeId> body;
  std::optional<NodeId> buttons;

  void mount(UiTree& tree, NodeId self) override;
  WindowHitArea window_hit_area() const override { return WindowHitArea::Drag; }
};

}  // namespace velk::kit
