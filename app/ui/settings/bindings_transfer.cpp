/*
 * Carries key and mouse bindings between the settings pages and a picked file. A menu item becomes
 * a `BindingsDialog`, a copy of it travels with the dialog request, and the answer is routed by
 * its `file` and `save` fields to one of four continuations. Imports read, check and convert the
 * whole file before they touch any binding, so a refusal only changes the status text. Exports
 * start from the bindings in force and do not need their page to be open.
 */
#include "app/ui/settings/bindings_transfer.h"

#include <utility>

#include "app/core/base/paths.h"
#include "app/core/store/bindings_files.h"
#include "app/core/store/stored_files.h"
#include "app/ui/settings/internal/page_parts.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/settings_window_state.h"
#include "kit/core/jsonc.h"
#include "kit/core/kit_messages.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/controls.h"

namespace velk::app {
namespace bindings_transfer_detail {

// The bytes as a document whose root is an object holding `member` as an
// object; none for anything else.
std::optional<kit::JsoncDocument> bindings_document(std::span<const uint8_t> bytes, std::string_view member) {
  // A failed parse ends here, so what follows works on a parsed document. Its root is still tested
  // for null, since reading the kind dereferences it.
  auto parsed = kit::jsonc_parse(stored_text_from_bytes(bytes).text);
  if (!parsed) return std::nullopt;
  kit::JsoncDocument doc = std::move(parsed).value();
  if (!doc.root || doc.root->kind() != kit::JsonKind::Object) return std::nullopt;
  // The node only proves the shape. The whole document is returned because the callers read more
  // than this member, such as the platform.
  const kit::JsoncNode* node = kit::jsonc_node_get(*doc.root, member);
  if (!node || node->kind() != kit::JsonKind::Object) return std::nullopt;
  return doc;
}

Result<std::vector<uint8_t>, os::OsError> read_picked_file(std::string_view path) { return read_file_or_pending(path); }

std::string config_file(const SettingsWindow& w, BindingsFile file) {
  return join_path(w.config_dir, bindings_file_name(file));
}

// A closed page has no state to show the text in, so the text is dropped. Exports rely on this, as
// they call it without checking the page. Success passes `nullopt`.
void show_status(SettingsWindow& w, BindingsFile file, std::optional<std::string> text) {
  if (file == BindingsFile::Keys && w.shortcuts) show_shortcuts_status(w, std::move(text));
  if (file == BindingsFile::Mouse && w.mouse) show_mouse_status(w, std::move(text));
}

}  // namespace bindings_transfer_detail

// A default `ImportRefused` gives the general failure text, which is why the import functions also
// pass `{}` when the file cannot be read.
std::string import_refused_text(const ImportRefused& refused) {
  if (!refused.other_platform) return std::string(app_msg_text(AppMsg::SettingsImportFailed));
  return app_text_with_args(AppMsg::SettingsKeysOtherPlatform, {{"platform", refused.platform}});
}

Result<std::vector<UserKeyBinding>, ImportRefused> import_keys_bytes(std::span<const uint8_t> bytes) {
  std::optional<kit::JsoncDocument> doc = bindings_transfer_detail::bindings_document(bytes, "keys");
  if (!doc) return Err(ImportRefused{});
  // Tested before any binding is read, so a foreign file never yields a table. The platform's name
  // moves into the error for the status text.
  if (std::optional<std::string> platform = bindings_foreign_platform(*doc))
    return Err(ImportRefused{true, std::move(*platform)});
  return read_key_bindings(*doc);
}

Result<MouseBindings, ImportRefused> import_mouse_bytes(std::span<const uint8_t> bytes) {
  std::optional<kit::JsoncDocument> doc = bindings_transfer_detail::bindings_document(bytes, "mouse");
  if (!doc) return Err(ImportRefused{});
  return read_mouse_bindings(*doc);
}

std::string_view bindings_file_name(BindingsFile file) { return file == BindingsFile::Keys ? "keys.json" : "mouse.json"; }

// For example, `Mouse` with `save` true gives the export title and proposes "mouse.json"; `Keys`
// with `save` false gives the import title and leaves the name empty.
BindingsDialog bindings_dialog(BindingsFile file, bool save) {
  BindingsDialog d{.file = file, .save = save};
  if (file == BindingsFile::Keys) d.title = save ? AppMsg::SettingsExportKeys : AppMsg::SettingsImportKeys;
  else d.title = save ? AppMsg::SettingsExportMouse : AppMsg::SettingsImportMouse;
  if (save) d.proposed_name = std::string(bindings_file_name(file));
  return d;
}

void bindings_menu_chosen(SettingsWindow& w, BindingsFile file, uint64_t item) {
  // Without this guard an index of 2 would pass as an import, because only 1 compares equal to the
  // export item.
  if (item > 1) return;
  request_bindings_dialog(w, bindings_dialog(file, item == 1));
}

BindingsActionRow add_bindings_action_row(SettingsWindow& w, kit::NodeId parent, BindingsFile file,
                                          std::function<void(SettingsWindow&)> restore) {
  kit::UiTree& tree = w.ui.tree;
  // The handlers below keep this raw pointer, so the window must outlive them.
  SettingsWindow* self = &w;
  // Evaluated at each click rather than when the row is built, so a late message for a closed page
  // does nothing.
  const auto open = [self, file] { return file == BindingsFile::Keys ? self->shortcuts.has_value() : self->mouse.has_value(); };
  BindingsActionRow row;
  row.row = page_parts::add_box(tree, parent, kit::kFitStyle,
                                kit::ContainerLayout{.gap = 8, .align_items = kit::Align::Center,
                                                     .direction = kit::Direction::Row});
  kit::ConfirmButton button;
  button.shared->label = page_parts::text_of(AppMsg::SettingsRestoreDefaults);
  button.shared->confirm_label = page_parts::text_of(AppMsg::SettingsRestoreDefaultsAgain);
  row.restore = kit::add_confirm_button(w.ui, row.row, std::move(button)).id;
  kit::on_message<kit::Clicked>(w.ui, row.restore,
                                [self, open, restore = std::move(restore)](kit::UiWindow&, kit::NodeId, kit::Clicked&) {
                                  if (open()) restore(*self);
                                });
  kit::IconMenuButton menu;
  menu.title = page_parts::text_of(AppMsg::SettingsMoreActions);
  // The order is a contract with `bindings_menu_chosen`, which takes index 0 as import and 1 as
  // export.
  menu.items = {page_parts::text_of(AppMsg::SettingsImportMenu), page_parts::text_of(AppMsg::SettingsExportMenu)};
  menu.icon = kit::Icon::More;
  const kit::NodeId menu_node = kit::add_widget_with_rect(tree, row.row, kit::Rect{}, std::move(menu));
  page_parts::set_style(tree, menu_node, kit::NodeStyle{.width = page_parts::fixed(32), .height = page_parts::fixed(32)});
  kit::on_message<kit::MenuItemChosen>(w.ui, menu_node,
                                       [self, open, file](kit::UiWindow&, kit::NodeId, kit::MenuItemChosen& m) {
                                         if (open()) bindings_menu_chosen(*self, file, m.index);
                                       });
  return row;
}

void request_bindings_dialog(SettingsWindow& w, const BindingsDialog& dialog) {
  w.bindings_dialog = dialog;
  DialogRequest request{.kind = dialog.save ? DialogRequest::Kind::SaveFile : DialogRequest::Kind::OpenFile,
                        .title = std::string(app_msg_text(dialog.title)),
                        .filter_name = std::string(app_msg_text(AppMsg::SettingsSettingsFile)),
                        .extension = "json",
                        .default_name = dialog.proposed_name};
  // The callback owns its copy of `dialog`, so a later request that overwrites `w.bindings_dialog`
  // cannot change what this answer does.
  post_dialog_request(w, std::move(request), [dialog](SettingsWindow& window, const std::string& chosen) {
    finish_bindings_dialog(window, dialog, chosen);
  });
}

void finish_bindings_dialog(SettingsWindow& w, const BindingsDialog& dialog, std::optional<std::string> path) {
  // Ends the stored request even when there is no path. `dialog` must not refer to the stored
  // object itself, because its fields are read after this reset.
  w.bindings_dialog.reset();
  if (!path) return;
  if (dialog.file == BindingsFile::Keys) {
    if (dialog.save) export_keys_file(w, *path);
    else import_keys_file(w, *path);
  } else {
    if (dialog.save) export_mouse_file(w, *path);
    else import_mouse_file(w, *path);
  }
}

void import_keys_file(SettingsWindow& w, std::string_view path) {
  // The page may have closed while the dialog was up; the file is then not even read.
  if (!w.shortcuts) return;
  const auto bytes = bindings_transfer_detail::read_picked_file(path);
  if (!bytes) {
    bindings_transfer_detail::show_status(w, BindingsFile::Keys, import_refused_text({}));
    return;
  }
  auto table = import_keys_bytes(*bytes);
  if (!table) {
    bindings_transfer_detail::show_status(w, BindingsFile::Keys, import_refused_text(table.error()));
    return;
  }
  ShortcutsPageState& page = *w.shortcuts;
  // Replaces the table whole: shortcuts the user had and the file lacks are not merged in.
  page.table = std::move(table).value();
  // Ends a capture in progress, which was begun against the table just replaced.
  page.capture = CaptureIdle{};
  // Cleared before the commit, so a status set during the commit would not be wiped.
  bindings_transfer_detail::show_status(w, BindingsFile::Keys, std::nullopt);
  commit_key_bindings(w, 255);
}

// Takes the bindings from `current_key_bindings`, not from the page's table, and passes the same
// "keys" name that `import_keys_bytes` looks for.
void export_keys_file(SettingsWindow& w, std::string_view path) {
  const auto written = write_bindings_file(bindings_transfer_detail::config_file(w, BindingsFile::Keys), path, "keys",
                                           key_binding_entries(current_key_bindings()));
  bindings_transfer_detail::show_status(
      w, BindingsFile::Keys,
      written.ok() ? std::nullopt : std::optional(std::string(app_msg_text(AppMsg::SettingsExportFailed))));
}

void import_mouse_file(SettingsWindow& w, std::string_view path) {
  if (!w.mouse) return;
  const auto bytes = bindings_transfer_detail::read_picked_file(path);
  if (!bytes) {
    bindings_transfer_detail::show_status(w, BindingsFile::Mouse, import_refused_text({}));
    return;
  }
  auto commands = import_mouse_bytes(*bytes);
  if (!commands) {
    bindings_transfer_detail::show_status(w, BindingsFile::Mouse, import_refused_text(commands.error()));
    return;
  }
  // An earlier failure text goes first, then the gestures are installed. Unlike the keys import,
  // this writes nothing into the page's state directly.
  bindings_transfer_detail::show_status(w, BindingsFile::Mouse, std::nullopt);
  install_mouse_commands(w, *commands, true);
}

// The mouse twin of `export_keys_file`: "mouse" is the member `import_mouse_bytes` requires, and a
// failed write only shows a status.
void export_mouse_file(SettingsWindow& w, std::string_view path) {
  const auto written = write_bindings_file(bindings_transfer_detail::config_file(w, BindingsFile::Mouse), path, "mouse",
                                           mouse_binding_entries(current_mouse_bindings()));
  bindings_transfer_detail::show_status(
      w, BindingsFile::Mouse,
      written.ok() ? std::nullopt : std::optional(std::string(app_msg_text(AppMsg::SettingsExportFailed))));
}

}  // namespace velk::app
