// The shortcuts page's key capture in the settings window: while a row
// waits for a key, key downs (system ones too, so that Alt chords and F10
// arrive) and left presses are the page's; the character a captured key
// makes reaches no text box. UI thread only.
#pragma once

// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "app/ui/settings/settings_window_state.h"

#include <windows.h>

#include <optional>

namespace velk::app {

// The answer when the capture took the message; none lets it go on.
std::optional<LRESULT> route_key_capture(SettingsWindow& window, HWND hwnd, UINT message, WPARAM wparam,
                                         LPARAM lparam);

}  // namespace velk::app
