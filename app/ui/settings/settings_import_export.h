// The settings export, import and reset of the settings window, and the
// reader the shortcut and mouse-button imports share with the settings
// import. UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "app/core/base/app_messages.h"
#include "app/ui/settings/settings_window_state.h"
#include "kit/core/jsonc.h"
#include "kit/core/result.h"

namespace velk::app {

// The chosen file as a JSONC document: the whole file read and parsed. A
// read error (missing, no access, a folder, not UTF-8) or a parse error
// gives `settings-import-failed`; an empty or blank file is a document
// without a root.
Result<kit::JsoncDocument, AppMsg> read_settings_file_for_import(std::string_view path);

// Whether the document can be a settings export: a root object that is not
// a keys.json or mouse.json (a "keys" or "mouse" member and no settings key).
bool is_settings_document(const kit::JsoncDocument& doc);

// A path naming a share or a device namespace ("\\", "//", "\\?\", "\\.\"):
// never looked at when it comes from an imported file.
bool is_network_path(std::string_view path);

// The dialogs of the export and the import.
DialogRequest settings_export_request();
DialogRequest settings_import_request();

// Posts the save dialog with the export as its completion, the source being
// settings.json of the window's configuration folder.
void request_settings_export(SettingsWindow& window);
// Posts the open dialog with the import as its completion.
void request_settings_import(SettingsWindow& window);

// The export's work: the source's text (a queued save of it first) with
// "platform" set to "windows", or its text unchanged when it is not JSONC,
// written to the chosen path through a fresh temporary sibling. A missing
// source exports a document holding only "platform"; a source that exists
// but cannot be read writes nothing. False when nothing was written.
bool write_settings_export(std::string_view source, std::string_view chosen);
// The export completion: the work, then "Exported" or "Export failed".
void export_settings_file(SettingsWindow& window, std::string_view source, std::string_view chosen);
// The import completion: record, view rules, extension lists and paths
// from the file, or "Import failed" with nothing changed.
void import_settings_file(SettingsWindow& window, std::string_view chosen);
// Every setting back to its default (the layout and cover kept), no hidden
// or extra image extensions, the built-in view rules; the bindings, paths
// and associations untouched.
void reset_settings(SettingsWindow& window);

}  // namespace velk::app
