// The settings window's button-row actions (`handle_settings_action`), its
// five path settings with their pickers and "More actions" menus, the one
// pending file-dialog completion, the clearing actions and the folders
// window's answer. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ui/settings/settings_window_state.h"

namespace velk::app {

inline constexpr uint8_t kPathSlotCount = 5;
inline constexpr uint8_t kEditorSlot = 2;

// The row label of a path slot ("Favorites folder", ...), its picker's title
// and the SettingId of its Browse button.
AppMsg path_slot_label(uint8_t slot);
AppMsg path_slot_picker_title(uint8_t slot);
SettingId path_slot_button(uint8_t slot);

// The picker of a slot: a folder picker starting in the current folder, or
// for the editor a program picker starting in its program's folder; no
// start folder when the slot is unset.
DialogRequest path_picker_request(uint8_t slot, const std::optional<std::string>& current);

// Makes `completion` the window's one pending completion (an older one is
// dropped unrun) and asks the host for the dialog. A request the host could
// not post leaves nothing pending.
void post_dialog_request(SettingsWindow& window, DialogRequest request, DialogCompletion completion);
// The dialog's answer: the pending completion taken out and run with the
// path, or dropped when there is none (cancelled); the window redrawn.
void finish_dialog_request(SettingsWindow& window, const std::optional<std::string>& path);

void open_path_picker(SettingsWindow& window, uint8_t slot);
// Stores the path, sends `PathSet` and rebuilds the page.
void set_path_setting(SettingsWindow& window, uint8_t slot, std::string path);
// A path row's menu item: 0 open its folder, 1 copy the path, 2 clear it.
// Nothing for an unset slot.
void path_menu_chosen(SettingsWindow& window, uint8_t slot, uint64_t item);
// The folders window's answer: the pending folders taken; on Create each
// folder made (with its parents) and set, a failure logged and flashed on
// the Import button.
void apply_picked_path_setting(SettingsWindow& window, bool create);

// Shows the message on the built button of the action for 3 seconds; none
// when the page does not show that button.
void flash_action_button(SettingsWindow& window, SettingId id, AppMsg message);

}  // namespace velk::app
