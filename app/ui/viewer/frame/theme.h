// Theme and display changes: the light or dark look of every toolkit window,
// and the decoded pages again when the display or a decoding setting
// changes. UI thread only.
#pragma once

#include <cstdint>

namespace velk::kit {
class DrawContext;
}

namespace velk::app {

class ViewerCore;

inline constexpr uint8_t kThemeDark = 0, kThemeLight = 1, kThemeSystem = 2;

// The light-theme flag for a `theme` value; "system" takes the system's
// app theme.
constexpr bool light_theme_for(uint8_t theme, bool apps_use_light) {
  return theme == kThemeLight || (theme == kThemeSystem && apps_use_light);
}

// Sets the process-wide light-theme flag (and the viewer's copy the
// overlay draws with).
void viewer_set_light_theme(ViewerCore& viewer, bool light);
// The current flag on every toolkit window, then the viewer repainted.
void viewer_apply_theme(ViewerCore& viewer);
// WM_SETTINGCHANGE: with `theme` "system", the system's app theme followed.
void viewer_follow_system_theme(ViewerCore& viewer);
// The display read again (forgetting the cached detection and profile
// first with `forget`); a change of HDR, white, headroom or profile is
// stored and redecodes the pages.
void viewer_refresh_display_state(ViewerCore& viewer, bool forget);
// The display as found once the graphics device is made: stored, nothing
// redecoded.
void viewer_note_display_state(ViewerCore& viewer);
// Every decoded page dropped and the shown pages loaded again.
void viewer_redecode_pages(ViewerCore& viewer);

// The theme cross-fade (only with the GPU renderer): the overlay is drawn
// once more with the old colours, and that drawing lies over the new
// overlay at a level falling from 1 to 0 in a quarter second.
// viewer_start_theme_fade is declared with the viewer's operations.
// Timer 10's step: the level falls by 4 x dt, dt at most 1/30 s; at 0 the
// old drawing is dropped.
void viewer_step_theme_fade(ViewerCore& viewer);
// The old drawing over the overlay while the fade runs.
void paint_theme_fade(const ViewerCore& viewer, kit::DrawContext& context);

}  // namespace velk::app
