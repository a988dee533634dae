// The keyboard branches of input dispatch: keys through menu mode, the
// focused path and the focus keys (arrows, Home, End, Tab, Esc); typed
// characters; Alt+character access keys. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/core/ui_update.h"

namespace velk::kit {

// The menu-bar node while menu mode is on; a vanished bar ends menu mode silently.
std::optional<NodeId> menu_mode_target(UiWindow& window);
// Scrolls the node's whole rectangle into view with a 12 DIP margin.
void scroll_focus_into_view(UiTree& tree, NodeId node);

// Each answers handled.
bool dispatch_key(UiWindow& window, KeyChord chord, bool down, bool repeat, Modifiers modifiers,
                  EventContext& context);
bool dispatch_char(UiWindow& window, uint32_t code, EventContext& context);
bool dispatch_sys_char(UiWindow& window, uint32_t code, EventContext& context);

}  // namespace velk::kit
