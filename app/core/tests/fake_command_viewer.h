// The book viewer with what the command executor and the input paths read,
// recording every viewer operation they call as a line ("go_to_page 0").
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/core/command/command_input.h"
#include "app/core/tests/fake_book_viewer.h"

namespace velk::app::testing {

// The queries answer from public fields that a test sets beforehand, and the operations mostly
// just append a line to calls. Recording has no effect on the state: after turn_page the current
// page is the same, and after viewer_toggle_fullscreen full_screen is too. A test that needs the
// follow-up state must set it itself.
class FakeCommandViewer : public FakeBookViewer, public virtual InputViewer {
 public:
  uint8_t layout = 2;
  bool cover_on = false;
  uint8_t two_page_mode = 0;
  ViewFit fit;
  Orientation orientation = 1;
  bool info_open = false;
  bool full_screen = false;
  bool zoomed = false;
  uint8_t overlay = kOverlayModeNone;
  SettingsRecord record;
  uint32_t window_dpi = 96;
  // Page indexes that count as lying in an archive. This set alone decides page_in_archive; the
  // kind of page source in book is not looked at.
  std::set<uint64_t> archive_pages;
  std::vector<ShownPageRect> rects;
  std::optional<PendingPageChoice> choice;
  // Empty stands for no cursor position to report.
  std::optional<ClientPoint> cursor = ClientPoint{10, 10};
  bool on_help_panel = false;
  double now = 10.0;
  double last_tilt = 0.0;
  std::set<uint16_t> keys_down;
  HeldKeys held;
  // Chords passed to apply_chord_highlight, in order. They are kept here as values and do not
  // appear in calls.
  std::vector<HeldChord> highlights;
  int32_t band = 40;
  PageSize area{1000, 800};

  // CommandViewer
  uint64_t page_count() const override { return book.size(); }
  uint64_t current_page() const override { return current; }
  uint8_t view_layout() const override { return layout; }
  bool view_cover() const override { return cover_on; }
  uint8_t double_direction() const override { return two_page_mode; }
  // Replaces the fixed answer of FakeBookViewer, as view_orientation and viewer_view_size do, so
  // that a test can vary it through a field.
  ViewFit view_fit() const override { return fit; }
  Orientation view_orientation() const override { return orientation; }
  bool info_panel_open() const override { return info_open; }
  bool fullscreen() const override { return full_screen; }
  bool window_zoomed() const override { return zoomed; }
  uint8_t overlay_mode() const override { return overlay; }
  // Takes effect at once and is not recorded, so a test checks the overlay field and not calls.
  void set_overlay_mode(uint8_t mode) override { overlay = mode; }
  const SettingsRecord& settings() const override { return record; }
  uint32_t dpi() const override { return window_dpi; }
  // Follows the spreads and current page of the base class: with {0, 1}, {1, 3} and page 2 the
  // answer is 1. The list is empty only when the test set no spreads and the book has no pages,
  // and then the answer is 0.
  uint64_t spread_first_page() const override {
    const ViewerSpreads s = viewer_spreads();
    return s.spreads.empty() ? 0 : s.spreads[s.current].first;
  }
  bool page_in_archive(uint64_t page) const override { return archive_pages.contains(page); }
  std::vector<ShownPageRect> viewer_page_rects() const override { return rects; }
  // Looks the page up in the real cache structure by its source, so a test must put the image
  // under the same PageSource that book holds.
  std::shared_ptr<const image::DecodedImage> cached_image(uint64_t page) const override {
    // Must come before book[page], which does not check its index.
    if (page >= book.size()) return nullptr;
    const auto it = cache.decoded_pages.find(book[page]);
    if (it == cache.decoded_pages.end()) return nullptr;
    // An entry can hold something other than an image; that gives null, just like a page that is
    // not cached.
    const auto* image = std::get_if<std::shared_ptr<const image::DecodedImage>>(&it->second);
    return image ? *image : nullptr;
  }
  // Keeps the choice as well as recording the call, so page_choice_pending answers true from here
  // on. No method of this class clears it again.
  void set_page_choice(PendingPageChoice c) override {
    choice = std::move(c);
    calls.push_back("set_page_choice");
  }

