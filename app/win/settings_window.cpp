/*
 * Runs the native side of the settings window. A queued task creates the window over the viewer,
 * builds a host, the page state and a handler, attaches the handler and only then shows the
 * window. Each message is offered to key capture, then to the window's own cases, then to the
 * widget input. The host posts dialog and prompt requests back to the same window, so they open
 * from a fresh message and not inside the click that asked. Globals hold the open window and a
 * waiting exit, which goes on when the handler is destroyed.
 */
#include "app/win/settings_window.h"

#include "app/win/settings_capture_win.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/book/password_store.h"
#include "app/core/store/password_file.h"
#include "app/ui/settings/rules_page.h"
#include "app/ui/settings/settings_actions.h"
#include "app/win/settings_dialogs_win.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/core/utf.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/theme.h"
#include "kit/win/clipboard.h"
#include "kit/win/frame.h"
#include "kit/win/icons.h"
#include "kit/win/tooltip.h"

namespace velk::app {
namespace {

// Used for both the frame calculation and the creation, so the outer size computed from the client
// size fits the frame the window gets.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// In DIPs: at scale 1.5 this asks for a client area of 1680 by 1080 pixels.
constexpr float kClientWidth = 1120, kClientHeight = 720;
// Also DIPs, but ptMinTrackSize counts the frame, so this bounds the outer window and not the
// client area.
constexpr float kMinWidth = 760, kMinHeight = 480;
constexpr DWORD kBorderColorAttribute = 34;    // DWMWA_BORDER_COLOR
constexpr DWORD kBackdropAttribute = 38;       // DWMWA_SYSTEMBACKDROP_TYPE
constexpr DWORD kDarkModeAttribute = 20;       // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kColorDefault = 0xFFFFFFFF;    // DWMWA_COLOR_DEFAULT
constexpr DWORD kMainWindowBackdrop = 2;       // DWMSBT_MAINWINDOW

// Set once the handler is attached and cleared by its destructor. Readers still ask IsWindow,
// since a stored handle doesn't prove that the window lives.
HWND g_settings_window = nullptr;
// The border colour is tried once per process, on the first settings window.
bool g_border_probed = false;
// True while a settings window that outlived its WM_CLOSE holds up close_thread_windows.
bool g_exit_pending = false;
// Meaningful only while g_exit_pending is true: the viewer that the resumed exit is for.
HWND g_exit_viewer = nullptr;

// The portable channel code posts through this, so it needs no Windows types. False means that the
// message never reached the queue.
bool post_win32(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  return PostMessageW(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wparam),
                      static_cast<LPARAM>(lparam)) != FALSE;
}
uintptr_t handle_of(HWND window) { return reinterpret_cast<uintptr_t>(window); }

// A DIP length at a scale, as a pixel count: NaN gives 0, values past the
// i32 range its maximum.
int32_t pixels(float dip, float scale) {
  // 760 at scale 1.25 gives 950; a fraction is cut off, not rounded.
  const float v = dip * scale;
  // NaN fails every comparison, so it needs its own test before the cast, which is undefined for
  // it.
  if (std::isnan(v) || v <= 0) return 0;
  // As a float the i32 maximum rounds up to 2147483648, so >= stops the first value that the cast
  // could not hold.
  if (v >= static_cast<float>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

void set_dark_frame(HWND window) {
  // The attribute takes a four-byte BOOL; a C++ bool would have the wrong size.
  const BOOL dark = kit::light_theme() ? FALSE : TRUE;
  (void)kit::frame_dwm().set(window, kDarkModeAttribute, &dark, sizeof dark);
}

// Both colours are read again at each paint, so after a theme change an invalidate is enough to
// show them.
uint32_t top_line_colour() { return kit::light_theme() ? 0xE1E1E7 : 0x2E2E35; }
uint32_t background_colour() { return kit::light_theme() ? 0xF4F4F6 : 0x141417; }

// The small icon follows the app's theme, the big (taskbar) one the system's.
kit::IconColors window_icon_colours() {
  const uint32_t little = kit::light_theme() ? 0x000000 : 0xFFFFFF;
  // Asked separately because the two can differ: with a dark app on a light system the small icon
  // is white and the big one black.
  const uint32_t large = kit::SystemPreferences{}.system_uses_light_theme() ? 0x000000 : 0xFFFFFF;
  return kit::IconColors{{little, 1}, {large, 1}};
}

// Deferred because the caller is the handler's destructor, and another pass sends WM_CLOSE to the
// thread's windows. The handle is captured by value, so clearing g_exit_viewer later doesn't
// affect a queued task.
void queue_close_again(HWND viewer) {
  kit::post_deferred_task([viewer] { close_thread_windows(viewer); });
}

// Only gathers handles: closing windows during the enumeration would change the very list being
// walked. TRUE keeps it going.
BOOL CALLBACK collect_window(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

}  // namespace

void Win32SettingsHost::invalidate() { InvalidateRect(window_, nullptr, FALSE); }

// Goes to the viewer, not to this window. A failed post is logged and the caller isn't told.
void Win32SettingsHost::send_settings_message(const SettingsMessage& message) {
  if (!post_settings_message(post_win32, handle_of(viewer_), message))
    log_event(LogLevel::Warning, LogCategory::Settings, "couldn't send a settings change to the viewer");
}

void Win32SettingsHost::set_window_title(std::string_view title) { kit::set_window_title(window_, title); }

// The page state is built with this host before set_icon_maker runs, so make_icons_ can still be
// empty here. WM_THEMECHANGED is sent, so it has been handled when this returns.
void Win32SettingsHost::apply_theme() {
  set_dark_frame(window_);
  if (make_icons_) make_icons_();
  SendMessageW(window_, WM_THEMECHANGED, 0, 0);
}

bool Win32SettingsHost::set_clipboard_text(std::string_view text) { return kit::set_clipboard_text(window_, text); }

uint64_t Win32SettingsHost::saved_password_count() {
  // Must come before the snapshot, which shows only what is already in memory.
  ensure_passwords_loaded();
  return password_store_snapshot().recent.size();
}

// Posted, so the page code that asks for the close has returned before the window and its state
// go.
void Win32SettingsHost::close_window() { PostMessageW(window_, WM_CLOSE, 0, 0); }

bool Win32SettingsHost::prompt_unapplied(uint64_t count) {
  // The count travels in lparam, and the window's own case reads it back when it opens the prompt.
  return PostMessageW(window_, kSettingsUnappliedMessage, 0, static_cast<LPARAM>(count)) != FALSE;
}

void Win32SettingsHost::open_path(std::string_view path) {
  const std::u16string wide = utf8_to_utf16(path);
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(wide.c_str()));
  bool opened = false;
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a folder.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // ShellExecuteW reports success as a value above 32; lower ones are error codes.
    opened = reinterpret_cast<INT_PTR>(ShellExecuteW(window_, L"open", reinterpret_cast<LPCWSTR>(wide.c_str()),
                                                     nullptr, nullptr, SW_SHOWNORMAL)) > 32;
  } else {
    // The span only borrows this string, so it has to live through the call.
    const std::string one(path);
    opened = kit::reveal_in_explorer(std::span<const std::string>(&one, 1));
  }
  if (!opened) log_event(LogLevel::Warning, LogCategory::Settings, "couldn't open " + std::string(path));
}

bool Win32SettingsHost::post_rules_try_ready() {
  return PostMessageW(window_, kSettingsRulesTryMessage, 0, 0) != FALSE;
}

// True means only that the dialog was asked for. Its answer comes later, through
// finish_dialog_request.
bool Win32SettingsHost::request_file_dialog(const DialogRequest& request) {
  return post_payload(post_win32, handle_of(window_), kSettingsDialogMessage, 0, request);
}

std::optional<std::string> Win32SettingsHost::clear_saved_passwords() {
  // The qualifier picks the free function; without it the call would find this member and recurse.
  // None means success, a string is the error text.
  auto cleared = app::clear_saved_passwords();
  if (cleared) return std::nullopt;
  return cleared.error().message;
}

bool Win32SettingsHost::offer_missing_folders(std::vector<MissingFolder> folders) {
  return post_payload(post_win32, handle_of(window_), kSettingsFoldersMessage, 0, std::move(folders));
}

bool WinSettingsHooks::apply_language(uint8_t language) { return kit::SystemPreferences{}.resolve_language(language); }

// Also stores the result as the kit's theme flag. WM_WININICHANGE calls it for that effect alone
// and drops the answer.
bool WinSettingsHooks::is_light_theme(uint8_t theme) {
  const bool light = kit::SystemPreferences{}.resolve_theme(theme);
  kit::set_theme_flag(light ? 1 : 0);
  return light;
}

bool WinSettingsHooks::row_supported(SettingId id) { return kit::SystemPreferences{}.is_setting_available(id); }

SettingsWindowHandler::SettingsWindowHandler(std::unique_ptr<SettingsWindow> state,
                                             std::shared_ptr<kit::DrawCache> cache, HWND hwnd, HWND viewer)
    : state_(std::move(state)), cache_(std::move(cache)), hwnd_(hwnd), viewer_(viewer) {
  // Must be set before the first layout, which measures text. The pointer borrows from cache_, and
  // the destructor drops the state first, so it doesn't outlive the cache.
  state_->ui.text_measure = cache_.get();
}

SettingsWindowHandler::~SettingsWindowHandler() {
  // The state goes with the handler cell: the viewer learns the window is gone.
  state_.reset();
  // Compared first, so the end of one window can't wipe the handle of another.
  if (g_settings_window == hwnd_) g_settings_window = nullptr;
  post_settings_closed(post_win32, handle_of(viewer_));
  if (g_exit_pending) {
    // Cleared so that one waiting exit is queued once; the resumed pass sets it again if it is
    // held up anew.
    g_exit_pending = false;
    queue_close_again(g_exit_viewer);
  }
}

kit::TypeId SettingsWindowHandler::type_id() const { return kit::type_id_of<SettingsWindowHandler>(); }

// Derived from the page's interface scale and not read from the window, so the icons follow the
// scale setting.
uint32_t SettingsWindowHandler::dpi() { return settings_window_dpi(state_->ui.ui_scale); }

void SettingsWindowHandler::update() {
  kit::update_ui_window(state_->ui);
  fit_open_subpage();
}

void SettingsWindowHandler::fit_open_subpage() {
  // The rule cards follow the page's width; a change lays out once more.
  if (state_->rules && fit_rule_cards(*state_)) kit::layout_ui_window(state_->ui, *cache_);
  // Comes after the possible second layout, so it works with the final widths of the cards.
  fit_settings_subpage(*state_);
}

void SettingsWindowHandler::paint(kit::DrawContext& context) {
  // The extent of 100000 is far beyond a real window, so no client size is needed. Fill, page and
  // line go in this order, or the background would cover the page and the page could cover the
  // line.
  kit::draw_fill(context, {0, 0, 100000, 100000}, 0, background_colour(), 1);
  kit::paint_tree(state_->ui, context);
  kit::draw_line(context, 0, 0.5f, 100000, 0.5f, top_line_colour(), 1, 1);
}

void SettingsWindowHandler::fit_to_client() {
  RECT client{};
  if (!GetClientRect(hwnd_, &client)) return;
  // The tree is laid out in DIPs: 1680 client pixels at scale 1.5 become a root 1120 wide.
  const float s = state_->ui.ui_scale;
  kit::set_node_rect(state_->ui.tree, state_->ui.tree.root,
                     {0, 0, static_cast<float>(client.right) / s, static_cast<float>(client.bottom) / s});
  kit::layout_ui_window(state_->ui, *cache_);
  fit_open_subpage();
}

void SettingsWindowHandler::set_icons() {
  kit::make_window_icon(hwnd_, cache_->d2d_factory(), window_icon_colours(), dpi(), true);
}

// A value ends the message here; nullopt lets handle_message pass it on to the widget input.
std::optional<LRESULT> SettingsWindowHandler::settings_window_message(UINT message, WPARAM wparam, LPARAM lparam) {
  SettingsWindow& w = *state_;
  switch (message) {
    case WM_DESTROY: {
      // The handle is still valid during WM_DESTROY, so the placement is read and posted now. A
      // window whose placement can't be read posts none.
      if (const std::optional<kit::WindowPlacement> placed = kit::get_window_placement(hwnd_)) {
        post_settings_placement(post_win32, handle_of(viewer_),
                                SettingsPlacementBox{placed->x, placed->y, placed->width, placed->height,
                                                     static_cast<uint8_t>(placed->maximized ? 1 : 0)});
      }
      for (const WPARAM size : {static_cast<WPARAM>(ICON_SMALL), static_cast<WPARAM>(ICON_BIG)}) {
        // Setting a null icon returns the former handle. Windows doesn't free icons set this way,
        // so it is destroyed here.
        const HICON icon = reinterpret_cast<HICON>(SendMessageW(hwnd_, WM_SETICON, size, 0));
        if (icon) DestroyIcon(icon);
      }
      return 0;
    }
    case WM_CLOSE:
      // A parked navigation already has its prompt up or on the way, so a second close must not
      // ask again.
      if (w.parked) return 0;
      // Ticks that aren't applied park the close behind the prompt. Returning 0 keeps the window
      // until on_unapplied_answer resumes or drops the navigation.
      if (w.chooser && count_assoc_changes(*w.chooser) > 0) {
        navigate_with_assoc_check(w, NavClose{});
        return 0;
      }
      // The page leaves first; nullopt then lets the default handling destroy the window.
      settings_navigate(w, NavClose{});
      return std::nullopt;
    case WM_WININICHANGE:
      if (w.record.record.theme == 2)
        if (SettingsPlatformHooks* hooks = settings_platform_hooks()) {
          // Called for its side effect: the theme flag has to be new before apply_theme draws the
          // frame and icons from it.
          hooks->is_light_theme(2);
          w.host->apply_theme();
          w.host->invalidate();
        }
      // Needed with a fixed app theme too, since the big icon follows the system's.
      set_icons();
      return std::nullopt;
    case WM_GETMINMAXINFO: {
      // Never larger than the work area: a large interface size on a small
      // screen would push the frame past it.
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      LONG width = pixels(kMinWidth, w.ui.ui_scale), height = pixels(kMinHeight, w.ui.ui_scale);
      if (const std::optional<RECT> work = kit::window_work_area(hwnd_)) {
        // At scale 2 the minimum would be 1520 by 960; a work area of 1366 by 728 lowers it to
        // 1366 by 728.
        width = std::min<LONG>(width, work->right - work->left);
        height = std::min<LONG>(height, work->bottom - work->top);
      }
      info->ptMinTrackSize.x = width;
      info->ptMinTrackSize.y = height;
      return 0;
    }
    case WM_KEYDOWN: {
      const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
      if (ctrl && wparam == 'F') {
        // At once, not at the next paint: characters typed right after the
        // chord would otherwise reach the old focus, or nothing.
        focus_settings_search(w);
        update();
        return 0;
      }
      if (ctrl && wparam == VK_TAB) {
        cycle_settings_section(w, shift ? -1 : 1);
        return 0;
      }
      return std::nullopt;
    }
    default: break;
  }
  if (message == kSettingsRecordMessage) {
    // A record that can't be taken from lparam is dropped, and the message still counts as
    // handled.
    if (const std::optional<SettingsRecordBox> box = take_viewer_record(lparam)) apply_viewer_record(w, *box);
    return 0;
  }
  if (message == kSettingsUnappliedMessage) {
    // A prompt that cannot be shown answers Cancel.
    if (!open_unapplied_prompt(hwnd_, static_cast<uint64_t>(lparam))) on_unapplied_answer(2);
    return 0;
  }
  if (message == kSettingsFoldersMessage) {
    std::optional<std::vector<MissingFolder>> folders = posted_payloads().take<std::vector<MissingFolder>>(lparam);
    // Without a window nobody will answer, so the pending folders are dropped instead of waiting
    // on.
    if (!folders || folders->empty() || !open_folders_window(hwnd_, *folders)) w.pending_folders.clear();
    return 0;
  }
  if (message == kSettingsDialogMessage) {
    // Blocks until the dialog is closed. A cancelled one gives none, which is passed on too, so
    // the page hears the end of each request taken.
    if (std::optional<DialogRequest> request = posted_payloads().take<DialogRequest>(lparam))
      finish_dialog_request(w, run_settings_file_dialog(hwnd_, *request));
    return 0;
  }
  if (message == kSettingsRulesTryMessage) {
    take_rule_try_answer(w);
    return 0;
  }
  return std::nullopt;
}

void SettingsWindowHandler::on_unapplied_answer(uint8_t answer) {
  SettingsWindow& w = *state_;
  // Read before resuming, which may clear the parked navigation. Only a close can hold up an exit;
  // cancelling a step back leaves the exit alone.
  const bool closing = w.parked && std::holds_alternative<NavClose>(*w.parked);
  resume_parked_navigation(w, answer);
  // A close that went ahead dropped the chooser; one kept (Cancel, or an
  // Apply the backend refused) keeps the window and so cancels the exit.
  if (closing && w.chooser) cancel_settings_exit();
}

std::optional<LRESULT> SettingsWindowHandler::handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // First in line, so a key meant for the capture isn't taken as Ctrl+F or Esc further down.
  if (const std::optional<LRESULT> taken = route_key_capture(*state_, hwnd, message, wparam, lparam)) return taken;
  std::optional<LRESULT> answer = settings_window_message(message, wparam, lparam);
  // The steps below work on a living page, so a window being destroyed skips them.
  if (message == WM_DESTROY) return answer;
  const bool consumed = answer.has_value() && message != WM_GETMINMAXINFO;
  if (!consumed && message != WM_GETMINMAXINFO) {
    answer = kit::ui_handle_window_message(state_->ui, input_, cache_.get(), hwnd, message, wparam, lparam);
    // Esc gets here only if the widget input left it unanswered. It then steps out one level: a
    // pending shortcut conflict, else the open sub-page, else the window.
    if (message == WM_KEYDOWN && wparam == VK_ESCAPE && !answer) {
      if (shortcuts_conflict_pending(*state_)) {
        shortcuts_cancel_conflict(*state_);
      } else if (state_->subpage) {
        navigate_with_assoc_check(*state_, NavBack{});
      } else {
        state_->host->close_window();
      }
      answer = 0;
    }
  }
  // Runs after the message, which may have moved or replaced what lies under the pointer.
  update_mouse_hover(*state_);
  // The page is laid out at the new scale at once, in the present client area. The resize waits
  // until this message is done, because SetWindowPos sends messages back into this handler.
  if (const std::optional<float> ratio = take_ui_scale_change(*state_)) {
    fit_to_client();
    state_->host->invalidate();
    kit::post_deferred_task([hwnd, r = *ratio] { resize_window_by_ratio(hwnd, r); });
  }
  return answer;
}

