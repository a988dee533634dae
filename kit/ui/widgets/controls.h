// Small controls: a slider over discrete positions, a square icon button
// that opens a menu of text items, and a field showing a key chord as keycaps.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/icons.h"
#include "kit/core/widget.h"
#include "kit/ui/widgets/chips.h"

namespace velk::kit {

struct SliderPreview {
  uint64_t position = 0;
};
// A drag ended (a position) or was cancelled (none); or a key chose a position.
struct SliderCommit {
  std::optional<uint64_t> position;
};
struct MenuItemChosen {
  uint64_t index = 0;
};

class Slider final : public WidgetOf<Slider> {
 public:
  bool dragging = false;
  uint64_t drag_position = 0;
  std::vector<uint64_t> marks;
  uint64_t count = 0;     // positions 0 .. count - 1
  uint64_t position = 0;  // committed; only the owner changes it
  uint64_t page = 0;      // 0 counts as 1
  bool reversed = false;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool, float, TextMeasure&) override { return {120, 18}; }
};

// The position under a pointer at `x` over a slider at `rect`.
uint64_t slider_position_at(const Slider& slider, const Rect& rect, float x);
// The x of a position's centre.
float slider_x(const Slider& slider, const Rect& rect, uint64_t position);

class IconMenuButton final : public WidgetOf<IconMenuButton> {
 public:
  std::string title;
  std::vector<std::string> items;
  std::vector<uint64_t> separators;  // a line before each listed item but the first
  std::vector<bool> checked;
  std::vector<uint64_t> disabled;
  bool compact = false;
  bool flat = false;
  Icon icon = Icon::ChevronDown;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool, float, TextMeasure&) override { return compact ? Size{28, 28} : Size{32, 32}; }
};

class KeyChordField final : public WidgetOf<KeyChordField> {
 public:
  ChordCaps chord;
  bool locked = false;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

}  // namespace velk::kit
