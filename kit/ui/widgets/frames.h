// The dialog frame with its panel and button footer, the splitter between
// dock panels and the small close button of a tab.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/core/dialog_frame.h"
#include "kit/core/ui_window.h"

namespace velk::kit {

// The raised fill with a 1-DIP border of radius 8; the palette window's
// root panel draws the same.
void paint_panel(DrawContext& context, Rect rect);

// The tree's dialog frame (a content area over a button footer, a window
// drag area wherever no interactive widget lies) with its panel painted and
// a `DialogFooter` in the footer node.
class PaintedDialogFrame final : public DialogFrame {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  void mount(UiTree& tree, NodeId self) override;
};

// The footer's panel fill and its rule along the top.
class DialogFooter final : public WidgetOf<DialogFooter> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

// A dialog window's tree: the root (0, 0, 420, 10000) over the painted frame.
NewUiTree new_dialog_tree(uint32_t dpi);

// Posted by a splitter from its own node.
struct SplitterDrag {
  uint8_t tag = 0;
  uint64_t id = 0;
  uint32_t phase = 0;  // 0 start, 1 move, 2 end
  float delta = 0;     // along the axis, from the press
  std::vector<uint64_t> path;
};

class Splitter final : public WidgetOf<Splitter> {
 public:
  bool dragging = false;
  float press_position = 0;
  uint64_t id = 0;
  std::vector<uint64_t> path;
  uint8_t axis = 0;  // 0: a vertical line dragged along x; 1: horizontal, along y

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  CursorKind cursor() const override { return axis == 0 ? CursorKind::SizeWestEast : CursorKind::SizeNorthSouth; }

 private:
  void post(NodeContext& context, uint32_t phase, float delta) const;
};

struct TabCloseClicked {};

class TabCloseButton final : public WidgetOf<TabCloseButton> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
};

}  // namespace velk::kit
