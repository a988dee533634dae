// The settings window's portable state: the host seam its pages call, the
// window's copy of the record with the five path slots, the sidebar and
// search, the navigation (held back while the extension chooser has changes
// not applied), the page built from the model, and the operations that
// change a setting and send it to the viewer at once. One `SettingsWindow`
// per open window, owned by its Windows handler; it never moves (its nodes'
// handlers hold its address). UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/process/settings_channel.h"
#include "app/ui/folders.h"
#include "app/ui/settings/bindings_transfer.h"
#include "app/ui/settings/keys_page.h"
#include "app/ui/settings/mouse_page.h"
#include "app/ui/settings/notices_page.h"
#include "app/ui/settings/settings_dialog_request.h"
#include "app/ui/settings/settings_model.h"
#include "app/ui/settings/title_page.h"
#include "kit/core/ui_window.h"

namespace velk::app {

class AssociationsBackend;
struct ExtensionChooser;
struct RulesEditor;

// What the window's pages ask of the system. The Windows host posts; a fake
// records.
class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  virtual void invalidate() = 0;
  virtual void send_settings_message(const SettingsMessage& message) = 0;
  virtual void set_window_title(std::string_view title) = 0;
  // Dark or light frame from the process-wide flag, and the icons again.
  virtual void apply_theme() = 0;
  virtual bool set_clipboard_text(std::string_view text) = 0;
  virtual uint64_t saved_password_count() = 0;
  virtual void close_window() = 0;
  // Asks the window to show the unapplied-changes prompt; false when that
  // request could not be posted.
  virtual bool prompt_unapplied(uint64_t count) = 0;
  virtual void open_path(std::string_view path) = 0;
  // The shell integration's backend for the extension chooser; none where
  // the system has none.
  virtual AssociationsBackend* association_backend() { return nullptr; }
  // Posts the rules try-out's wake-up to the window from a worker thread;
  // false when it could not be posted.
  virtual bool post_rules_try_ready() { return false; }
  // Asks the window to run the file dialog (after the current message);
  // false when that request could not be posted.
  virtual bool request_file_dialog(const DialogRequest& request) = 0;
  // Empties both remembered-password lists and deletes passwords.dat; the
  // deletion's error text, none on success (a missing file included).
  virtual std::optional<std::string> clear_saved_passwords() = 0;
  // Asks the window to open the folders window for these folders; false
  // when that request could not be posted.
  virtual bool offer_missing_folders(std::vector<MissingFolder> folders) = 0;
};

struct SettingsWindow;
// What a file dialog's chosen path is handed to.
using DialogCompletion = std::function<void(SettingsWindow& window, const std::string& path)>;

// A path setting an import named whose folder is not there yet.
struct PendingFolder {
  uint8_t slot = 0;
  std::string path;
};

// Navigation requests.
struct NavSelect {
  bool is_section = false;
  uint8_t index = 0;
};
struct NavSearch {
  std::string text;
};
struct NavBack {};
struct NavClose {};
using SettingsNav = std::variant<NavSelect, NavSearch, NavBack, NavClose>;

// What the extension chooser knows of its changes not yet applied.
struct AssocChooserState {
  enum class Mode : uint8_t { Associations = 0, Thumbnails = 1, ImageExtensions = 2 };
  Mode mode = Mode::Associations;
  std::vector<std::string> ticked;          // W
  std::vector<std::string> baseline;        // B
  std::vector<std::string> added;           // A
  std::vector<std::string> added_baseline;  // A0
  uint8_t badge_wanted = 0;
  uint8_t badge_registered = 0;
};
uint64_t count_assoc_changes(const AssocChooserState& state);

struct SidebarEntry {
  bool is_section = false;
  uint8_t index = 0;
  kit::NodeId node;
};
inline bool same_entry(const SidebarEntry& a, const SidebarEntry& b) {
  return a.is_section == b.is_section && a.index == b.index;
}

struct BuiltRow {
  const SettingRow* row = nullptr;
  kit::NodeId node;
  std::optional<kit::NodeId> control;  // toggles and choices
};

struct BuiltButton {
  kit::NodeId node;
  SettingId id = 0;
  std::optional<kit::NodeId> value;  // the value text beside it
};

// The part of a row that had the keyboard focus before a rebuild.
struct FocusMemory {
  const SettingRow* row = nullptr;
  uint8_t part = 255;  // 0 the row, 1 its control, 2 its button; 255 nothing
};

struct SettingsSkeleton {
  kit::NodeId sidebar;
  kit::NodeId search;
  kit::NodeId entries;
  kit::NodeId page_column;
  kit::NodeId scroll_view;
  kit::NodeId content;
};

// What the window opens with.
struct SettingsOpening {
  SettingsRecordBox record;
  std::array<std::optional<std::string>, 5> paths;  // by path slot
  float scale = 1;                                   // the UI scale factor E
  std::string config_dir;                            // where settings.json is
};

struct SettingsWindow {
  kit::UiWindow ui;
  std::shared_ptr<SettingsHost> host;
  SettingsRecordBox record;
  std::array<std::optional<std::string>, 5> paths;
  SettingsSkeleton nodes;