HWND create_settings_window(SettingsWindowRequest request) {
  const HWND viewer = request.viewer;
  // Installed before the page state is built, so the pages can ask for theme, language and
  // available rows from the start.
  install_settings_platform_hooks(std::make_unique<WinSettingsHooks>());
  std::shared_ptr<kit::DrawCache> cache = request.cache;
  if (!cache) {
    auto made = kit::create_graphics_factories();
    if (made) cache = std::move(*made);
  }
  if (!cache) {
    // Posted on each failing path, or the viewer would wait for a window that isn't coming.
    post_settings_closed(post_win32, handle_of(viewer));
    return nullptr;
  }
  // A viewer DPI below 96, such as 0, counts as 96.
  const float scale = settings_scale_factor(request.record.record.ui_scale, std::max<uint32_t>(request.viewer_dpi, 96));

  RECT outer{0, 0, pixels(kClientWidth, scale), pixels(kClientHeight, scale)};
  // If this fails, outer keeps the bare client size and the window just comes out smaller by its
  // frame.
  if (!AdjustWindowRectEx(&outer, kStyle, FALSE, 0)) (void)GetLastError();
  kit::WindowSpec spec;
  spec.class_name = L"VelkView.SettingsWindow";
  spec.class_style = CS_DBLCLKS;
  spec.style = kStyle;
  // With an overlapped style the parent becomes the owner, so the window stays above the viewer
  // and is destroyed along with it.
  spec.parent = viewer;
  spec.title = std::string(app_msg_text(AppMsg::SettingsSettingsVelkview));
  spec.width = outer.right - outer.left;
  spec.height = outer.bottom - outer.top;
  RECT over{};
  if (viewer && GetWindowRect(viewer, &over)) {
    const std::optional<RECT> work = kit::window_work_area(viewer);
    // When the monitor can't be read, the viewer's own rectangle is the area to stay in.
    const RECT area = work ? *work : over;
    const kit::PlacedRect placed = kit::clamp_rect_to_area({over.left, over.top, over.right, over.bottom},
                                                           {area.left, area.top, area.right, area.bottom},
                                                           spec.width, spec.height);
    spec.x = placed.x;
    spec.y = placed.y;
    spec.width = placed.width;
    spec.height = placed.height;
  }
  const kit::CreatedWindow created = kit::register_window_class(spec);
  if (!created.window) {
    post_settings_closed(post_win32, handle_of(viewer));
    return nullptr;
  }
  const HWND hwnd = created.window;

  int show = SW_SHOW;
  if (request.placement) {
    kit::WindowPlacement placement = *request.placement;
    // A saved size can be too small for the present scale: a width of 900 at scale 1.5 is raised
    // to 1140.
    placement.width = std::max(pixels(kMinWidth, scale), placement.width);
    placement.height = std::max(pixels(kMinHeight, scale), placement.height);
    show = kit::restore_window_placement(hwnd, placement);
  }

  set_dark_frame(hwnd);
  if (!g_border_probed) {
    g_border_probed = true;
    const DWORD colour = kColorDefault;
    const HRESULT hr = kit::frame_dwm().set(hwnd, kBorderColorAttribute, &colour, sizeof colour);
    kit::note_border_color_refused(FAILED(hr));
  }
  const DWORD backdrop = kMainWindowBackdrop;
  (void)kit::frame_dwm().set(hwnd, kBackdropAttribute, &backdrop, sizeof backdrop);

  auto host = std::make_shared<Win32SettingsHost>(hwnd, viewer, request.channel, request.backend);
  SettingsOpening opening{.record = request.record, .paths = request.paths, .scale = scale,
                          .config_dir = request.config_dir};
  std::unique_ptr<SettingsWindow> state = new_settings_window(std::move(opening), host);
  auto handler = std::make_unique<SettingsWindowHandler>(std::move(state), cache, hwnd, viewer);
  // Stays good after the move into the window, which changes only the owner.
  SettingsWindowHandler* raw = handler.get();
  // Layout and icons come before the window is shown, so its first paint has a finished page.
  raw->fit_to_client();
  raw->set_icons();
  host->set_icon_maker([raw] { raw->set_icons(); });
  kit::attach_window_handler(hwnd, std::move(handler));
  // Published before the post, so the window can be found by the time the viewer hears of it.
  g_settings_window = hwnd;
  post_settings_opened(post_win32, handle_of(viewer), handle_of(hwnd));
  kit::show_window_painted(hwnd, show, true);
  return hwnd;
}

