// What widgets' event handlers share: the activation rule of pressable
// widgets and the message it posts, the context-menu request, and the target
// row of Page Up and Page Down in a list. UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kit/core/menu.h"
#include "kit/core/widget.h"

namespace velk::kit {

// Virtual-key codes the widgets' key handlers read.
inline constexpr uint16_t kKeyEnter = 0x0D;
inline constexpr uint16_t kKeySpace = 0x20;
inline constexpr uint16_t kKeyPageUp = 0x21, kKeyPageDown = 0x22, kKeyEnd = 0x23, kKeyHome = 0x24;
inline constexpr uint16_t kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28;
inline constexpr uint16_t kKeyDelete = 0x2E;

// Posted to a pressable widget's own node when it is activated.
struct Activated {};
TypeId activated_type_id();

// The press rule: a primary press is taken (so it captures and focuses), a
// click activates, Enter activates on its first press and Space on release,
// neither with Ctrl, Alt or Cmd. Events from descendants are not handled.
enum class PressOutcome : uint8_t { NotHandled, Handled, Activate };
PressOutcome press_outcome(const WidgetEvent& event, const NodeContext& context);
// The rule for a pressable widget: an activation posts `Activated` to its
// own node and asks for a redraw.
bool press_activation(const WidgetEvent& event, NodeContext& context);

// A key event that names the key with neither Ctrl, Alt nor Cmd held.
bool is_plain_key(const WidgetEvent& event, uint16_t key);

// Stores a context-menu request anchored at the context's node, replacing
// any earlier one of the same dispatch.
void request_context_menu(NodeContext& context, std::string_view title, std::vector<MenuEntry> entries, float x,
                          float y, bool from_keyboard);

// One row of a list, top to bottom; ids grow down the list.
struct PageRow {
  uint64_t id = 0;
  float top = 0;
  float bottom = 0;
};
struct PageStep {
  bool found = false;  // the current id is one of the rows
  uint64_t id = 0;     // the target, or the current id when not found
  friend bool operator==(const PageStep&, const PageStep&) = default;
};
// Page Down (direction > 0) or Page Up from the current row for a viewport
// from `top` to `bottom`.
PageStep page_step_row(std::span<const PageRow> rows, uint64_t current, int direction, float top, float bottom);

}  // namespace velk::kit
