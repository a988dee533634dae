// What the settings window opens from its own posts: the system file dialog
// a `DialogRequest` describes (WM_APP+3), the folders window (WM_APP+2) and
// the unapplied-changes prompt (WM_APP+4). The two small windows are modal
// to the settings window and hand their answer to it exactly once, when
// they go. UI thread only.
#pragma once

// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "app/ui/settings/settings_window_state.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk::app {

// The dialog, owned by `owner`, its start folder and answer as portable
// paths; none when cancelled or failed.
std::optional<std::string> run_settings_file_dialog(HWND owner, const DialogRequest& request);

// Opens the prompt over the settings window; its answer (0 Apply, 1 Don't
// apply, 2 Cancel: also Esc and Alt+F4) goes to the window's parked
// navigation. Null when it could not be made.
HWND open_unapplied_prompt(HWND settings, uint64_t count);
// Opens the folders window over the settings window; its answer (1 Create,
// 0 Don't create: also Esc and Alt+F4) goes to `apply_picked_path_setting`.
// Null when it could not be made.
HWND open_folders_window(HWND settings, const std::vector<MissingFolder>& folders);

// The dialogs' scale over a window: max(its DPI, 96) / 96, without the UI
// scale setting.
uint32_t settings_dialog_dpi(HWND settings);

}  // namespace velk::app
