// The overlay modes' content: the help panel, the palette's dimming, the
// page-target highlights with their fades and the drop feedback, all in the
// overlay tree's transient node; and the page-target choice the chooser
// window shows and answers. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/command/command_executor.h"
#include "app/core/command/command_input.h"
#include "app/ui/viewer/overlay/page_chooser.h"

namespace velk::app {

class ViewerCore;
struct ViewerOverlay;

inline constexpr uint8_t kOverlayPageTargets = 2;
inline constexpr float kTargetFadeIn = 0.15f, kTargetFadeOut = 0.20f;

// One highlight of mode 2, in UI units.
struct TargetEntry {
  uint64_t page = 0;
  std::optional<std::string> label;
  kit::Rect rect;
  float fade = 0;  // eased
  float dim = 0;
};
std::vector<TargetEntry> target_entries(const ViewerCore& viewer);

// The help overlay's column count and scale for a page area width in UI units.
struct HelpFit {
  size_t columns = 1;
  float scale = 1;
};
HelpFit help_fit(float area_width);

PageChoiceView build_page_choices(const ViewerCore& viewer);
// Whether a client point hits the transient node's content (not its
// dimming layer); a transient node without children counts as hit.
bool overlay_content_hit(const ViewerOverlay& overlay, int32_t x, int32_t y);

// The pages the highlights head for: the selected choice's pages, none
// while a choice waits unselected, else the menu's target page.
std::vector<uint64_t> target_pages(const ViewerCore& viewer);
// One animation step of the fades (dt at most 1/30 s); false when still.
bool step_target_fades(ViewerCore& viewer);

// The client point lies on the help overlay's panel.
bool viewer_help_panel_hit(const ViewerCore& viewer, int32_t x, int32_t y);
// A click on a page while targets are shown picks it (and confirms it).
void viewer_pick_target_at(ViewerCore& viewer, int32_t x, int32_t y, bool confirm);

void confirm_target_choice(ViewerCore& viewer);
void close_target_chooser(ViewerCore& viewer);
void update_chooser_view(ViewerCore& viewer, PageChoiceView view);

void update_target_highlights(ViewerCore& viewer);
// The help overlay's shortcut lists lit for the chord; true when a full
// chord matched (the list then scrolled into view).
bool viewer_light_help_rows(ViewerCore& viewer, const HeldChord& chord);
// The page chooser's keys: true when it took the key (every key while a
// choice is pending).
bool target_chooser_key(ViewerCore& viewer, uint16_t virtual_key);

}  // namespace velk::app
