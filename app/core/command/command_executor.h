// The one place where a command becomes an action on the viewer: two gates,
// the target page of the page-file commands (asking with the page chooser
// when two or more pages are shown), then one viewer operation per command.
// The viewer is seen through `CommandViewer`; the window implements it over
// its state record, tests over a recording fake. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/book/spread_layout.h"
#include "app/core/store/settings.h"
#include "image/decoded_image.h"
#include "image/orientation.h"

namespace velk::app {

// A shown page's rectangle in page-area pixels.
struct ShownPageRect {
  uint64_t page = 0;
  float x = 0, y = 0, width = 0, height = 0;
};

// One row of the page chooser: the pages acted on, the pages drawn (targets
// marked) and its label.
struct PageChoice {
  std::vector<uint64_t> targets;
  std::vector<uint64_t> shown;
  std::string label;
  friend bool operator==(const PageChoice&, const PageChoice&) = default;
};

struct ChoicePreview {
  uint64_t page = 0;
  std::shared_ptr<const image::DecodedImage> image;  // none when the page is not decoded
};

// The page-file command waiting for its page.
struct PendingPageChoice {
  std::optional<size_t> selected;
  std::vector<PageChoice> choices;
  std::vector<ChoicePreview> previews;
  CommandId command = CommandId::RevealFile;
};

// The code sent to every running animation playback.
enum class AnimationControl : uint8_t { PlayPause = 0, NextFrame = 1, FirstFrame = 2, PrevFrame = 3, LastFrame = 4 };

inline constexpr uint8_t kLayoutWebtoonMode = 4;
inline constexpr uint8_t kLayoutSingleMode = 2;
inline constexpr uint8_t kLayoutRightToLeftMode = 1;
inline constexpr uint8_t kOverlayModeHelp = 0;
inline constexpr uint8_t kOverlayModeNone = 255;

// What the executor reads of the viewer and the operations it calls, each
// named as the viewer names it. Operations of features still to come are
// no-ops in the window until they land.
class CommandViewer {
 public:
  virtual ~CommandViewer() = default;

  // State read.
  virtual uint64_t page_count() const = 0;
  virtual uint64_t current_page() const = 0;
  virtual uint8_t view_layout() const = 0;
  virtual bool view_cover() const = 0;
  virtual uint8_t double_direction() const = 0;  // 0 left to right, 1 right to left
  virtual ViewFit view_fit() const = 0;
  virtual Orientation view_orientation() const = 0;
  virtual bool info_panel_open() const = 0;
  virtual bool fullscreen() const = 0;
  virtual bool window_zoomed() const = 0;
  virtual uint8_t overlay_mode() const = 0;
  virtual void set_overlay_mode(uint8_t mode) = 0;
  virtual const SettingsRecord& settings() const = 0;
  virtual uint32_t dpi() const = 0;  // as reported
  // The first page of the current spread.
  virtual uint64_t spread_first_page() const = 0;
  // The page is an entry of an archive.
  virtual bool page_in_archive(uint64_t page) const = 0;
  virtual std::vector<ShownPageRect> viewer_page_rects() const = 0;
  // The page's decoded picture in the page cache, if any.
  virtual std::shared_ptr<const image::DecodedImage> cached_image(uint64_t page) const = 0;
  // Replaces the pending choice and clears the menu's hover mark.
  virtual void set_page_choice(PendingPageChoice choice) = 0;

  // Page flow and view.
  virtual void turn_page(int32_t delta) = 0;
  virtual void viewer_pan(int32_t step_x, int32_t step_y, int32_t edge_turn) = 0;
  virtual void viewer_go_to_page(uint64_t page) = 0;
  virtual void shift_pairing(int32_t delta) = 0;
  virtual void viewer_open_neighbour_book(int32_t direction, bool at_end) = 0;
  virtual void viewer_open_last_read() = 0;
  virtual void viewer_set_view_mode(bool cover, uint8_t mode) = 0;
  virtual void viewer_toggle_right_to_left() = 0;
  virtual void viewer_zoom_step(int32_t delta) = 0;
  virtual void viewer_set_fit_mode(uint8_t mode) = 0;
  virtual void viewer_toggle_zoom_lock() = 0;
  virtual void viewer_toggle_position_lock() = 0;
  virtual void viewer_set_orientation(Orientation orientation) = 0;
  // Nothing when no playback runs.
  virtual void send_animation_control(AnimationControl code) = 0;
  virtual void viewer_change_speed(uint8_t code) = 0;

