// A tab-like filter button: a label, an optional item count, an optional
// check box and close button, as a pill or a box. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/core/widget.h"

namespace velk::kit {

class CountedTab final : public WidgetOf<CountedTab> {
 public:
  std::optional<uint64_t> count;
  std::string label;
  float widest_count = 0;  // never shrinks, so the tab keeps its width
  bool selected = false;
  bool pill = true;
  bool closable = false;
  bool compact = false;
  uint8_t check = 2;  // 0 unchecked, 1 checked, 2 no check box

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  void mount(UiTree& tree, NodeId self) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

}  // namespace velk::kit
