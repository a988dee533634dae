// The settings window (class "VelkView.SettingsWindow"): a top-level window
// owned by the viewer that shows the portable settings page, posts every
// change to the viewer on the settings channel (WM_APP+12) and takes the
// viewer's fresh records (WM_APP+1). Creation, resizing and closing run as
// deferred tasks of the UI thread. At most one per process. UI thread only.
#pragma once

// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "app/ui/settings/settings_window_state.h"

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/win/draw_cache.h"
#include "kit/win/logic/placement.h"
#include "kit/win/ui_window_step.h"
#include "kit/win/window_host.h"

namespace velk::app {

// What the viewer's Settings command hands the creation task.
struct SettingsWindowRequest {
  std::string config_dir;  // as the viewer holds it, for export and import
  uint8_t config_flag = 0;
  std::array<std::optional<std::string>, 5> paths;  // by path slot
  SettingsRecordBox record;
  HWND viewer = nullptr;
  std::optional<kit::WindowPlacement> placement;  // state.json "settings_window"
  uint32_t viewer_dpi = 96;                        // at least 96
  UINT channel = kSettingsChannel;
  // Tests: graphics factories with their fonts; none makes the system's.
  std::shared_ptr<kit::DrawCache> cache;
  // The shell integration's registration for the extension chooser; it
  // outlives the window.
  AssociationsBackend* backend = nullptr;
};

// The pages' services: posts to the viewer and to the window itself.
class Win32SettingsHost final : public SettingsHost {
 public:
  Win32SettingsHost(HWND window, HWND viewer, UINT channel, AssociationsBackend* backend = nullptr)
      : window_(window), viewer_(viewer), channel_(channel), backend_(backend) {}
  void invalidate() override;
  void send_settings_message(const SettingsMessage& message) override;
  void set_window_title(std::string_view title) override;
  void apply_theme() override;
  bool set_clipboard_text(std::string_view text) override;
  uint64_t saved_password_count() override;
  void close_window() override;
  bool prompt_unapplied(uint64_t count) override;
  void open_path(std::string_view path) override;
  AssociationsBackend* association_backend() override { return backend_; }
  // Any thread: the try-out worker's wake-up.
  bool post_rules_try_ready() override;
  bool request_file_dialog(const DialogRequest& request) override;
  std::optional<std::string> clear_saved_passwords() override;
  bool offer_missing_folders(std::vector<MissingFolder> folders) override;

  HWND window() const { return window_; }
  // What apply_theme calls to draw the window icons again in the theme's
  // colours (set by the window's handler).
  void set_icon_maker(std::function<void()> make_icons) { make_icons_ = std::move(make_icons); }

 private:
  HWND window_;
  HWND viewer_;
  std::function<void()> make_icons_;
  UINT channel_;
  AssociationsBackend* backend_;
};

// The platform hooks on the system's preferences.
class WinSettingsHooks final : public SettingsPlatformHooks {
 public:
  bool apply_language(uint8_t language) override;
  bool is_light_theme(uint8_t theme) override;
  bool row_supported(SettingId id) override;
};

class SettingsWindowHandler final : public kit::WindowHandler {
 public:
  SettingsWindowHandler(std::unique_ptr<SettingsWindow> state, std::shared_ptr<kit::DrawCache> cache, HWND hwnd,
                        HWND viewer);
  ~SettingsWindowHandler() override;

  kit::TypeId type_id() const override;
  kit::DrawCache& draw_cache() override { return *cache_; }
  uint32_t dpi() override;
  void update() override;
  void paint(kit::DrawContext& context) override;
  std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  SettingsWindow& state() { return *state_; }
  // The unapplied-changes prompt's answer: 0 Apply, 1 Don't apply, 2 Cancel.
  void on_unapplied_answer(uint8_t answer);
  // Laid out again at the client size.
  void fit_to_client();
  // The open sub-page adapts to the page column's width.
  void fit_open_subpage();
  // The small and big window icons in the current theme's colours.
  void set_icons();

 private:
  std::optional<LRESULT> settings_window_message(UINT message, WPARAM wparam, LPARAM lparam);

  std::unique_ptr<SettingsWindow> state_;
  std::shared_ptr<kit::DrawCache> cache_;
  HWND hwnd_;
  HWND viewer_;
  kit::UiWindowInput input_;
};

// Creates, fills and shows the window; posts SettingsWindowClosed when it
// cannot. The handle, or null.
HWND create_settings_window(SettingsWindowRequest request);
// Queues the creation after the current message.
void queue_create_settings_window(SettingsWindowRequest request);
// The open settings window of the thread, or null.
HWND settings_window_handle();

// Grows or shrinks the window by the ratio inside its monitor's work area;
// nothing when it is maximized or the monitor cannot be read.
void resize_window_by_ratio(HWND window, float ratio);

// The program's close: WM_CLOSE to every window of the thread. While a
// settings window outlives its WM_CLOSE (its unapplied-changes prompt is
// up), nothing is hidden and no quit is posted: the exit is remembered and
// queued again when that window goes; otherwise the viewer is hidden and
// the quit posted.
void close_thread_windows(HWND viewer);
// Whether an exit waits for the settings window (tests).
bool settings_exit_pending();
// The settings window's prompt was cancelled: the exit is dropped.
void cancel_settings_exit();

}  // namespace velk::app
