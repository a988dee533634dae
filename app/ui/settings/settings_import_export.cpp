/*
 * Exports the settings file to a chosen place, imports one into the running window, and resets the
 * settings to their defaults. Both transfers start with a dialog request whose completion does the
 * work once a path is chosen. An import checks the file, reads every part out of the document and
 * only then applies the record, the rules, the image extensions and the paths. Folders that fail
 * the check are parked in pending_folders and offered to the user, whose answer is handled by
 * apply_picked_path_setting. The outcome of an export or import is flashed on its button.
 */
#include "app/ui/settings/settings_import_export.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "app/core/store/bindings_files.h"
#include "app/core/store/settings.h"
#include "app/core/store/stored_files.h"
#include "app/core/store/view_rules.h"
#include "app/ui/settings/settings_actions.h"
#include "kit/core/jsonc_edit.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

// These must equal kExport and kImport in settings_actions.cpp, whose switch starts the two
// actions.
constexpr SettingId kExportButton = 63, kImportButton = 64;

// The span only borrows the characters, so the text must outlive it.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A folder itself, not a link to one.
bool is_real_folder(std::string_view path) {
  const auto info = os::path_info(path);
  if (!info || !info->folder) return false;
  // The lookup above also reports a link to a folder as a folder, so the entry's own kind is taken
  // from a listing of the parent.
  const std::string_view name = path_last_component(path);
  const auto entries = os::list_folder_entries(parent_or_dot(path));
  if (name.empty() || !entries) return true;  // a root, or a parent not listable
  for (const os::FolderEntry& entry : *entries)
    if (entry.name == name) return entry.kind == os::EntryKind::Folder;
  return true;
}

std::vector<PendingFolder> imported_paths(const kit::JsoncDocument& doc) {
  std::vector<PendingFolder> out;
  // Paths written on another platform are all left out, while the rest of the import goes on.
  if (bindings_foreign_platform(doc)) return out;
  for (uint8_t slot = 0; slot < kPathSlotCount; ++slot) {
    std::optional<std::string> path = settings_get_string(doc, kPathSlotKeys[slot]);
    if (!path || path->empty()) continue;
    // Tested before import_settings_file looks the paths up on disk, so an imported file can't
    // make the program reach out to a network share. The other slots are still read.
    if (is_network_path(*path)) {
      log_event(LogLevel::Warning, LogCategory::Settings,
                fmt::format("import: {} names a network path and is skipped: {}", kPathSlotKeys[slot], *path));
      continue;
    }
    out.push_back({slot, std::move(*path)});
  }
  return out;
}

std::vector<ViewRule> imported_rules(const kit::JsoncDocument& doc) {
  const kit::JsoncNode* node = doc.root ? kit::jsonc_node_get(*doc.root, "layout_rules") : nullptr;
  // A file without the key brings the default rules; the present ones are not kept.
  if (!node) return default_layout_rules();
  const kit::JsonValue value = kit::clone_json_value(*node);
  return read_layout_rules_setting(&value);
}

}  // namespace

Result<kit::JsoncDocument, AppMsg> read_settings_file_for_import(std::string_view path) {
  auto bytes = os::read_file(path);
  if (!bytes) return Err(AppMsg::SettingsImportFailed);
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Checked before parsing, so the parser is only given valid UTF-8. An unreadable file, bad
  // encoding and a syntax error all give the same message.
  if (!is_valid_utf8(text)) return Err(AppMsg::SettingsImportFailed);
  auto doc = kit::jsonc_parse(text);
  if (!doc) return Err(AppMsg::SettingsImportFailed);
  return std::move(doc).value();
}

bool is_settings_document(const kit::JsoncDocument& doc) {
  const kit::JsoncNode::Object* members = doc.root ? doc.root->as_object() : nullptr;
  // A root that is missing or is not an object is refused.
  if (!members) return false;
  bool bindings = false;
  for (const kit::JsoncMember& member : *members) {
    // One known settings key is enough, even beside "keys" or "mouse". Without one, a file holding
    // either of those two is taken for a bindings file and refused, while an empty object or one
    // with only unknown keys is accepted.
    if (is_settings_key(member.key)) return true;
    bindings = bindings || member.key == "keys" || member.key == "mouse";
  }
  return !bindings;
}

