// The button whose label can be replaced for a while by a short message:
// the flash state it shares with the code that flashes it, and the timed
// tick that ends the flash.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/core/widget.h"

namespace velk::kit {

struct ButtonFlash {
  std::optional<std::string> text;
  MonoInstant deadline;
};

class CompositeButton final : public WidgetOf<CompositeButton> {
 public:
  std::shared_ptr<ButtonFlash> flash = std::make_shared<ButtonFlash>();
  bool has_linked = false;
  NodeId linked;  // refreshed when a flash ends

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  // Ends an expired flash, else asks for a timed tick at its deadline;
  // never asks for the next frame's tick.
  bool tick(MonoInstant now, NodeContext& context) override;
};

// The flash expiry of every button with a flash: an expired flash is dropped
// and the node measured and drawn again (and `refresh` refreshed); a running
// one asks for a timed tick at its deadline. Never asks for the next frame.
bool tick_button_flash(ButtonFlash& flash, MonoInstant now, NodeContext& context,
                       std::optional<NodeId> refresh = std::nullopt);

// Shows `text` on the button until `deadline`; the caller then asks for the
// button's tick.
void flash_button_label(ButtonFlash& flash, std::string text, MonoInstant deadline);

}  // namespace velk::kit