  // Window.
  virtual void viewer_toggle_fullscreen() = 0;
  // ShowWindow with SW_SHOWMAXIMIZED (true) or SW_RESTORE.
  virtual void show_window_maximized(bool maximize) = 0;
  virtual void viewer_close_info_panel() = 0;
  virtual void post_close_message() = 0;
  virtual void request_restart() = 0;
  virtual void show_viewer_menu() = 0;
  virtual void paste_from_clipboard() = 0;
  virtual void update_viewer_overlay() = 0;
  virtual void open_command_palette(std::string_view filter) = 0;
  virtual void open_settings_window() = 0;
  virtual void viewer_toggle_console() = 0;
  virtual void viewer_toggle_console_dock() = 0;
  virtual void copy_view_to_clipboard() = 0;
  virtual void open_file_dialog(bool folder) = 0;
  virtual void viewer_toggle_info_panel() = 0;
  virtual void viewer_random_page() = 0;
  virtual void viewer_toggle_topmost() = 0;
  virtual void viewer_step_ui_scale(int32_t delta) = 0;
  virtual void viewer_set_ui_scale(uint32_t percent) = 0;

  // Page-file commands and the chooser.
  virtual void run_file_command(CommandId command, std::vector<uint64_t> pages, bool chosen_in_chooser) = 0;
  // Makes the chooser window for the pending choice (steps after the
  // choice is stored: the view model, the centre, the window).
  virtual void open_page_chooser() = 0;
  virtual void update_target_highlights() = 0;
};

// Runs the command; no result.
void execute_command(CommandViewer& viewer, CommandId command);

// The commands that act without pages.
bool acts_without_pages(CommandId command);
// The eleven commands on one page's file, and those of them that may act on
// both shown pages.
bool is_page_file_command(CommandId command);
bool acts_on_both_pages(CommandId command);
// RevealFile, Trash and Delete: on a page of an archive they act on the
// whole archive.
bool acts_on_whole_archive(CommandId command);
// The command's target-ask message (its prompt in the chooser).
std::string_view target_prompt(CommandId command);

// The edge turns of the arrow pans: h (0, +1 or -1 for right-to-left
// spreads with `arrows_follow_rtl`) and v.
struct EdgeTurns {
  int32_t h = 1, v = 1;
};
EdgeTurns arrow_edge_turns(const SettingsRecord& settings, uint8_t view_layout);

// The chooser's choices for the counted rectangles (webtoon: strip order).
std::vector<PageChoice> build_choices(std::span<const ShownPageRect> rects, bool webtoon, CommandId command);
// A preview at most 40 x 60 units (a unit max(dpi, 96) x ui_scale / 100 /
// 96 pixels), never enlarged, in its EXIF orientation.
image::DecodedImage make_choice_preview(const image::DecodedImage& page, uint32_t dpi, uint32_t ui_scale);
// The preview's size before orienting: each side at least 1.
PageSize choice_preview_size(uint32_t width, uint32_t height, uint32_t dpi, uint32_t ui_scale);

// The chooser window's rectangle in screen pixels: 460 DIP wide and the
// content's height, centred on `centre`, kept inside the work area.
struct ScreenBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const ScreenBox&, const ScreenBox&) = default;
};
ScreenBox chooser_window_box(int32_t centre_x, int32_t centre_y, float content_height_dip, uint32_t dpi,
                             uint32_t ui_scale, const ScreenBox& work_area);
// The chooser's centre in client pixels.
std::pair<int32_t, int32_t> chooser_centre(PageSize page_area, int32_t title_band);

}  // namespace velk::app