bool is_network_path(std::string_view path) {
  // Both kinds of slash count in either position, so a mixed pair is a network path as well. The
  // size test comes first and keeps a one-character path from being indexed past its end.
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

DialogRequest settings_export_request() {
  return DialogRequest{.kind = DialogRequest::Kind::SaveFile,
                       .title = std::string(app_msg_text(AppMsg::SettingsExport)),
                       .filter_name = std::string(app_msg_text(AppMsg::SettingsSettingsFile)),
                       .extension = "json",
                       .default_name = "settings.json"};
}

DialogRequest settings_import_request() {
  return DialogRequest{.kind = DialogRequest::Kind::OpenFile,
                       .title = std::string(app_msg_text(AppMsg::SettingsImport)),
                       .filter_name = std::string(app_msg_text(AppMsg::SettingsSettingsFile)),
                       .extension = "json"};
}

void request_settings_export(SettingsWindow& w) {
  std::string source = join_path(w.config_dir, "settings.json");
  post_dialog_request(w, settings_export_request(),
                      [source = std::move(source)](SettingsWindow& window, const std::string& chosen) {
                        export_settings_file(window, source, chosen);
                      });
}

void request_settings_import(SettingsWindow& w) {
  post_dialog_request(w, settings_import_request(),
                      [](SettingsWindow& window, const std::string& chosen) { import_settings_file(window, chosen); });
}

bool write_settings_export(std::string_view source, std::string_view chosen) {
  std::string text;
  // A settings file that does not exist yet is no failure: text stays empty and the export goes
  // on.
  if (auto bytes = read_file_or_pending(source)) {
    text.assign(bytes->begin(), bytes->end());
  } else if (bytes.error().kind != os::OsError::Kind::NotFound) {
    return false;  // there, but unreadable: an almost empty export would pass for it
  }
  // If the text can't be parsed or the member can't be set, the bytes are exported as they were
  // read.
  if (auto doc = kit::jsonc_parse(text)) {
    if (kit::jsonc_set(*doc, {"platform"}, kit::JsonValue("windows"))) text = std::move(doc->text);
  }
  return save_chosen_file_atomically(chosen, bytes_of(text)).ok();
}

void export_settings_file(SettingsWindow& w, std::string_view source, std::string_view chosen) {
  const bool written = write_settings_export(source, chosen);
  flash_action_button(w, kExportButton, written ? AppMsg::SettingsExported : AppMsg::SettingsExportFailed);
}

void import_settings_file(SettingsWindow& w, std::string_view chosen) {
  auto read = read_settings_file_for_import(chosen);
  // Nothing has been changed up to here, so a refused file leaves the window's settings as they
  // were.
  if (!read || !is_settings_document(*read)) {
    flash_action_button(w, kImportButton, AppMsg::SettingsImportFailed);
    return;
  }
  const kit::JsoncDocument& doc = *read;
  SettingsRead settings = settings_from_json(doc);
  if (!settings.rejected.empty()) {
    log_event(LogLevel::Warning, LogCategory::Settings,
              fmt::format("import: values of {} were refused; their defaults are used",
                          fmt::join(settings.rejected, ", ")));
  }
  // An import never turns the remembering of passwords on by itself.
  if (!w.record.record.remember_passwords) settings.record.remember_passwords = 0;
  // Rules, extensions and paths are all read before the first change is applied below.
  std::vector<ViewRule> rules = imported_rules(doc);
  ImageExtensionsBox extensions{read_extension_list_setting(doc, "image_exts_hidden"),
                                read_extension_list_setting(doc, "image_exts_extra")};
  const std::vector<PendingFolder> paths = imported_paths(doc);

  apply_settings_record(w, settings.record);
  // The rules are replaced before the message goes out, because LayoutRulesChanged carries no
  // rules and a receiver has to find the new ones in place.
  set_view_rules(std::move(rules));
  w.host->send_settings_message(LayoutRulesChanged{});
  w.host->send_settings_message(ImageExtensionsChanged{std::move(extensions)});

  std::vector<PendingFolder> missing;
  for (const PendingFolder& entry : paths) {
    if (entry.slot == kEditorSlot) {
      // An editor that is not there is dropped without an offer, since the answer to the offer can
      // only create folders.
      if (os::is_regular_file(entry.path)) set_path_setting(w, entry.slot, entry.path);
    } else if (is_real_folder(entry.path)) {
      set_path_setting(w, entry.slot, entry.path);
    } else {
      missing.push_back(entry);
    }
  }
  if (!missing.empty()) {
    std::vector<MissingFolder> shown;
    // The shown list is built first, because the next step moves missing away.
    for (const PendingFolder& entry : missing)
      shown.push_back({std::string(app_msg_text(path_slot_label(entry.slot))), entry.path, entry.slot});
    // Stored before the offer is made, so the answer finds the folders. If the host can't show the
    // offer, they are cleared and nothing stays pending.
    w.pending_folders = std::move(missing);
    if (!w.host->offer_missing_folders(std::move(shown))) w.pending_folders.clear();
  }
  // Comes last because each set_path_setting above rebuilds the page.
  flash_action_button(w, kImportButton, AppMsg::SettingsImported);
}

void reset_settings(SettingsWindow& w) {
  SettingsRecord record = default_settings_record();
  // The layout and cover in use are carried over into the default record, so a reset leaves these
  // two alone. They must be copied before apply_settings_record is given the new record.
  record.layout = w.record.record.layout;
  record.cover = w.record.record.cover;
  apply_settings_record(w, record);
  // An empty message stands for no hidden and no extra image extensions.
  w.host->send_settings_message(ImageExtensionsChanged{});
  // As in an import, the rules are in place before the message announces them.
  set_view_rules(default_layout_rules());
  w.host->send_settings_message(LayoutRulesChanged{});
}

}  // namespace velk::app
