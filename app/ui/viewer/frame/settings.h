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
// The viewer changed a setting itself: an open settings window gets the
// record with the view's cover, layout and two-page direction. Whether a
// message was posted.
bool notify_settings_window(ViewerCore& viewer);
// `single_window` on the DelegateExecute class object: registered for any
// number of requests while on (a failure leaves it unregistered), revoked
// when off.
void apply_single_window(ViewerCore& viewer, bool on);
// One path setting into settings.json (an empty text is stored as "").
void viewer_set_path_setting(ViewerCore& viewer, std::string_view key, std::string_view path);

}  // namespace velk::app
