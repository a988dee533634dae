// A vertical list whose children the user reorders by dragging: the dragged
// child follows the pointer, the others slide out of its way, and the release
// tells the owner which position moved where. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kit/core/widget.h"

namespace velk::kit {

struct ItemMoved {
  uint64_t from = 0;
  uint64_t to = 0;
  friend bool operator==(const ItemMoved&, const ItemMoved&) = default;
};

class ReorderList final : public WidgetOf<ReorderList> {
 public:
  std::vector<float> offsets;  // one per child while dragging
  std::optional<std::vector<std::pair<NodeId, Rect>>> snapshot;
  uint64_t dragged = 0;
  float press_x = 0;
  float press_y = 0;
  float drag_offset = 0;
  bool started = false;
  std::optional<MonoInstant> last_tick;
  float gap = 0;

  bool event(const WidgetEvent& event, NodeContext& context) override;
  void mount(UiTree& tree, NodeId self) override;
  bool tick(MonoInstant now, NodeContext& context) override;
};

// The card of one list child; draws a shadow while it is lifted.
class ReorderItemFrame final : public WidgetOf<ReorderItemFrame> {
 public:
  float radius = 8;
  bool dragging = false;

  void mount(UiTree& tree, NodeId self) override;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

}  // namespace velk::kit