  void turn_page(int32_t d) override { rec("turn_page", d); }
  void viewer_pan(int32_t x, int32_t y, int32_t e) override { rec("viewer_pan", x, y, e); }
  // Built by hand because rec converts its arguments to int64_t, while a page number is unsigned.
  void viewer_go_to_page(uint64_t p) override { calls.push_back("viewer_go_to_page " + std::to_string(p)); }
  void shift_pairing(int32_t d) override { rec("shift_pairing", d); }
  // The bool is recorded as a number: direction -1 with end set gives "viewer_open_neighbour_book
  // -1 1".
  void viewer_open_neighbour_book(int32_t d, bool end) override { rec("viewer_open_neighbour_book", d, end); }
  void viewer_open_last_read() override { rec("viewer_open_last_read"); }
  void viewer_set_view_mode(bool c, uint8_t m) override { rec("viewer_set_view_mode", c, m); }
  void viewer_toggle_right_to_left() override { rec("viewer_toggle_right_to_left"); }
  void viewer_zoom_step(int32_t d) override { rec("viewer_zoom_step", d); }
  void viewer_set_fit_mode(uint8_t m) override { rec("viewer_set_fit_mode", m); }
  void viewer_toggle_zoom_lock() override { rec("viewer_toggle_zoom_lock"); }
  void viewer_toggle_position_lock() override { rec("viewer_toggle_position_lock"); }
  void viewer_set_orientation(Orientation o) override { rec("viewer_set_orientation", o); }
  void send_animation_control(AnimationControl c) override { rec("send_animation_control", uint8_t(c)); }
  void viewer_change_speed(uint8_t c) override { rec("viewer_change_speed", c); }
  void viewer_toggle_fullscreen() override { rec("viewer_toggle_fullscreen"); }
  void show_window_maximized(bool m) override { rec("show_window_maximized", m); }
  void viewer_close_info_panel() override { rec("viewer_close_info_panel"); }
  void post_close_message() override { rec("post_close_message"); }
  void request_restart() override { rec("request_restart"); }
  void show_viewer_menu() override { rec("show_viewer_menu"); }
  void paste_from_clipboard() override { rec("paste_from_clipboard"); }
  void update_viewer_overlay() override { rec("update_viewer_overlay"); }
  // Text cannot go through rec, which takes only what converts to an integer. An empty filter
  // still leaves the space after the name.
  void open_command_palette(std::string_view f) override { calls.push_back("open_command_palette " + std::string(f)); }
  void open_settings_window() override { rec("open_settings_window"); }
  void viewer_toggle_console() override { rec("viewer_toggle_console"); }
  void viewer_toggle_console_dock() override { rec("viewer_toggle_console_dock"); }
  void copy_view_to_clipboard() override { rec("copy_view_to_clipboard"); }
  void open_file_dialog(bool folder) override { rec("open_file_dialog", folder); }
  void viewer_toggle_info_panel() override { rec("viewer_toggle_info_panel"); }
  void viewer_random_page() override { rec("viewer_random_page"); }
  void viewer_toggle_topmost() override { rec("viewer_toggle_topmost"); }
  void viewer_step_ui_scale(int32_t d) override { rec("viewer_step_ui_scale", d); }
  void viewer_set_ui_scale(uint32_t p) override { rec("viewer_set_ui_scale", p); }
  // The line holds the command's name, the pages in the order given, and "chosen" only when the
  // flag is set, so pages 3 and 4 end it with " 3 4 chosen".
  void run_file_command(CommandId c, std::vector<uint64_t> pages, bool chosen) override {
    std::string line = "run_file_command " + std::string(command_name(c));
    for (uint64_t p : pages) line += " " + std::to_string(p);
    if (chosen) line += " chosen";
    calls.push_back(line);
  }
  void open_page_chooser() override { rec("open_page_chooser"); }
  void update_target_highlights() override { rec("update_target_highlights"); }

  // InputViewer
  std::optional<ClientPoint> cursor_client_point() const override { return cursor; }
  bool point_on_help_panel(ClientPoint) const override { return on_help_panel; }
  bool page_choice_pending() const override { return choice.has_value(); }
  double now_seconds() const override { return now; }
  // Handed out by reference, so the code under test writes the new time straight into last_tilt.
  double& last_tilt_time() override { return last_tilt; }
  bool key_down(uint16_t k) const override { return keys_down.contains(k); }
  void end_shift_tap() override { rec("end_shift_tap"); }
  // Also a reference: changes made by the input code stay in held for the next call and for the
  // test to inspect.
  HeldKeys& held_keys() override { return held; }
  // Always answers false, whether or not the chord differs from the one before.
  bool apply_chord_highlight(const HeldChord& chord) override {
    highlights.push_back(chord);
    return false;
  }
  void request_redraw() override { rec("request_redraw"); }
  int32_t title_band() const override { return band; }
  PageSize viewer_view_size() const override { return area; }

  // The calls other than the bookkeeping ones.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    // Whole lines are compared, which works because both of these are recorded without arguments.
    // The rest keep their order.
    for (const std::string& c : calls)
      if (c != "end_shift_tap" && c != "request_redraw") out.push_back(c);
    return out;
  }

 private:
  // Appends each argument after a space: rec("viewer_pan", 5, -3, 0) records "viewer_pan 5 -3 0".
  // Without arguments the line is the bare name. The cast lets bools, small integers and signed
  // values share one decimal form.
  template <typename... A>
  void rec(const char* name, A... args) {
    std::string line = name;
    ((line += " " + std::to_string(int64_t(args))), ...);
    calls.push_back(line);
  }
};

}  // namespace velk::app::testing
