// Key chords drawn as keycap chips in rows, the one width rule for a chord
// drawn as keycaps, and choice cards: a vertical list of radio-like cards.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/key_caps.h"
#include "kit/core/widget.h"
#include "kit/ui/keycaps.h"

namespace velk::kit {

// One chord as keycap texts; the drawing model's record of it. Its width
// rule, measure_chord_keycaps, is the drawing model's (keycaps.h).
using ChordCaps = KeyCaps;

struct ChipRow {
  uint64_t start = 0;
  uint64_t end = 0;  // exclusive
  float width = 0;
  friend bool operator==(const ChipRow&, const ChipRow&) = default;
};

std::vector<ChipRow> layout_chip_rows(TextMeasure& measure, const std::vector<ChordCaps>& chords, bool wrap,
                                      float max_width);

class ChordChips final : public WidgetOf<ChordChips> {
 public:
  std::vector<ChordCaps> chords;
  std::optional<std::vector<std::vector<bool>>> held;  // per chord, per key
  bool wrap = false;
  float max_width = 0;
  bool right_align = false;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

struct ChoiceItem {
  std::string title;
  std::string description;
};

using ChoiceCell = std::shared_ptr<std::optional<uint64_t>>;

class ChoiceCardGroup final : public WidgetOf<ChoiceCardGroup> {
 public:
  std::vector<ChoiceItem> items;
  ChoiceCell selection = std::make_shared<std::optional<uint64_t>>();

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool message(Payload& payload, NodeContext& context) override;
  bool interactive() const override { return true; }
  void mount(UiTree& tree, NodeId self) override;
};

class ChoiceCard final : public WidgetOf<ChoiceCard> {
 public:
  std::string title;
  std::string description;
  ChoiceCell selection;
  uint64_t index = 0;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

}  // namespace velk::kit
