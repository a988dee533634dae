// The small choice widgets: the toggle switch, the option group (a row of
// segments, one chosen) and the swatch group (a row of colours, one chosen).
// Items post `ItemChosen` with their index; the group turns it into a change
// of the shared choice and passes it on as `SelectChanged`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/ui_window.h"
#include "kit/ui/widgets/choice_messages.h"

namespace velk::kit {

// The toggle's new value.
struct ToggleChanged {
  bool on = false;
};

// The group rule of a group's posted-message slot: `ItemChosen` focuses the
// group, and unless it names the chosen index, sets the choice and becomes
// `SelectChanged` travelling on. Other messages pass untouched.
bool apply_group_rule(Payload& payload, NodeContext& context, uint64_t& chosen);
bool apply_group_rule(Payload& payload, NodeContext& context, std::optional<uint64_t>& chosen);

class Toggle final : public WidgetOf<Toggle> {
 public:
  std::optional<MonoInstant> anim_at;  // the knob started to move
  bool on = false;
  bool small = false;
  MonoInstant clock;  // the last event or tick: the paint's time

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool, float, TextMeasure&) override { return small ? Size{32, 18} : Size{40, 22}; }
  bool tick(MonoInstant now, NodeContext& context) override;
  // The knob's position, 0 off to 1 on.
  float knob_position() const;
};

class OptionItem final : public WidgetOf<OptionItem> {
 public:
  std::string label;
  std::shared_ptr<uint64_t> chosen;
  uint64_t index = 0;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

class OptionGroup final : public WidgetOf<OptionGroup> {
 public:
  std::vector<std::string> options;
  std::shared_ptr<uint64_t> chosen = std::make_shared<uint64_t>(0);

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool message(Payload& payload, NodeContext& context) override;
  bool interactive() const override { return true; }
  void mount(UiTree& tree, NodeId self) override;
};

class Swatch final : public WidgetOf<Swatch> {
 public:
  std::shared_ptr<std::optional<uint64_t>> chosen;
  uint64_t index = 0;
  uint32_t colour = 0;  // 0xRRGGBB

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  Size measure(bool, float, TextMeasure&) override { return {24, 24}; }
};

class SwatchGroup final : public WidgetOf<SwatchGroup> {
 public:
  std::vector<uint32_t> colours;
  std::shared_ptr<std::optional<uint64_t>> chosen = std::make_shared<std::optional<uint64_t>>();

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool message(Payload& payload, NodeContext& context) override;
  bool interactive() const override { return true; }
  void mount(UiTree& tree, NodeId self) override;
};

NodeRef add_toggle(UiWindow& window, NodeId parent, Toggle toggle);
NodeRef add_option_group(UiWindow& window, NodeId parent, OptionGroup group);
NodeRef add_swatch_group(UiWindow& window, NodeId parent, SwatchGroup group);

}  // namespace velk::kit
