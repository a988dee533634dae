/*
 * Carries out what the buttons and path menus of the settings window ask for.
 * handle_settings_action takes a button's id and either opens a path picker, sends the host a
 * message, or opens another page. Pickers go through post_dialog_request, which parks a completion
 * in pending_dialog until finish_dialog_request runs it with the chosen path. Path changes meet in
 * set_path_setting, which updates the window's copy, tells the host and rebuilds the page.
 * Outcomes are shown by flash_action_button on the button itself, so it comes after any
 * rebuilding.
 */
#include "app/ui/settings/settings_actions.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "app/ui/settings/assoc_page.h"
#include "app/ui/settings/notices_page.h"
#include "app/ui/settings/rules_page.h"
#include "app/ui/settings/settings_import_export.h"
#include "kit/core/os.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"

namespace velk::app {
namespace {

struct PathSlot {
  AppMsg label;
  AppMsg picker_title;
  SettingId button;
};

// The position in this table is the slot number used in w.paths, in PathSet and in kPathSlotKeys,
// so the order must not change on its own. The editor has to stay at index 2 to agree with
// kEditorSlot.
constexpr std::array<PathSlot, kPathSlotCount> kPathSlots{{
    {AppMsg::SettingsFavorites, AppMsg::SettingsChooseFavoritesFolder, 35},
    {AppMsg::SettingsFavorites2, AppMsg::SettingsChooseSecondFavoritesFolder, 43},
    {AppMsg::SettingsEditor, AppMsg::SettingsChooseEditor, 36},
    {AppMsg::SettingsBookmarks, AppMsg::SettingsChooseBookmarksFolder, 57},
    {AppMsg::SettingsTemp, AppMsg::SettingsChooseTemporaryFolder, 58},
}};

// kExport and kImport are repeated as kExportButton and kImportButton in
// settings_import_export.cpp; both pairs must stay equal, or the import and export results flash
// on the wrong button.
constexpr SettingId kClearHistory = 31, kClearPasswords = 62, kExport = 63, kImport = 64, kReset = 65,
                    kClearLayouts = 67;

// The labels beside the buttons (the password count, "Not set") read again.
void refresh_value_labels(SettingsWindow& w) {
  for (const BuiltButton& button : w.buttons) {
    // A button may have no value label, and a recorded node may already be gone from the tree;
    // both are passed over.
    if (!button.value || !kit::node_live(w.ui.tree, *button.value)) continue;
    if (kit::Label* label = kit::node_widget_mut<kit::Label>(w.ui, *button.value))
      label->text = setting_value_text(button.id, *w.host);
  }
}

void clear_saved_passwords_action(SettingsWindow& w) {
  const std::optional<std::string> failed = w.host->clear_saved_passwords();
  // The labels are read again before the outcome is looked at, so they show the host's present
  // state after a failure too.
  refresh_value_labels(w);
  w.host->invalidate();
  if (failed) {
    log_event(LogLevel::Warning, LogCategory::Settings, "couldn't delete passwords.dat: " + *failed);
    flash_action_button(w, kClearPasswords, AppMsg::FilesCouldNotDelete);
    return;
  }
  flash_action_button(w, kClearPasswords, AppMsg::SettingsDeleted);
}

}  // namespace

std::string dialog_filter_pattern(const DialogRequest& r) {
  switch (r.kind) {
    case DialogRequest::Kind::Folder: return {};
    case DialogRequest::Kind::Program: return "*.exe";
    case DialogRequest::Kind::OpenFile:
    case DialogRequest::Kind::SaveFile: return r.extension == "*" ? "*.*" : "*." + r.extension;
  }
  return {};
}

// The remainder keeps the index inside the table in these three lookups: slot 5 reads entry 0
// rather than past the end.
AppMsg path_slot_label(uint8_t slot) { return kPathSlots[slot % kPathSlotCount].label; }
AppMsg path_slot_picker_title(uint8_t slot) { return kPathSlots[slot % kPathSlotCount].picker_title; }
SettingId path_slot_button(uint8_t slot) { return kPathSlots[slot % kPathSlotCount].button; }

DialogRequest path_picker_request(uint8_t slot, const std::optional<std::string>& current) {
  DialogRequest r;
  r.title = std::string(app_msg_text(path_slot_picker_title(slot)));
  if (slot == kEditorSlot) {
    r.kind = DialogRequest::Kind::Program;
    r.filter_name = std::string(app_msg_text(AppMsg::SettingsProgram));
    r.extension = "exe";
    // The editor setting names a program file, so the picker starts in its parent; a path without
    // a parent leaves the start folder unset.
    if (current && !path_parent(*current).empty()) r.start_folder = std::string(path_parent(*current));
  } else {
    r.kind = DialogRequest::Kind::Folder;
    r.start_folder = current;
  }
  return r;
}

void post_dialog_request(SettingsWindow& w, DialogRequest request, DialogCompletion completion) {
  // Stored before the host is asked, so that it is in place whenever the answer comes.
  w.pending_dialog = std::move(completion);
  if (!w.host->request_file_dialog(request)) w.pending_dialog.reset();
}

void finish_dialog_request(SettingsWindow& w, const std::optional<std::string>& path) {
  // The completion is taken out before it runs, so one that posts a further dialog keeps its new
  // pending entry. The reset is needed because an optional that was moved from still counts as
  // holding a value.
  std::optional<DialogCompletion> completion = std::move(w.pending_dialog);
  w.pending_dialog.reset();
  if (completion && *completion && path) (*completion)(w, *path);
  w.host->invalidate();
}

void open_path_picker(SettingsWindow& w, uint8_t slot) {
  if (slot >= kPathSlotCount) return;
  // Only the slot number is captured; the window is handed in when the completion runs.
  post_dialog_request(w, path_picker_request(slot, w.paths[slot]),
                      [slot](SettingsWindow& window, const std::string& path) { set_path_setting(window, slot, path); });
}

void set_path_setting(SettingsWindow& w, uint8_t slot, std::string path) {
  if (slot >= kPathSlotCount) return;
  // Copied here because the next line moves the path into the message.
  w.paths[slot] = path;
  w.host->send_settings_message(PathSet{PathSetBox{slot, std::move(path)}});
  build_settings_page(w);
}

void path_menu_chosen(SettingsWindow& w, uint8_t slot, uint64_t item) {
  if (slot >= kPathSlotCount || !w.paths[slot]) return;
  switch (item) {
    case 0: w.host->open_path(*w.paths[slot]); break;
    case 1: (void)w.host->set_clipboard_text(*w.paths[slot]); break;
    case 2:
      // The slot is emptied before the page is rebuilt, so that the rebuilt row is made from the
      // cleared value.
      w.paths[slot].reset();
      w.host->send_settings_message(PathCleared{PathClearedBox{slot}});
      build_settings_page(w);
      break;
    default: break;
  }
}

void apply_picked_path_setting(SettingsWindow& w, bool create) {
  // The list is taken whatever the answer is, so a declined offer can't be acted on later.
  std::vector<PendingFolder> folders = std::move(w.pending_folders);
  w.pending_folders.clear();
  if (!create) return;
  bool failed = false;
  for (PendingFolder& folder : folders) {
    if (auto made = os::create_folders(folder.path); !made) {
      log_event(LogLevel::Warning, LogCategory::Settings, fmt::format("{}: {}", folder.path, made.error().message));
      failed = true;
      // A folder that could not be made leaves its setting as it was, and the remaining folders
      // are still tried.
      continue;
    }
    set_path_setting(w, folder.slot, std::move(folder.path));
  }
  // Flashed once after the loop, however many folders failed, because set_path_setting rebuilds
  // the page on each success.
  if (failed) flash_action_button(w, kImport, AppMsg::SettingsFoldersNotCreated);
  w.host->invalidate();
}

void flash_action_button(SettingsWindow& w, SettingId id, AppMsg message) {
  for (const BuiltButton& button : w.buttons)
    if (button.id == id) {
      flash_button_label(w, button.node, message);
      return;
    }
}

void handle_settings_action(SettingsWindow& w, SettingId id) {
  // Path buttons are recognised first, so the ids in kPathSlots need no case in the switch below.
  if (const std::optional<uint8_t> slot = path_slot_of(id)) {
    open_path_picker(w, *slot);
    return;
  }
  switch (id) {
    case kClearHistory:
      w.host->send_settings_message(ClearHistory{});
      flash_action_button(w, id, AppMsg::SettingsDeleted);
      break;
    case kClearPasswords: clear_saved_passwords_action(w); break;
    // Export and import only post a dialog here; their result is flashed later by the completion,
    // and a cancelled dialog flashes nothing.
    case kExport: request_settings_export(w); break;
    case kImport: request_settings_import(w); break;
    case kReset:
      // The reset runs first, so that the message is put on the button as it stands afterwards.
      reset_settings(w);
      flash_action_button(w, id, AppMsg::SettingsResetDone);
      break;
    case kClearLayouts:
      w.host->send_settings_message(ClearRememberedLayouts{});
      flash_action_button(w, id, AppMsg::SettingsDeleted);
      break;
    case 30: (void)open_notices_page(w, embedded_notices_document()); break;
    case 32: open_shortcuts_page(w); break;
    case 33: open_mouse_page(w); break;
    case 34: open_extension_chooser(w, ExtensionChooserMode::Associations); break;
    case 45: open_extension_chooser(w, ExtensionChooserMode::Thumbnails); break;
    case 59: open_extension_chooser(w, ExtensionChooserMode::ImageExtensions); break;
    case 66: open_view_rules_editor(w); break;
    default: break;
  }
}

}  // namespace velk::app
