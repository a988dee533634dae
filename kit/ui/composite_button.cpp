/*
 * Paints and ticks a button whose label is a temporary message held in a shared flash state.
 * Setting the flash stores the text and deadline; ticks then re-arm themselves until the deadline,
 * when the text is cleared and the node is marked dirty.
 */
#include "kit/ui/composite_button.h"

#include <utility>

#include "kit/core/event_handlers.h"
#include "kit/ui/button_frame.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"

namespace velk::kit {

void flash_button_label(ButtonFlash& flash, std::string text, MonoInstant deadline) {
  flash.text = std::move(text);
  flash.deadline = deadline;
}

void CompositeButton::paint(DrawContext& context, const Rect& rect, const PaintState& state) {
  paint_button_frame(context, rect, false, state);
  // The flash pointer is dereferenced unchecked, so it must never be set to null. Without a text
  // only the frame is drawn.
  if (!flash->text) return;
  const ThemeColor& c = theme_colors()[theme_entry::kText];
  const TextBlock block{.text = *flash->text, .line_limit = 1, .align = TextAlign::Center};
  draw_text(block, context, rect, c.color, state.disabled ? kDisabledAlpha : 1.0f);
}

bool CompositeButton::event(const WidgetEvent& event, NodeContext& context) { return press_activation(event, context); }

bool tick_button_flash(ButtonFlash& flash, MonoInstant now, NodeContext& context, std::optional<NodeId> refresh) {
  if (!flash.text) return false;
  EventContext& requests = context.context;
  // A tick that comes early asks again for the same deadline; one exactly at the deadline ends the
  // flash.
  if (flash.deadline > now) {
    requests.timed_ticks.push_back({context.node, flash.deadline});
    return false;
  }
  flash.text.reset();
  requests.dirty.push_back(context.node);
  requests.redraw = true;
  // The closure changes nothing itself; queueing it is what puts the linked node before the update
  // step.
  if (refresh) requests.updates.push_back({*refresh, [](Widget&) {}});
  return false;
}

bool CompositeButton::tick(MonoInstant now, NodeContext& context) {
  return tick_button_flash(*flash, now, context, has_linked ? std::optional(linked) : std::nullopt);
}

}  // namespace velk::kit
