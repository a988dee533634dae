// What a new settings record asks of the viewer: the steps, in the order they
// run, that the difference from the old record calls for. Steps marked
// "always" are listed whatever changed; their own checks decide.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/store/settings.h"

namespace velk::app {

enum class SettingsStep : uint8_t {
  UiScale,            // ui_scale
  BarOpacity,         // bar_opacity
  RememberPasswords,  // remember_passwords
  Watch,              // watch
  TitleBar,           // always: checked against the hover-only switch
  TitleBarIcon,       // title_bar_icon
  WindowFlags,        // topmost, keep_awake, border
  SingleWindow,       // single_window
  Render,             // render
  ProcessSwitches,    // always: image switches, renderer switches, light theme
  Hdr,                // hdr
  PageGap,            // page_gap
  Theme,              // theme
  Language,           // language
  BottomBar,          // always: bars hidden when bottom_bar is "off"
  OverlayParts,       // scrollbars, file_name
  Title,              // title
  FitWindow,          // fit_window becoming "always"
  Background,         // background, transparency
  Redecode,           // exif, raw, preview_first, image_profile, monitor_profile, sdr_hdr
  ReplanCache,        // prefetch or cache, when nothing asks for a redecode
};

std::vector<SettingsStep> settings_steps(const SettingsRecord& old, const SettingsRecord& now);

}  // namespace velk::app
