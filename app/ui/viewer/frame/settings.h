// The viewer's Settings command: what the settings window opens with, read
// from the viewer's record and its settings and state documents.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/core/process/settings_channel.h"
#include "app/core/store/window_state.h"

namespace velk::app {

class ViewerCore;

struct SettingsWindowOpen {
  std::string config_dir;
  std::array<std::optional<std::string>, 5> paths;  // favorites_dir, favorites2_dir, editor, bookmarks_dir, temp_dir
  SettingsRecordBox record;
  std::optional<WindowPlacement> placement;  // state.json "settings_window"
};

SettingsWindowOpen settings_window_open_request(const ViewerCore& viewer);

// The Settings command: the window made after the current message, or the
// one already asked for or open raised.
void open_settings_window(ViewerCore& viewer);
// `single_window` on the DelegateExecute class object: registered for any
// number of requests while on (a failure leaves it unregistered), revoked
// when off.
void apply_single_window(ViewerCore& viewer, bool on);

}  // namespace velk::app