  // Sidebar and search.
  std::optional<uint8_t> selected;  // none: "All"
  std::string query;                // trimmed and lower-cased
  std::string completed_search;     // the box's text at the last Search that ran
  std::vector<SidebarEntry> entries;

  // The page.
  std::vector<kit::NodeId> page_nodes;
  std::vector<BuiltRow> rows;
  std::vector<BuiltButton> buttons;
  std::optional<kit::NodeId> swatches;
  FocusMemory focus;
  std::vector<kit::NodeId> ticking;

  // Sub-pages: the open one's node; the extension chooser's state while it
  // is open (it comes with the associations page).
  std::optional<kit::NodeId> subpage;
  std::optional<AssocChooserState> chooser;
  std::optional<NoticesPage> notices;
  std::shared_ptr<ExtensionChooser> chooser_page;
  std::shared_ptr<RulesEditor> rules;
  std::optional<SettingsNav> parked;
  // The binding and title editors while they are shown.
  std::optional<ShortcutsPageState> shortcuts;
  std::optional<MousePageState> mouse;
  std::optional<TitlePageState> title;
  // A finished capture: the character message its key makes is dropped.
  bool swallow_next_char = false;
  std::optional<BindingsDialog> bindings_dialog;  // the last one asked for

  // The configuration folder, the one file dialog's completion waiting for
  // its answer, and the folders of the last import still to be created.
  std::string config_dir;
  std::optional<DialogCompletion> pending_dialog;
  std::vector<PendingFolder> pending_folders;

  uint32_t applied_ui_scale = 100;
  uint64_t builds = 0;  // page builds so far
};

// Builds the window's tree (root row: the 236-DIP sidebar with the search
// box and the entries; the page column with its scroll view), the sidebar
// and the page.
std::unique_ptr<SettingsWindow> new_settings_window(SettingsOpening opening, std::shared_ptr<SettingsHost> host);

// Sidebar, search and navigation.
void build_settings_sidebar(SettingsWindow& window);
void settings_navigate(SettingsWindow& window, SettingsNav nav);
void navigate_with_assoc_check(SettingsWindow& window, SettingsNav nav);
void cycle_settings_section(SettingsWindow& window, int delta);
// 0 Apply, 1 Don't apply, 2 Cancel (also: the prompt could not be shown).
void resume_parked_navigation(SettingsWindow& window, uint8_t answer);
void close_settings_subpage(SettingsWindow& window);
// The search box's text changed (its handler).
void on_search_text_changed(SettingsWindow& window, std::string text);
// Moves the keyboard focus to the search box (Ctrl+F).
void focus_settings_search(SettingsWindow& window);

// The page.
void build_settings_page(SettingsWindow& window);
// The text shown beside a button row: "Not set" for path rows, the saved
// password count for 62, else empty.
std::string setting_value_text(SettingId id, SettingsHost& host);
// Shows the message in place of a button's label for 3 seconds.
void flash_button_label(SettingsWindow& window, kit::NodeId button, AppMsg message);
struct SubpageNodes {
  kit::NodeId node;
  kit::NodeId actions;
  kit::NodeId toolbar;
  kit::NodeId content;
};
// Replaces the page by a sub-page frame under a one-entry back path.
SubpageNodes open_settings_subpage(SettingsWindow& window, AppMsg parent_title, std::string title,
                                   std::string description);
// A button row's click (settings_actions.h).
void handle_settings_action(SettingsWindow& window, SettingId id);

// Changes.
void setting_toggled(SettingsWindow& window, SettingId id, bool on);
void setting_choice_picked(SettingsWindow& window, SettingId id, size_t index);
void on_choice_reselected(SettingsWindow& window, SettingId id, size_t index);
void background_swatch_picked(SettingsWindow& window, size_t index);
void restore_setting_default(SettingsWindow& window, const SettingRow& row);
void sync_changed_markers(SettingsWindow& window);
// The swatch row selects the background's swatch (none for other colours).
void show_background_swatch(SettingsWindow& window);
// A record from the viewer: the controls follow, nothing is sent.
void apply_viewer_record(SettingsWindow& window, const SettingsRecordBox& record);
// A whole record made current (reset, import): flags, theme, sent, relabelled.
void apply_settings_record(SettingsWindow& window, const SettingsRecord& record);
// Title, search placeholder, sidebar and page in the current language.
void relabel_settings_window(SettingsWindow& window);
// Opens the title format page.
void open_title_format_page(SettingsWindow& window);
// After the window's update step: the open editor follows the page column's width.
void fit_settings_subpage(SettingsWindow& window);

// After a message: the ratio of a new `ui_scale` to the last applied one,
// which becomes the new value, and the tree scaled by it; none when it did
// not change (or is 0).
std::optional<float> take_ui_scale_change(SettingsWindow& window);

// The scale factor E for a UI percentage at a DPI: (percent × dpi / 100,
// integer division) / 96.
float settings_scale_factor(uint32_t ui_percent, uint32_t dpi);
// round(E × 96).
uint32_t settings_window_dpi(float scale);

}  // namespace velk::app