void queue_create_settings_window(SettingsWindowRequest request) {
  if (g_settings_window && IsWindow(g_settings_window)) {
    kit::post_restore_to_front(g_settings_window);
    return;
  }
  // A lambda's captures are const, so the request sits behind a pointer that lets the task move it
  // out.
  auto held = std::make_shared<SettingsWindowRequest>(std::move(request));
  kit::post_deferred_task([held] {
    // Asked again because two requests may be queued before either task runs; the second then
    // brings the first one's window forward.
    if (g_settings_window && IsWindow(g_settings_window)) {
      kit::post_restore_to_front(g_settings_window);
      return;
    }
    create_settings_window(std::move(*held));
  });
}

HWND settings_window_handle() { return g_settings_window && IsWindow(g_settings_window) ? g_settings_window : nullptr; }

void resize_window_by_ratio(HWND window, float ratio) {
  if (!IsWindow(window) || IsZoomed(window)) return;
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return;
  const std::optional<RECT> work = kit::window_work_area(window);
  if (!work) return;
  const LONG width = std::min<LONG>(std::lround((rect.right - rect.left) * ratio), work->right - work->left);
  const LONG height = std::min<LONG>(std::lround((rect.bottom - rect.top) * ratio), work->bottom - work->top);
  // std::clamp needs its bounds in order, which the inner max ensures. With a work area from 0 to
  // 1920, a window 1250 wide at x 900 moves to 670.
  const LONG x = std::clamp<LONG>(rect.left, work->left, std::max<LONG>(work->left, work->right - width));
  const LONG y = std::clamp<LONG>(rect.top, work->top, std::max<LONG>(work->top, work->bottom - height));
  SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void close_thread_windows(HWND viewer) {
  // The settings window first: with its prompt up it stays, and the exit waits for it.
  if (const HWND settings = settings_window_handle()) {
    SendMessageW(settings, WM_CLOSE, 0, 0);
    // The close was sent, not posted, so a window that still exists here has refused or parked it.
    if (IsWindow(settings)) {
      g_exit_pending = true;
      g_exit_viewer = viewer;
      return;
    }
  }
  // Closing one window can take others with it, so each listed handle is checked again before its
  // turn.
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), collect_window, reinterpret_cast<LPARAM>(&windows));
  // The viewer's own close is what runs this.
  for (const HWND window : windows)
    if (window != viewer && IsWindow(window)) SendMessageW(window, WM_CLOSE, 0, 0);
  if (IsWindow(viewer)) ShowWindow(viewer, SW_HIDE);
  PostQuitMessage(0);
}

bool settings_exit_pending() { return g_exit_pending; }

// After this, a later close of the settings window ends that window only.
void cancel_settings_exit() {
  g_exit_pending = false;
  g_exit_viewer = nullptr;
}

}  // namespace velk::app
