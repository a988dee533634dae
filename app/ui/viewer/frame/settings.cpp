/*
 * Gathers what the settings window starts with from the saved record and the settings and state
 * documents, and hands it to the host. The link's state decides between opening and raising: once
 * it has left Closed, another Settings command only raises the window.
 */
#include "app/ui/viewer/frame/settings.h"

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"

namespace velk::app {

SettingsWindowOpen settings_window_open_request(const ViewerCore& viewer) {
  const StartupConfig& config = viewer.model().saved.config;
  SettingsWindowOpen out;
  out.config_dir = config.config_dir;
  for (size_t i = 0; i < kPathSlotKeys.size(); ++i) {
    std::optional<std::string> path = settings_get_string(config.settings_document.doc, kPathSlotKeys[i]);
    // An empty stored path counts as unset and leaves the slot without a value.
    if (path && !path->empty()) out.paths[i] = std::move(path);
  }
  out.record.record = config.settings;
  out.record.rtl = settings_direction_rtl(config.settings_document.doc) ? 1 : 0;
  out.placement = read_state_settings_window_placement(config.state_document.doc);
  return out;
}

void close_viewer_windows(ViewerCore& viewer) { viewer.host().close_windows(); }

void open_settings_window(ViewerCore& viewer) {
  SettingsWindowLink& link = viewer.model().saved.settings_window;
  if (link.state != SettingsWindowLink::State::Closed) {
    viewer.host().raise_settings_window(link.handle);
    return;
  }
  // The link leaves Closed before the host is called, so a second command raises instead of
  // opening again.
  link = {SettingsWindowLink::State::Opening, 0};
  viewer.host().open_settings_window(settings_window_open_request(viewer));
}

}  // namespace velk::app
