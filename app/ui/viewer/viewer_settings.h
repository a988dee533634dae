// The viewer's Settings command: what the settings window opens with, read
// from the viewer's record and its settings and state documents.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/core/settings_channel.h"
#include "app/core/window_state.h"

namespace velk::app {

class ViewerCore;

struct SettingsWindowOpen {
  std::string config_dir;
  std::array<std::optional<std::string>, 5> paths;  // favorites_dir, favorites2_dir, editor, bookmarks_dir, temp_dir
  SettingsRecordBox record;
  std::optional<WindowPlacement> placement;  // state.json "settings_window"
};

SettingsWindowOpen settings_window_open_request(const ViewerCore& viewer);

}  // namespace velk::app
