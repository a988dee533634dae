// Read-only, selectable text: paragraphs in one font and colour, wrapped at
// spaces when asked, selected by pointer and keys, copied to the clipboard.
// Offsets are UTF-8 byte offsets on character boundaries. UI thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/widget.h"

namespace velk::kit {

enum class SelectUnit : uint8_t { Character = 0, Word = 1, Line = 2 };

struct TextLine {
  uint64_t start = 0;
  uint64_t end = 0;       // exclusive, never the line feed
  bool hard_end = false;  // a line feed or the end of the text follows
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

class TextView : public WidgetOf<TextView> {
 public:
  enum class Drag : uint8_t { None = 0, NoStep = 1, Stepped = 2 };
  struct Press {
    MonoInstant at;
    float x = 0;
    float y = 0;
    SelectUnit unit = SelectUnit::Character;
  };
  struct LineCache {
    std::vector<TextLine> lines;  // empty: not laid out
    bool wrapped = false;
    float wrap_width = 0;
    float max_line_width = 0;
    bool busy = false;
  };

  std::string text;
  FontSpec font;
  float line_height = 16;
  std::array<float, 4> padding{};  // left, top, right, bottom
  bool wrap = false;
  uint8_t color_role = 0;  // 0 text, 1 muted, 2 accent, 3 warning, 4 error, 5 light grey
  uint64_t anchor = 0;
  uint64_t caret = 0;
  std::optional<float> goal_x;
  MonoInstant caret_since;
  std::optional<Press> last_press;
  Drag drag = Drag::None;
  MonoInstant last_step;
  std::pair<uint64_t, uint64_t> drag_origin{0, 0};
  SelectUnit drag_unit = SelectUnit::Character;
  float drag_x = 0;
  float drag_y = 0;
  float carry_x = 0;
  float carry_y = 0;
  bool focused = false;
  mutable LineCache cache;
  uint64_t (*clock_ns)() = nullptr;  // the monotonic clock for the caret blink; none: the system's

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  uint8_t edit_action(EditAction action) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool has_width, float width, TextMeasure& measure) override;
  bool tick(MonoInstant now, NodeContext& context) override;
  CursorKind cursor() const override { return CursorKind::IBeam; }

  uint64_t selection_start() const { return std::min(anchor, caret); }
  uint64_t selection_end() const { return std::max(anchor, caret); }
  MonoInstant now() const;
};

TextView text_view_new(std::string text, FontSpec font, float line_height, MonoInstant now);
// Adds the view at a rectangle, focusable; the text does not change afterwards.
NodeId add_text_view(UiTree& tree, NodeId parent, Rect rect, TextView view);

// The cached line layout at `width`, wrapped when the view wraps and `may_wrap`.
const std::vector<TextLine>& text_view_lines(const TextView& view, TextMeasure& measure, float width, bool may_wrap);
// The offset nearest to a point relative to the text origin.
uint64_t text_view_hit(const TextView& view, TextMeasure& measure, float content_width, float x, float y);
// The range of the unit around an offset.
std::pair<uint64_t, uint64_t> unit_range(std::string_view text, uint64_t offset, SelectUnit unit);
// DIP per second for a pointer `overshoot` DIP beyond the visible part.
float text_view_scroll_speed(float overshoot);

}  // namespace velk::kit
