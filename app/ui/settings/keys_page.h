// The keyboard shortcuts page of the settings window: every command with
// the chords that run it, narrowed by a search and three tabs, chords added
// by pressing them, removed, moved from another command on request, reset
// one command or all, imported and exported as keys.json. Every change is
// installed as the process-wide user table at once and the viewer is sent
// KeysChanged. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "app/ui/settings/key_capture.h"
#include "kit/core/text_measure.h"
#include "kit/core/ui_tree.h"

namespace velk::app {

struct SettingsWindow;

enum class ShortcutFilter : uint8_t { All = 0, Modified = 1, None = 2 };

// One listed command and what its shortcut area shows.
struct ShortcutsPageRow {
  CommandId command = CommandId::Next;
  kit::NodeId row;      // the highlight, holding the labelled row and the conflict block
  kit::NodeId labeled;  // the labelled row
  kit::NodeId area;     // the shortcut area in the row's control slot
  std::vector<kit::NodeId> chords;
  std::vector<float> chord_widths;
  size_t shown = 0;
  std::optional<kit::NodeId> overflow;
  std::optional<kit::NodeId> add;
  float left = 0;        // the width left after the shortcuts
  float fixed = 0;       // F: the width before the chords
  float add_width = 0;   // B
  float fitted_width = -1;  // W at the last fit
  bool capturing = false;
};

struct ShortcutsPageState {
  std::vector<UserKeyBinding> table;  // the working copy
  std::string search;                 // normalized
  std::array<std::pair<kit::NodeId, ShortcutFilter>, 3> tabs;
  std::vector<ShortcutsPageRow> rows;
  KeyCaptureState capture;
  kit::NodeId list;
  kit::NodeId scroll;  // the sub-page's scrolling column
  kit::NodeId search_box;
  kit::NodeId actions;
  std::optional<kit::NodeId> status;
  kit::NodeId restore;
  ShortcutFilter filter = ShortcutFilter::All;
  uint64_t builds = 0;  // list builds so far
};

// Lower-cased, every white-space character removed: what a search compares.
std::string normalize_shortcut_search(std::string_view text);
// The command's label and group texts in both languages, normalized.
std::string command_search_text(CommandId command);

// Whether the command passes the filter and the normalized search.
bool shortcut_listed(const std::vector<UserKeyBinding>& table, CommandId command, ShortcutFilter filter,
                     std::string_view search);
// The tab counts: All 76, Modified, None.
std::array<uint64_t, 3> shortcut_tab_counts(const std::vector<UserKeyBinding>& table);
// A command with no chord in force and no fixed key.
bool command_has_no_key(const std::vector<UserKeyBinding>& table, CommandId command);

// The widths of one shortcut area, in DIP, rounded up.
struct ShortcutFit {
  float fixed = 0;      // F
  float add_width = 0;  // B
  std::vector<float> chord_widths;
  size_t shown = 0;
  std::string overflow;  // empty: no overflow tag
  float overflow_width = 0;
  std::optional<AppMsg> hint;  // the capturing row's hint, when one fits
  float left = 0;
};
// The width of a chord's strip: its keycaps, 13 a gap, and 31.
float chord_strip_width(kit::TextMeasure& measure, const kit::KeyChord& chord);
// The fit of a command's area `width` DIP wide.
ShortcutFit fit_shortcut_area(kit::TextMeasure& measure, const std::vector<UserKeyBinding>& table, CommandId command,
                              bool capturing, float width);

// Opens the page (settings action 32).
void open_shortcuts_page(SettingsWindow& window);
void build_shortcuts_list(SettingsWindow& window);
void update_shortcut_tabs(SettingsWindow& window);
void build_binding_editor(SettingsWindow& window, size_t row);
void refresh_shortcuts_page(SettingsWindow& window, CommandId command);
// Installs the working table and sends KeysChanged; 255 rebuilds the list.
void commit_key_bindings(SettingsWindow& window, uint8_t command);
// After a layout pass: rows whose area changed width are fitted again.
void refit_shortcut_rows(SettingsWindow& window);

// Events of the page.
void shortcuts_search_changed(SettingsWindow& window, std::string_view text);
void shortcuts_tab_pressed(SettingsWindow& window, ShortcutFilter filter);
void shortcuts_add_pressed(SettingsWindow& window, CommandId command);
void shortcuts_remove_chord(SettingsWindow& window, CommandId command, size_t chord);
void shortcuts_reset_command(SettingsWindow& window, CommandId command);
void shortcuts_restore_defaults(SettingsWindow& window);
void shortcuts_reassign(SettingsWindow& window);
void shortcuts_cancel_conflict(SettingsWindow& window);

// The window's glue while the page is shown.
bool shortcuts_capturing(const SettingsWindow& window);
bool shortcuts_conflict_pending(const SettingsWindow& window);
// A key down or system key down while capturing; the page takes it. Sets
// the window's swallow-next-character flag when the key made a chord.
void shortcuts_capture_key(SettingsWindow& window, KeyPress press);
// A left press at a point (DIP, window coordinates) while capturing: false
// when it lands on the capturing row's add button, which handles it;
// otherwise the capture stops and true.
bool shortcuts_pointer_pressed(SettingsWindow& window, float x, float y);

// The status line of the action row: shown, or removed with none.
void show_shortcuts_status(SettingsWindow& window, std::optional<std::string> text);

}  // namespace velk::app
