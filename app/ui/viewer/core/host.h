// What the viewer asks of its window: timers, invalidation, posts, sizes,
// capture, cursor, title, sound, clock and key state. The Windows program
// implements it over Win32; tests record the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/base/posted_payloads.h"
#include "app/core/loading/trash_records.h"
#include "app/core/process/initial_size.h"
#include "app/core/store/window_state.h"
#include "app/ui/viewer/core/page_renderer.h"
#include "app/ui/viewer/core/paste_clipboard.h"
#include "kit/core/os.h"
#include "kit/core/text_measure.h"
#include "kit/core/ui_types.h"
#include "kit/core/ui_update.h"
#include "kit/ui/palette/palette_window.h"

namespace velk::app {

struct SettingsWindowOpen;  // viewer_settings.h
struct PageChoiceView;      // page_chooser.h

// The display that shows the window as last read: its HDR state (the peak
// ratio is the headroom) and its colour profile.
struct DisplayReading {
  HdrState hdr;
  std::shared_ptr<const std::vector<uint8_t>> profile;
};
// The command palette's window: its texts and where it goes (device pixels,
// screen coordinates), at a dpi.
struct PaletteWindowRequest {
  std::string title;
  kit::PaletteSpec spec;
  int32_t x = 0, y = 0, width = 0;
  uint32_t dpi = 96;
};

enum class ViewerCursor : uint8_t { Arrow, Hand, Grab, Hidden, SizeWestEast, OpenHand, ClosedHand, IBeam, SizeNorthSouth };

// What an embedded tree's message step gave: its answer when the tree took
// the message, and the callbacks its widgets emitted (run by the caller).
struct EmbeddedAnswer {
  std::optional<int64_t> answer;
  std::vector<kit::EmittedCallback> callbacks;
};

class ViewerHost {
 public:
  virtual ~ViewerHost() = default;

  virtual void set_timer(uint32_t id, uint32_t ms) = 0;
  virtual void kill_timer(uint32_t id) = 0;
  // The whole client area, without erasing.
  virtual void invalidate() = 0;
  // False when the system refused the post.
  virtual bool post(uint32_t message, uint64_t wparam, int64_t lparam) = 0;
  // After the current message, in order.
  virtual void post_deferred(std::function<void()> task) = 0;

  // The client area in pixels.
  virtual uint32_t client_width() const = 0;
  virtual uint32_t client_height() const = 0;
  // The window's dpi as reported.
  virtual uint32_t dpi() const = 0;

  virtual void set_capture(bool on) = 0;
  virtual void set_cursor(ViewerCursor cursor) = 0;
  virtual void set_title(std::string_view title) = 0;
  // The custom title bar's refresh (with `refresh`, its follow-up too).
  virtual void paint_title_bar(bool refresh) = 0;
  // One fill of the client area with the background colour.
  virtual void fill_background() = 0;
  virtual void play_page_sound() = 0;
  // The window's normal rectangle and whether it is maximized; none when the
  // system cannot say.
  virtual std::optional<WindowPlacement> window_placement() const = 0;
  virtual void hide() = 0;
  // Ends the message loop with the code.
  virtual void quit(int code) = 0;

  // After a lost device, the renderer dropped: one GDI paint and a new
  // device maker. Without one the window is only repainted.
  virtual void restart_device_maker() { invalidate(); }

  virtual uint64_t now_ns() const = 0;  // monotonic
  // When the input message being handled was made, on the now_ns clock: a
  // drag's speed is the user's, however late the message is handled.
  virtual uint64_t input_time_ns() const { return now_ns(); }
  // Unix milliseconds (0 for a clock before 1970).
  virtual uint64_t unix_time_ms() const {
    const int64_t ms = os::unix_time_ms();
    return ms > 0 ? uint64_t(ms) : 0;
  }
  virtual bool key_down(uint16_t virtual_key) const = 0;
  // The key's state at this instant (a queued message's may be older).
  virtual bool key_held_now(uint16_t virtual_key) const { return key_down(virtual_key); }
  // A key press waits in the queue (it turns the page again: work for the
  // page it leaves can wait).
  virtual bool key_press_waiting() const { return false; }

  // The text warm-up thread has loaded the fonts.
  virtual bool text_warmed_up() const { return false; }
  // Starts the text warm-up thread (once per process); it posts WM_APP+17.
  virtual void start_text_warmup() {}
  // The window's text measure (its graphics factories); none while they
  // cannot be made, and the overlay is then not built.
  virtual kit::TextMeasure* text_measure() { return nullptr; }
  // The path made absolute; unchanged when that fails.
  virtual std::string full_path(std::string_view path) const { return std::string(path); }
  // Posts WM_CLOSE to the thread's open file dialog; false when none is open.
  virtual bool close_file_dialog() { return false; }
  // Brings the window to the front; true when it is the foreground window now.
  virtual bool bring_to_front() { return false; }
  // TrackMouseEvent for the window with these flags; false when it failed.
  virtual bool track_mouse_leave(uint32_t) { return false; }
  // A screen point in client coordinates.
  virtual std::pair<int32_t, int32_t> screen_to_client(int32_t x, int32_t y) const { return {x, y}; }
  // Opens the overlay's menu at its tree point (DIP times `scale` from the
  // client area's corner); its news comes back as the toolkit's menu news.
  virtual void show_overlay_menu(kit::MenuRequest, float, uint32_t) {}
  // Keeps the open page chooser centred on a client point.
  virtual void chooser_follow(int32_t, int32_t) {}
  // The toolkit's registered menu and popup news message numbers (0 when
  // the window system registered none).
  virtual std::pair<uint32_t, uint32_t> news_messages() const { return {0, 0}; }
  // One window message through the docked console's tree. The portable
  // step (viewer_routing.cpp) reads the pointer, keys, characters and the
  // popup closers; the Windows program's adds the input method.
  virtual EmbeddedAnswer docked_console_step(kit::UiWindow& window, uint32_t message, uint64_t wparam,
                                             int64_t lparam);

