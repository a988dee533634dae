// The extension chooser: the settings sub-page of the file associations,
// the Explorer thumbnail types and the shown image extensions, the one page
// whose changes wait for its Apply button. Its counted lists live in the
// window's `AssocChooserState`, so leaving with changes goes through the
// unapplied-changes prompt; the rest (status, nodes, backend) in the
// `ExtensionChooser` beside it. The registry work runs on the UI thread
// through the host's association backend. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/ui/settings/settings_window_state.h"

namespace velk::app {

class AssociationsBackend;

using ExtensionChooserMode = AssocChooserState::Mode;

struct ExtensionGroup {
  std::vector<std::string> extensions;  // sorted byte-wise, or in added order
  AppMsg title = AppMsg::SettingsAssoc;
  AppMsg description = AppMsg::SettingsAssoc;
  bool removable = false;  // the Added extensions group
};

struct ChooserChip {
  kit::NodeId node;
  std::string extension;
};

struct ChooserGroupNodes {
  kit::NodeId block;
  kit::NodeId button;  // Select all / Clear all
  std::vector<ChooserChip> chips;
};

struct ExtensionChooser {
  std::optional<std::string> status;
  bool stale = false;
  AssociationsBackend* backend = nullptr;  // the host's; none: nothing registered, Apply fails
  std::vector<ExtensionGroup> groups;      // as last built
  std::vector<ChooserGroupNodes> group_nodes;
  kit::NodeId summary;
  kit::NodeId stale_notice;
  kit::NodeId restore;
  kit::NodeId apply;
  std::optional<kit::NodeId> badge_toggle;
  std::optional<kit::NodeId> text_box;
  std::optional<kit::NodeId> default_apps;
  kit::NodeId groups_view;  // the scrolling container of the group blocks
  uint64_t builds = 0;
};

// What a mode shows and ticks by default.
std::vector<ExtensionGroup> extension_groups(ExtensionChooserMode mode, const std::vector<std::string>& added);
std::vector<std::string> default_extensions(ExtensionChooserMode mode);

struct ChooserInitial {
  AssocChooserState lists;
  bool stale = false;
};
ChooserInitial chooser_initial_state(ExtensionChooserMode mode, AssociationsBackend* backend);

// Builds the sub-page and its state; replaces any open sub-page.
void open_extension_chooser(SettingsWindow& window, ExtensionChooserMode mode);
void build_extension_groups(SettingsWindow& window);
void refresh_extension_chooser(SettingsWindow& window);
void rebuild_extension_chooser(SettingsWindow& window);

// The user's actions; each does nothing while the page is closed.
void set_extension_ticked(SettingsWindow& window, std::string_view extension, bool ticked);
void toggle_group(SettingsWindow& window, size_t group);
void restore_default_extensions(SettingsWindow& window);
void add_typed_extensions(SettingsWindow& window, std::string_view text);
void remove_added_extension(SettingsWindow& window, std::string_view extension);
void toggle_thumbnail_badge(SettingsWindow& window);
// False when the backend refused; the page then stays as it was, its
// status naming the error.
bool apply_extension_chooser(SettingsWindow& window);

// What the page shows (tests and the screen checks read them).
std::string extension_chooser_summary(const SettingsWindow& window);
bool chooser_restore_enabled(const SettingsWindow& window);
bool chooser_apply_enabled(const SettingsWindow& window);

}  // namespace velk::app
