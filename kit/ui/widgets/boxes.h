// Small text widgets and paint-only boxes: tags, framed texts, note boxes,
// chord strips and row highlights with the chip-fitting and binding-hint
// helpers; surfaces, rules, glyphs, badges and the feedback of the viewer's
// overlay (drop zones, drop glyphs, page target frames). None of the paint
// widgets handles events.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kit/core/key_caps.h"
#include "kit/core/ui_window.h"

namespace velk::kit {

class TagLabel final : public WidgetOf<TagLabel> {
 public:
  std::string text;
  bool accent = false;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

class FramedText final : public WidgetOf<FramedText> {
 public:
  std::string text;
  bool marked = false;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

// A note or a warning line in a tinted box; the mount moves the text into a label.
class NoteBox final : public WidgetOf<NoteBox> {
 public:
  std::optional<std::string> text;
  bool warning = false;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  void mount(UiTree& tree, NodeId self) override;
};

// One part of a chord strip: a key name (one key cap; "mouse:" names a mouse
// button), a plain text, or a key chord.
struct ChordKey {
  std::string name;
};
struct ChordText {
  std::string text;
};
using ChordPart = std::variant<ChordKey, ChordText, KeyCaps>;

class ChordStrip final : public WidgetOf<ChordStrip> {
 public:
  std::vector<ChordPart> parts;
  FontSpec text_style{.size = 12};
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
  // Each part's left edge and width, from x = 0.
  struct Placed {
    float x = 0;
    float width = 0;
  };
  std::vector<Placed> layout(TextMeasure& measure) const;
};

class RowHighlight final : public WidgetOf<RowHighlight> {
 public:
  bool on = false;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

// How many leading chips fit in `available`, with 6 DIP after each and a
// "+N" chip for the hidden rest; 0 when none fits.
size_t visible_chip_count(TextMeasure& measure, std::span<const float> chip_widths, float extra, float available);

struct KeyHint {
  std::vector<std::string> keys;
  bool held = false;
  friend bool operator==(const KeyHint&, const KeyHint&) = default;
};
// The key caps a binding hint shows: 0x35 Shift held, 0x2D Esc, else none.
std::vector<KeyHint> binding_hint_keycaps(uint8_t kind);

// The draw record's rectangle notation: "[x,y wxh]".
std::string format_rect(Rect rect);

class Divider final : public WidgetOf<Divider> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool, float, TextMeasure&) override { return {17, 18}; }
};

class WindowRule final : public WidgetOf<WindowRule> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

class PromptGlyph final : public WidgetOf<PromptGlyph> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

class SurfaceBox final : public WidgetOf<SurfaceBox> {
 public:
  bool top_rule = false;
  uint8_t surface = 0;  // 0 panel, 1 card, 2 border, ...: the role surface + 1
  uint8_t edge = 255;   // 0 top, 1 right, 2 bottom, 3 left, other values none
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

class PlaceholderBox final : public WidgetOf<PlaceholderBox> {
 public:
  std::string text;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

class KindBadge final : public WidgetOf<KindBadge> {
 public:
  std::string text;
  bool selected = false;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

class CountRow final : public WidgetOf<CountRow> {
 public:
  std::string text;
  uint64_t count = 0;
  bool chevron = false;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

class OverlayPanel final : public WidgetOf<OverlayPanel> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

class Scrim final : public WidgetOf<Scrim> {
 public:
  float radius = 0;
  float alpha = 0;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

class HelpCard final : public WidgetOf<HelpCard> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

class DropHighlight final : public WidgetOf<DropHighlight> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

class DropZone final : public WidgetOf<DropZone> {
 public:
  bool active = false;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

class DropGlyph final : public WidgetOf<DropGlyph> {
 public:
  bool active = false;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool, float, TextMeasure&) override { return {44, 44}; }
};

class PageTargetFrame final : public WidgetOf<PageTargetFrame> {
 public:
  std::optional<std::string> label;
  float highlight = 0;
  float dim = 0;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

NodeId add_tag_label(UiTree& tree, NodeId parent, Rect rect, TagLabel tag);
NodeRef add_framed_text(UiWindow& window, NodeId parent, FramedText text);

}  // namespace velk::kit