  // The window under the pointer is this one.
  virtual bool pointer_in_window() const { return true; }
  // Always on top, keeping the system awake, the border colour; false when
  // the system refused the border colour.
  virtual bool apply_window_flags(bool, bool, bool) { return true; }
  // The work area of the window's monitor and the window's rectangle, in
  // screen pixels; none when the system cannot say.
  virtual std::optional<kit::ScreenRect> monitor_work_area() const { return std::nullopt; }
  virtual std::optional<kit::ScreenRect> window_rect() const { return std::nullopt; }
  virtual uint32_t system_dpi() const { return 96; }
  // The window's outer size for a client size.
  virtual ClientSize outer_size_for_client(ClientSize client) const { return client; }
  virtual void move_window(const kit::PlacedRect&) {}
  // The system's open-file dialog or folder picker, modal; none when cancelled.
  virtual std::optional<std::string> run_open_dialog(bool, const std::optional<std::string>&) { return std::nullopt; }
  // The window commands: full screen on or off, maximize or restore, and
  // whether the window is maximized.
  virtual void toggle_full_screen() {}
  virtual void show_maximized(bool) {}
  virtual bool zoomed() const { return false; }
  // The cursor in client pixels; none when the system cannot say.
  virtual std::optional<std::pair<int32_t, int32_t>> cursor_client_point() const { return std::nullopt; }
  // Opens the page chooser window for the view centred on a client point
  // (closing an open one); false when no window could be made. The open
  // chooser's content is rebuilt from a new view, and closed without an
  // answer.
  virtual bool open_chooser(int32_t, int32_t, const PageChoiceView&) { return false; }
  virtual void update_chooser(const PageChoiceView&) {}
  virtual void close_chooser() {}
  // The clipboard as Paste reads it, owned by the viewer window; none when
  // there is no clipboard to read.
  virtual std::unique_ptr<PasteClipboard> clipboard() { return nullptr; }
  // Opens the settings window (after the current message), or brings the
  // open one to the front.
  virtual void open_settings_window(const SettingsWindowOpen&) {}
  // Restores and raises the open settings window (after the current message).
  virtual void raise_settings_window(uintptr_t) {}

  // Changed settings: the toolkit's process-wide switches (the hover-only
  // title bar, which also forgets the pointer's reveal, the bar's icon and
  // the render mode), the drawing surfaces of every toolkit window of the
  // thread released and the windows invalidated, the DelegateExecute class
  // object for this window (its cookie, none when refused) and its
  // revocation.
  virtual bool title_bar_hover() const { return false; }
  virtual void set_title_bar_hover(bool) {}
  virtual void set_title_bar_icon(bool) {}
  virtual void set_render_mode(bool) {}
  virtual void release_window_surfaces() {}
  virtual std::optional<uint32_t> register_delegate_class() { return std::nullopt; }
  virtual void revoke_delegate_class(uint32_t) {}
  // A proposed window rectangle (screen pixels) moved onto the edges of the
  // nearest monitor's work area that its visible edges come near.
  virtual void snap_to_work_area(kit::ScreenRect&) {}
  // The window's drag-and-drop target, at the exit.
  virtual void revoke_drop_target() {}
  // The theme: the system's app theme (false when it can't be read), the
  // process-wide light flag, the frames of every toolkit window of the
  // thread set dark or light and invalidated, the title bar's cached image
  // dropped.
  virtual bool apps_use_light_theme() const { return false; }
  virtual void set_light_theme(bool) {}
  virtual void apply_theme_to_windows(bool) {}
  virtual void forget_title_bar() {}
  // The display: the surface's HDR permission (true when the device was
  // lost doing it), the cached HDR detection and monitor profile forgotten,
  // and a fresh reading (never HDR without permission).
  virtual bool set_surface_hdr_allowed(bool) { return false; }
  virtual void forget_display_caches() {}
  virtual DisplayReading read_display(bool hdr_allowed) {
    (void)hdr_allowed;
    return {};
  }

  // The program's close: every other window of the thread closed, then the
  // viewer hidden and the loop ended with code 0.
  virtual void close_windows() {
    hide();
    quit(0);
  }

  // The palette.
  // The client area; none when the system cannot give it.
  virtual std::optional<std::pair<uint32_t, uint32_t>> client_area() const {
    return std::pair<uint32_t, uint32_t>{client_width(), client_height()};
  }
  virtual std::pair<int32_t, int32_t> client_to_screen(int32_t x, int32_t y) const { return {x, y}; }
  // A post with both parameters that needs only the window's handle.
  virtual PostParamsFn post_params_fn() const { return nullptr; }
  // Makes the palette window owned by the viewer and hands it the
  // provider; false when no window could be made (the provider is then
  // dropped, which answers dismissed).
  virtual bool open_palette_window(PaletteWindowRequest, std::unique_ptr<kit::PaletteProvider>) { return false; }

  // Trash and delete: the confirmation window (closing an older one without
  // its answer; false when none could be made), the shell's move of files to
  // the Recycle Bin, and the restore of a moved file.
  virtual bool open_delete_confirmation(const DeleteConfirmRequest&) { return false; }
  virtual RecycleOutcome move_to_recycle_bin(const std::vector<std::string>&) {
    return RecycleFailed{recycle_failure_text(0x80004001)};
  }
  virtual RestoreOutcome restore_trashed(const TrashedFile&) { return NotInRecycleBin{}; }
};

}  // namespace velk::app
