/*
 * Maps a command id to calls on the viewer, which owns all the state; nothing is kept here between
 * calls. A command first passes the test for open pages, then either goes to the page-file path or
 * to one large switch. The page-file path runs at once when the target is clear; otherwise it
 * stores a pending choice with labels and previews and opens the chooser, in that order. The
 * remaining helpers compute choices, preview sizes and window boxes from their arguments alone, so
 * they can be called without a viewer.
 */
#include "app/core/command/command_executor.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "app/core/base/app_messages.h"
#include "image/scale.h"
#include "kit/core/fatal.h"

namespace velk::app {

namespace {

using C = CommandId;

// The step is applied to the current orientation, so repeated turns and flips add up.
void set_orientation(CommandViewer& v, Orientation (*step)(Orientation)) {
  v.viewer_set_orientation(step(v.view_orientation()));
}

// The current page as the page-file commands see it: webtoon the current
// page, else the first page of the current spread.
uint64_t acting_page(const CommandViewer& v) {
  return v.view_layout() == kLayoutWebtoonMode ? v.current_page() : v.spread_first_page();
}

// Finds which page a file command means and asks only if that is unclear. One shown rectangle is
// the target; with none, acting_page stands in. These direct runs pass false for
// chosen_in_chooser.
void run_page_file_command(CommandViewer& v, CommandId command) {
  bool found = false;
  for (const CommandInfo& row : COMMANDS) found |= row.command == command;
  // A page-file command without a row in COMMANDS is treated as a programming error, not ignored.
  if (!found) velk::fatal("command missing from COMMANDS");

  const bool webtoon = v.view_layout() == kLayoutWebtoonMode;
  std::vector<ShownPageRect> rects = v.viewer_page_rects();
  // The same limit of three as in build_choices, so the previews made below match the rows
  // offered.
  if (webtoon && rects.size() > 3) rects.resize(3);

  if (rects.size() == 1) return v.run_file_command(command, {rects.front().page}, false);
  if (rects.empty()) return v.run_file_command(command, {acting_page(v)}, false);
  // The whole archive is affected whichever shown page is picked, so there is nothing to ask.
  if (acts_on_whole_archive(command) && v.page_in_archive(acting_page(v)))
    return v.run_file_command(command, {rects.front().page}, false);

  PendingPageChoice choice;
  choice.command = command;
  choice.choices = build_choices(rects, webtoon, command);
  const SettingsRecord& s = v.settings();
  for (const ShownPageRect& r : rects) {
    ChoicePreview preview{r.page, nullptr};
    // A page that is not cached, or has a zero side, keeps its entry with a null image. Nothing is
    // decoded here, so opening the chooser does not wait for a page.
    if (auto image = v.cached_image(r.page); image && image->stored_width && image->stored_height)
      preview.image = std::make_shared<const image::DecodedImage>(make_choice_preview(*image, v.dpi(), s.ui_scale));
    choice.previews.push_back(std::move(preview));
  }
  // The choice has to be stored before the chooser opens, because the window is built from it.
  v.set_page_choice(std::move(choice));
  v.open_page_chooser();
  v.update_target_highlights();
}

}  // namespace

// Anything not listed is dropped by execute_command while no page is open. No page-file command is
// listed, so run_page_file_command is not reached from there without pages.
bool acts_without_pages(CommandId c) {
  switch (c) {
    case C::Fullscreen: case C::Maximize: case C::Escape: case C::Exit: case C::Restart: case C::OpenMenu:
    case C::Paste: case C::Help: case C::Palette: case C::Settings: case C::Console: case C::ConsoleDock:
    case C::OpenFile: case C::OpenFolder: case C::Bookmarks: case C::AlwaysOnTop: case C::UiLarger:
    case C::UiSmaller: case C::UiReset:
      return true;
    default: return false;
  }
}

// Decides the route in execute_command. A command handled by file but left out here would fall
// into the switch's default case and do nothing. A new entry also needs a case in target_prompt,
// or its prompt is empty.
bool is_page_file_command(CommandId c) {
  switch (c) {
    case C::RevealFile: case C::SetWallpaper: case C::CopyImage: case C::CopyPath: case C::CopyFile:
    case C::Trash: case C::Delete: case C::CopyToFavorites: case C::CopyToFavorites2: case C::Bookmark:
    case C::OpenInEditor:
      return true;
    default: return false;
  }
}

bool acts_on_whole_archive(CommandId c) { return c == C::RevealFile || c == C::Trash || c == C::Delete; }

// Works by exclusion: a new page-file command gets the row for both pages unless it is named here.
bool acts_on_both_pages(CommandId c) {
  return is_page_file_command(c) && c != C::RevealFile && c != C::SetWallpaper && c != C::CopyImage &&
         c != C::Delete;
}

std::string_view target_prompt(CommandId c) {
  switch (c) {
    case C::RevealFile: return app_msg_text(AppMsg::TargetAskRevealFile);
    case C::SetWallpaper: return app_msg_text(AppMsg::TargetAskSetWallpaper);
    case C::CopyImage: return app_msg_text(AppMsg::TargetAskCopyImage);
    case C::CopyPath: return app_msg_text(AppMsg::TargetAskCopyPath);
    case C::CopyFile: return app_msg_text(AppMsg::TargetAskCopyFile);
    case C::Trash: return app_msg_text(AppMsg::TargetAskTrash);
    case C::Delete: return app_msg_text(AppMsg::TargetAskDelete);
    case C::CopyToFavorites: return app_msg_text(AppMsg::TargetAskCopyFavorites);
    case C::CopyToFavorites2: return app_msg_text(AppMsg::TargetAskCopyFavorites2);
    case C::Bookmark: return app_msg_text(AppMsg::TargetAskBookmark);
    case C::OpenInEditor: return app_msg_text(AppMsg::TargetAskOpenInEditor);
    default: return {};
  }
}

// The signs are for the right and down arrows; execute_command negates them for left and up. With
// arrows_follow_rtl in the right-to-left layout h is -1, so PanRight passes -1 and PanLeft 1. Zero
// for both means that no pan asks for a page turn at the edge.
EdgeTurns arrow_edge_turns(const SettingsRecord& s, uint8_t layout) {
  if (s.arrows_pan_only) return {0, 0};
  return {s.arrows_follow_rtl && layout == kLayoutRightToLeftMode ? -1 : 1, 1};
}

// Fewer than two rectangles give no choices. In the strip each row shows and targets one page; in
// a spread each row shows both pages and differs in its targets. A spread reads only the first two
// rectangles.
std::vector<PageChoice> build_choices(std::span<const ShownPageRect> rects, bool webtoon, CommandId command) {
  std::vector<PageChoice> out;
  if (rects.size() < 2) return out;
  if (webtoon) {
    const size_t n = std::min<size_t>(rects.size(), 3);
    for (size_t i = 0; i < n; ++i) {
      // Two pages give top and bottom; the middle label appears only with three.
      const AppMsg label = i == 0 ? AppMsg::TargetTop : i + 1 == n ? AppMsg::TargetBottom : AppMsg::TargetMiddle;
      out.push_back({{rects[i].page}, {rects[i].page}, std::string(app_msg_text(label))});
    }
    return out;
  }
  const ShownPageRect& a = rects[0];
  const ShownPageRect& b = rects[1];
  // Rectangles may come in either order, so the sides are taken from x. strong_order ranks every
  // float value, NaN included, and a tie leaves the first rectangle on the left.
  const bool a_left = std::strong_order(a.x, b.x) <= 0;
  const uint64_t left = a_left ? a.page : b.page, right = a_left ? b.page : a.page;
  out.push_back({{left}, {left, right}, std::string(app_msg_text(AppMsg::TargetLeft))});
  // The targets keep the order of the rectangles, while the drawn pages go left to right.
  if (acts_on_both_pages(command))
    out.push_back({{a.page, b.page}, {left, right}, std::string(app_msg_text(AppMsg::TargetBothPages))});
  out.push_back({{right}, {left, right}, std::string(app_msg_text(AppMsg::TargetRight))});
  return out;
}

PageSize choice_preview_size(uint32_t width, uint32_t height, uint32_t dpi, uint32_t ui_scale) {
  const double unit = double(std::max<uint32_t>(dpi, 96)) * ui_scale / 100.0 / 96.0;
  const double bw = 40 * unit, bh = 60 * unit;
  // The tighter side decides and 1.0 prevents enlarging. At 96 dpi and 100 percent a 640 x 1920
  // page has ratios 0.0625 and 0.03125, so it becomes 20 x 60.
  const double factor = std::min({bw / width, bh / height, 1.0});
  // The cast truncates, so the short side of a very long page could reach 0: 100000 x 10 would
  // give 40 x 0 without the minimum.
  return {std::max<uint32_t>(1, uint32_t(width * factor)), std::max<uint32_t>(1, uint32_t(height * factor))};
}

image::DecodedImage make_choice_preview(const image::DecodedImage& page, uint32_t dpi, uint32_t ui_scale) {
  const PageSize size = choice_preview_size(page.stored_width, page.stored_height, dpi, ui_scale);
  // Shrinks before orienting, so only the small picture has to be turned. The size therefore comes
  // from the stored sides, before any quarter turn.
  image::DecodedImage small = image::resize_area(page, size.width, size.height);
  small.pending_orientation = page.pending_orientation;
  return image::apply_orientation(page.pending_orientation, std::move(small));
}

// The halves are rounded down and the band is added to y only: 800 x 601 with a band of 32 gives
// (400, 332).
std::pair<int32_t, int32_t> chooser_centre(PageSize area, int32_t band) {
  return {int32_t(area.width / 2), int32_t(area.height / 2) + band};
}

ScreenBox chooser_window_box(int32_t cx, int32_t cy, float content_height_dip, uint32_t dpi, uint32_t ui_scale,
                             const ScreenBox& work) {
  // The scale never falls below 1, even with a small ui_scale. 144 dpi at 100 percent gives 1.5
  // and a width of 690.
  const double scale = std::max(double(std::max<uint32_t>(dpi, 96)) * ui_scale / 100.0, 96.0) / 96.0;
  const int32_t w = int32_t(std::lround(460 * scale));
  // The height is rounded up in DIP before scaling, so a fraction of a unit is not cut off: 200.2
  // at scale 1.5 becomes 201 * 1.5, rounded to 302.
  const int32_t h = int32_t(std::lround(std::ceil(content_height_dip) * scale));
  int32_t left = cx - w / 2, top = cy - h / 2;
  // The outer max makes the left and top edges win when the window is larger than the work area.
  // With a work area from 0 to 400 and a width of 460, left is 0 and the right side overhangs. The
  // window is moved, never shrunk.
  left = std::max(work.left, std::min(left, work.right - w));
  top = std::max(work.top, std::min(top, work.bottom - h));
  return {left, top, left + w, top + h};
}

void execute_command(CommandViewer& v, CommandId c) {
  if (v.page_count() == 0 && !acts_without_pages(c)) return;
  // Must come before the switch, which has no cases for these commands.
  if (is_page_file_command(c)) return run_page_file_command(v, c);

  const EdgeTurns t = arrow_edge_turns(v.settings(), v.view_layout());
  const uint64_t current = v.current_page();
  const uint64_t largest = std::numeric_limits<uint64_t>::max();
  const bool cover = v.view_cover();
  switch (c) {
    case C::Next: v.turn_page(1); break;
    case C::Prev: v.turn_page(-1); break;
    // The step has the opposite sign to the arrow's direction, while the edge turn follows the
    // arrow unless right-to-left reverses it.
    case C::PanRight: v.viewer_pan(-1, 0, t.h); break;
    case C::PanDown: v.viewer_pan(0, -1, t.v); break;
    case C::PanLeft: v.viewer_pan(1, 0, -t.h); break;
    case C::PanUp: v.viewer_pan(0, 1, -t.v); break;
    // Stops at the largest value, since adding 10 near it would wrap round to a low page. JumpBack
    // likewise stops at 0, as from page 7.
    case C::JumpForward: v.viewer_go_to_page(current > largest - 10 ? largest : current + 10); break;
    case C::JumpBack: v.viewer_go_to_page(current < 10 ? 0 : current - 10); break;
    case C::ShiftForward: v.shift_pairing(1); break;
    case C::ShiftBack: v.shift_pairing(-1); break;
    case C::First: v.viewer_go_to_page(0); break;
    // Passes the largest number instead of page_count() - 1; settling on the real last page is
    // left to viewer_go_to_page.
    case C::Last: v.viewer_go_to_page(largest); break;
    case C::NextBook: v.viewer_open_neighbour_book(1, false); break;
    case C::PrevBook: v.viewer_open_neighbour_book(-1, false); break;
    case C::LastRead: v.viewer_open_last_read(); break;
    case C::Single: v.viewer_set_view_mode(cover, kLayoutSingleMode); break;
    case C::OriginalView:
      // The layout is set only if it differs, and before the fit mode, so the fit applies to the
      // single page.
      if (v.view_layout() != kLayoutSingleMode) v.viewer_set_view_mode(cover, kLayoutSingleMode);
      v.viewer_set_fit_mode(3);
      break;
    // double_direction() serves directly as the layout mode; its 1 equals kLayoutRightToLeftMode.
    case C::Double: v.viewer_set_view_mode(cover, v.double_direction()); break;
    case C::Webtoon: v.viewer_set_view_mode(cover, kLayoutWebtoonMode); break;
    case C::RightToLeft: v.viewer_toggle_right_to_left(); break;
    // Flips the cover flag and passes the layout back unchanged.
    case C::Cover: v.viewer_set_view_mode(!cover, v.view_layout()); break;
    case C::ZoomIn: v.viewer_zoom_step(1); break;
    case C::ZoomOut: v.viewer_zoom_step(-1); break;
    case C::Original: v.viewer_set_fit_mode(3); break;
    case C::FitWidth: v.viewer_set_fit_mode(1); break;
    case C::FitHeight:
      // Has no effect in the webtoon layout.
      if (v.view_layout() != kLayoutWebtoonMode) v.viewer_set_fit_mode(2);
      break;
    case C::FitWindow: v.viewer_set_fit_mode(0); break;
    case C::OriginalOrFit: {
      const ViewFit fit = v.view_fit();
      // A toggle: a zoom of exactly 1.0 goes to mode 0, as FitWindow does, and anything else to
      // mode 3, as Original does. A zoom of 1.01 therefore goes to original size first.
      v.viewer_set_fit_mode(fit.fit == FitMode::Zoom && fit.zoom == 1.0f ? 0 : 3);
      break;
    }
    case C::LockZoom: v.viewer_toggle_zoom_lock(); break;
    case C::LockPosition: v.viewer_toggle_position_lock(); break;
    case C::RotateCw: set_orientation(v, image::orientation_rotate_cw); break;
    case C::RotateCcw: set_orientation(v, image::orientation_rotate_ccw); break;
    case C::Mirror: set_orientation(v, image::orientation_flip_horizontal); break;
    case C::Flip: set_orientation(v, image::orientation_flip_vertical); break;
    case C::ResetRotation: v.viewer_set_orientation(1); break;
    case C::PlayPause: v.send_animation_control(AnimationControl::PlayPause); break;
    case C::NextFrame: v.send_animation_control(AnimationControl::NextFrame); break;
    case C::FirstFrame: v.send_animation_control(AnimationControl::FirstFrame); break;
    case C::PrevFrame: v.send_animation_control(AnimationControl::PrevFrame); break;
    case C::LastFrame: v.send_animation_control(AnimationControl::LastFrame); break;
    // These are codes, not steps: 1 is faster, 0 slower and 2 normal.
    case C::PlayFaster: v.viewer_change_speed(1); break;
    case C::PlaySlower: v.viewer_change_speed(0); break;
    case C::NormalSpeed: v.viewer_change_speed(2); break;
    case C::Fullscreen: v.viewer_toggle_fullscreen(); break;
    case C::Maximize:
      // Ignored in fullscreen; otherwise switches between maximized and restored.
      if (!v.fullscreen()) v.show_window_maximized(!v.window_zoomed());
      break;
    case C::Escape:
      // One press undoes one thing: the info panel first, then fullscreen. The window closes only
      // when neither is active and esc_close is set.
      if (v.info_panel_open())
        v.viewer_close_info_panel();
      else if (v.fullscreen())
        v.viewer_toggle_fullscreen();
      else if (v.settings().esc_close)
        v.post_close_message();
      break;
    case C::Exit: v.post_close_message(); break;
    case C::Restart: v.request_restart(); break;
    case C::OpenMenu: v.show_viewer_menu(); break;
    case C::Paste: v.paste_from_clipboard(); break;
    case C::Help:
      // Any overlay other than help is replaced by help; a second press hides it. The mode is set
      // before the update so that the update sees the new one.
      v.set_overlay_mode(v.overlay_mode() == kOverlayModeHelp ? kOverlayModeNone : kOverlayModeHelp);
      v.update_viewer_overlay();
      break;
    case C::Palette: v.open_command_palette(""); break;
    // Opens the same palette as Palette, with "#" as its starting filter.
    case C::Bookmarks: v.open_command_palette("#"); break;
    case C::Settings: v.open_settings_window(); break;
    case C::Console: v.viewer_toggle_console(); break;
    case C::ConsoleDock: v.viewer_toggle_console_dock(); break;
    case C::CopyView: v.copy_view_to_clipboard(); break;
    case C::OpenFile: v.open_file_dialog(false); break;
    case C::OpenFolder: v.open_file_dialog(true); break;
    case C::ImageInfo: v.viewer_toggle_info_panel(); break;
    case C::RandomPage: v.viewer_random_page(); break;
    case C::AlwaysOnTop: v.viewer_toggle_topmost(); break;
    case C::UiLarger: v.viewer_step_ui_scale(1); break;
    case C::UiSmaller: v.viewer_step_ui_scale(-1); break;
    case C::UiReset: v.viewer_set_ui_scale(100); break;
    default: break;  // the page-file commands went through gate 2
  }
}

}  // namespace velk::app
