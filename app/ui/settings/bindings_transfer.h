// Importing and exporting keys.json and mouse.json from the shortcuts and
// mouse pages: what a picked file's bytes give, what an export writes, and
// the dialog each page asks for. The pages hand the dialog to
// `request_bindings_dialog`; its answer comes back to the continuations
// with the picked path. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "kit/core/result.h"
#include "kit/core/ui_tree.h"

namespace velk::app {

struct SettingsWindow;

enum class BindingsFile : uint8_t { Keys = 0, Mouse = 1 };

// Why an import changed nothing.
struct ImportRefused {
  bool other_platform = false;  // else: not a bindings file
  std::string platform;         // the file's "platform"
};
// The status text: "Import failed", or the shortcuts of another system.
std::string import_refused_text(const ImportRefused& refused);

// A keys.json's bytes: its user table. Refused when the bytes are not a
// JSONC object holding a "keys" object (an empty file, `[]`, a settings.json),
// and when its "platform" names another system. An empty "keys" object is
// the built-in set.
Result<std::vector<UserKeyBinding>, ImportRefused> import_keys_bytes(std::span<const uint8_t> bytes);
// A mouse.json's bytes: its gestures over the defaults. Refused as above for
// "mouse"; the platform is not looked at.
Result<MouseBindings, ImportRefused> import_mouse_bytes(std::span<const uint8_t> bytes);

// The file's name in the configuration folder.
std::string_view bindings_file_name(BindingsFile file);

// The dialog a page asks for: an open dialog for an import, a save dialog
// with the file's name proposed for an export, one "Settings file" filter
// for json.
struct BindingsDialog {
  BindingsFile file = BindingsFile::Keys;
  bool save = false;
  AppMsg title = AppMsg::SettingsImportKeys;
  std::string proposed_name;  // empty for an import
};
BindingsDialog bindings_dialog(BindingsFile file, bool save);

// The action row of either page: Restore defaults, which acts on its second
// click while its page is open, then the "More actions" menu.
struct BindingsActionRow {
  kit::NodeId row{};
  kit::NodeId restore{};
};
BindingsActionRow add_bindings_action_row(SettingsWindow& window, kit::NodeId parent, BindingsFile file,
                                          std::function<void(SettingsWindow&)> restore);

// The "More actions" menu of either page: item 0 import, 1 export. Asks the
// window for the dialog through `request_bindings_dialog`.
void bindings_menu_chosen(SettingsWindow& window, BindingsFile file, uint64_t item);
// Asks the window's file dialog route for the dialog; a picked path comes
// back to `finish_bindings_dialog` (a cancelled dialog drops the request,
// which stays in the window's state as the last one asked for).
void request_bindings_dialog(SettingsWindow& window, const BindingsDialog& dialog);
// The dialog's answer: a picked path runs the import or the export; none
// (cancelled) does nothing.
void finish_bindings_dialog(SettingsWindow& window, const BindingsDialog& dialog, std::optional<std::string> path);

// The continuations. An import reads the file at `path`; an export writes
// the configuration folder's file with the current table to `path`.
void import_keys_file(SettingsWindow& window, std::string_view path);
void export_keys_file(SettingsWindow& window, std::string_view path);
void import_mouse_file(SettingsWindow& window, std::string_view path);
void export_mouse_file(SettingsWindow& window, std::string_view path);

}  // namespace velk::app
