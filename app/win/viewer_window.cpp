/*
 * Runs the viewer's main window on Windows: it creates the window, paints it through GDI or the
 * GPU, and turns window messages into calls on the portable viewer core. A message enters
 * ViewerState::handle_message, is dispatched by route, and is followed by the core's common tail
 * and a title bar still owed; the core acts back on the window through Win32ViewerHost. Code
 * outside the window procedure finds the state again through the handle in g_viewer_cell.
 * create_viewer_window comes first, then create_viewer; at the end release_viewer needs the window
 * still alive, so it goes before destroy_viewer_window.
 */
#include "app/win/viewer_window.h"

#include <dwmapi.h>
#include <windowsx.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "app/core/book/turning.h"
#include "app/core/command/title_refresh.h"
#include "app/core/loading/page_sound.h"
#include "app/core/process/file_types.h"
#include "app/core/process/run_markers.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/process/worker_wakeups.h"
#include "app/core/win/folder_watch_win32.h"
#include "app/core/win/recycle_move_win32.h"
#include "app/core/win/worker_thread_win32.h"
#include "app/ui/viewer/core/busy.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/core/startup.h"
#include "app/ui/viewer/files/drop.h"
#include "app/ui/viewer/frame/frame.h"
#include "app/ui/viewer/frame/overlay_pass.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/frame/settings.h"
#include "app/ui/viewer/frame/theme.h"
#include "app/ui/viewer/frame/window_flags.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/input/motion.h"
#include "app/ui/viewer/input/routing.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/pages/colour.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/neighbours.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/page_probe.h"
#include "app/ui/viewer/pages/records.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "app/ui/viewer/panels/info_panel.h"
#include "app/win/assoc.h"
#include "app/win/caption_tooltip.h"
#include "app/win/chooser_window_win.h"
#include "app/win/confirm_window.h"
#include "app/win/delegate.h"
#include "app/win/drop_target_win.h"
#include "app/win/file_shell_win.h"
#include "app/win/handoff_win.h"
#include "app/win/palette_window_win.h"
#include "app/win/render/monitor_profile.h"
#include "app/win/render/text_warmup.h"
#include "app/win/render/viewer_render.h"
#include "app/win/settings_window.h"
#include "app/win/viewer_console_win.h"
#include "image/orientation.h"
#include "kit/core/fatal.h"
#include "kit/core/utf.h"
#include "kit/ui/theme.h"
#include "kit/win/cursors.h"
#include "kit/win/dialogs.h"
#include "kit/win/frame.h"
#include "kit/win/menu.h"
#include "kit/win/overlay.h"
#include "kit/win/popup.h"
#include "kit/win/surface.h"
#include "kit/win/ui_window_step.h"
#include "kit/win/win_compat.h"

namespace velk::app {

namespace {

constexpr const WCHAR* kViewerClass = L"VelkView.Viewer";
constexpr DWORD kDwmUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
HWND g_viewer_cell = nullptr;    // written when the state is installed
bool g_ole_started = false;      // OleInitialize succeeded: the teardown ends it

// The settings hold colours as 0xRRGGBB, GDI wants red in the lowest byte: 0xFF8000 splits into
// FF, 80, 00 and becomes 0x0080FF.
COLORREF colorref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Sent by screen tests: the answer is the viewer_busy bits.
UINT busy_query_message() {
  // Windows gives the same number for this string to every process of the session, so a test in
  // another process can send the message. The static keeps it to one registration.
  static const UINT id = RegisterWindowMessageW(L"VelkView.Busy");
  return id;
}

void fill(HDC dc, const RECT& r, uint32_t rgb) {
  // The stock DC brush takes its colour from the DC, so there is no brush to create or delete per
  // fill.
  SetDCBrushColor(dc, colorref(rgb));
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void blit(HDC dc, const kit::ImageView& image, const PixelRect& to) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = LONG(image.width);
  // A negative height marks the rows as top-down. With a positive one GDI would read the first row
  // as the bottom and show the picture upside down.
  info.bmiHeader.biHeight = -LONG(image.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const bool same = to.width() == int32_t(image.width) && to.height() == int32_t(image.height);
  // At equal size the pixels are copied as they are; otherwise HALFTONE averages source pixels,
  // which is slower but smoother. Windows requires the brush origin to be set again after HALFTONE
  // is chosen, hence the next call.
  SetStretchBltMode(dc, same ? COLORONCOLOR : HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchDIBits(dc, to.left, to.top, to.width(), to.height(), 0, 0, int(image.width), int(image.height),
                image.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

void blit(HDC dc, const image::DecodedImage& image, const PixelRect& to) {
  blit(dc, kit::ImageView{image.pixels, image.stored_width, image.stored_height}, to);
}

constexpr DWORD kDwmBorderColor = 34;  // DWMWA_BORDER_COLOR
constexpr COLORREF kDwmColorDefault = 0xFFFFFFFF, kDwmColorNone = 0xFFFFFFFE;

// Topmost, keep-awake and the border colour; false when the border colour
// was refused (its error information is fetched and released).
bool set_window_flags(HWND window, bool topmost, bool keep_awake, bool border) {
  SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  // ES_CONTINUOUS alone clears an earlier request, which is how keep-awake is switched off. The
  // state belongs to the calling thread, so switching on and off must happen on the same one.
  SetThreadExecutionState(ES_CONTINUOUS | (keep_awake ? ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED : 0));
  const COLORREF colour = border ? kDwmColorDefault : kDwmColorNone;
  if (SUCCEEDED(DwmSetWindowAttribute(window, kDwmBorderColor, &colour, sizeof colour))) return true;
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it. Fetched here, it cannot be
  // taken later for the error of an unrelated COM call; the reference received must be released.
  if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
  return false;
}

std::optional<kit::ScreenRect> monitor_work_rect(HWND window) {
  // The nearest monitor is used, so a window lying outside every screen still gets a work area.
  // Callers have to handle an empty answer when the monitor cannot be read.
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{sizeof(MONITORINFO)};
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return kit::ScreenRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

HCURSOR viewer_cursor_handle(ViewerCursor cursor, uint32_t dpi) {
  // The IDC names are resource numbers dressed as pointers, not text, so casting them to the wide
  // type is sound whichever character set the macros were built for.
  auto system = [](LPSTR id) { return LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(id)); };
  switch (cursor) {
    case ViewerCursor::Hidden: return nullptr;
    case ViewerCursor::Hand: return system(IDC_HAND);
    case ViewerCursor::IBeam: return system(IDC_IBEAM);
    case ViewerCursor::SizeWestEast: return system(IDC_SIZEWE);
    case ViewerCursor::SizeNorthSouth: return system(IDC_SIZENS);
    // The hand shapes come from the toolkit at the window's DPI; when one cannot be loaded the
    // system's pointing hand stands in, so a failed load does not make the pointer vanish. A null
    // handle is reserved for Hidden.
    case ViewerCursor::OpenHand: return kit::load_cursor(kit::CursorKind::OpenHand, dpi).value_or(system(IDC_HAND));
    case ViewerCursor::Grab:
    case ViewerCursor::ClosedHand:
      return kit::load_cursor(kit::CursorKind::ClosedHand, dpi).value_or(system(IDC_HAND));
    default: return system(IDC_ARROW);
  }
}

// The caption-button hit codes, in pressed-byte order.
std::optional<uint8_t> caption_button(WPARAM hit) {
  // These numbers are stored in WindowFrame's hovered and pressed bytes and passed to
  // run_caption_button, so they must stay in step with the toolkit. Any other hit code gives no
  // value, and the caller treats the pointer as off the buttons.
  switch (hit) {
    case 18: return 0;
    case HTMINBUTTON: return 1;
    case HTMAXBUTTON: return 2;
    case HTCLOSE: return 3;
  }
  return std::nullopt;
}

}  // namespace

class ViewerState;

namespace {

// The core's hands on the window. ViewerState owns this object and passes itself in while still
// being constructed, so the constructor may store the reference but not use it. Methods that reach
// into ViewerState are declared here and defined below that class, where its type is complete.
class Win32ViewerHost final : public ViewerHost {
 public:
  Win32ViewerHost(HWND window, ViewerState& state) : window_(window), state_(state) {}

  void open_settings_window(const SettingsWindowOpen& open) override {
    SettingsWindowRequest request;
    request.config_dir = open.config_dir;
    request.paths = open.paths;
    request.record = open.record;
    request.viewer = window_;
    request.placement = open.placement;
    // GetDpiForWindow answers 0 for a window that is not valid; the floor of 96 keeps later
    // scaling from working with zero.
    request.viewer_dpi = std::max<uint32_t>(GetDpiForWindow(window_), 96);
    request.backend = &associations_backend();
    queue_create_settings_window(std::move(request));
  }

  void raise_settings_window(uintptr_t handle) override {
    const HWND settings = reinterpret_cast<HWND>(handle);
    if (!settings) return;
    // Runs after the current message, ahead of tasks already waiting in the queue. The handle is
    // captured by value because this call has returned by then.
    viewer_task_queue().push_front([settings] {
      ShowWindow(settings, SW_RESTORE);
      SetForegroundWindow(settings);
    });
  }

  // The settings window closes first; with its unapplied prompt up the exit
  // waits for the answer.
  void close_windows() override { close_thread_windows(window_); }

  // Changed settings.
  bool title_bar_hover() const override { return kit::title_bar_switches().hover_mode.load(); }
  void set_title_bar_hover(bool hover) override {
    kit::TitleBarSwitches& s = kit::title_bar_switches();
    s.hover_mode = hover;
    // Clears a reveal left from the earlier mode, so that the bar does not start out shown because
    // of it.
    s.revealed = false;
  }
  void set_title_bar_icon(bool on) override { kit::title_bar_switches().show_icon = on; }
  void set_render_mode(bool software) override { kit::title_bar_switches().software_rendering = software; }
  void release_window_surfaces() override { kit::release_thread_surfaces(); }
  std::optional<uint32_t> register_delegate_class() override {
    // The cookie names this registration and has to reach revoke_delegate_class later. No value
    // means the class was not registered and there is nothing to revoke. Hand-offs that arrive
    // through it come to the window as kMsgHandoff.
    const ComServerRegistration made =
        register_com_server(DelegateTarget{window_, kMsgHandoff, 0}, REGCLS_MULTIPLEUSE);
    if (!made.registered) return std::nullopt;
    return uint32_t(made.cookie);
  }
  void revoke_delegate_class(uint32_t cookie) override { (void)CoRevokeClassObject(cookie); }
  void revoke_drop_target() override { (void)RevokeDragDrop(window_); }
  void snap_to_work_area(kit::ScreenRect& rect) override {
    RECT r{rect.left, rect.top, rect.right, rect.bottom};
    kit::fit_window_to_monitor(window_, r);
    rect = kit::ScreenRect{r.left, r.top, r.right, r.bottom};
  }
  bool apps_use_light_theme() const override { return kit::SystemPreferences{}.resolve_theme(2); }
  void set_light_theme(bool light) override { kit::title_bar_switches().light_theme = light; }
  void apply_theme_to_windows(bool light) override {
    // The attribute is a four-byte BOOL where TRUE means dark, the reverse of the parameter.
    const BOOL dark = light ? FALSE : TRUE;
    for (HWND window : kit::thread_host_windows()) {
      (void)DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
      InvalidateRect(window, nullptr, FALSE);
    }
  }
  void forget_title_bar() override;
  bool set_surface_hdr_allowed(bool allowed) override;
  void forget_display_caches() override {
    // Both readings are dropped together, so the next read_display takes the HDR state and the
    // colour profile anew and does not pair a new monitor with an old profile.
    kit::forget_display_readings();
    render::forget_monitor_icc_profile();
  }
  DisplayReading read_display(bool hdr_allowed) override {
    HMONITOR monitor = MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
    const kit::HdrInfo info = hdr_allowed ? kit::detect_hdr(monitor) : kit::HdrInfo{};
    DisplayReading out;
    out.hdr.on = info.on;
    out.hdr.white_scale = info.white_scale;
    // How far the peak lies above the white level, at least 1. A peak of 1000 with white_scale 2.5
    // gives 1000 / (80 * 2.5) = 5; a peak of 160 gives 0.8 and is raised to 1. With HDR off, or
    // not allowed, the ratio is 1.
    out.hdr.peak_ratio = info.on ? float(std::max(1.0, info.peak / (80.0 * info.white_scale))) : 1.0f;
    out.profile = render::monitor_icc_profile(window_);
    return out;
  }

  // Without a callback the timer arrives as WM_TIMER in route, which passes the id to
  // viewer_on_timer. Setting an id that is already running replaces that timer and starts its time
  // again.
  void set_timer(uint32_t id, uint32_t ms) override { SetTimer(window_, id, ms, nullptr); }
  void kill_timer(uint32_t id) override { KillTimer(window_, id); }
  void invalidate() override { InvalidateRect(window_, nullptr, FALSE); }
  bool post(uint32_t message, uint64_t wparam, int64_t lparam) override {
    return PostMessageW(window_, message, WPARAM(wparam), LPARAM(lparam)) != FALSE;
  }
  void post_deferred(std::function<void()> task) override { kit::post_deferred_task(std::move(task)); }
  std::optional<std::pair<uint32_t, uint32_t>> client_area() const override {
    RECT r{};
    if (!GetClientRect(window_, &r)) return std::nullopt;
    // Left and top of a client rectangle are zero, so right and bottom are its size. The floor
    // comes before the cast: -1 as an unsigned number would be 4294967295.
    return std::pair<uint32_t, uint32_t>{uint32_t(std::max<LONG>(r.right, 0)), uint32_t(std::max<LONG>(r.bottom, 0))};
  }
  std::pair<int32_t, int32_t> client_to_screen(int32_t x, int32_t y) const override {
    POINT p{x, y};
    ClientToScreen(window_, &p);
    return {p.x, p.y};
  }
  PostParamsFn post_params_fn() const override { return post_window_params; }
  bool open_palette_window(PaletteWindowRequest request, std::unique_ptr<kit::PaletteProvider> provider) override;
  bool open_chooser(int32_t x, int32_t y, const PageChoiceView& view) override;
  void update_chooser(const PageChoiceView& view) override { update_chooser_window(view); }
  void close_chooser() override { close_chooser_window(); }
  std::unique_ptr<PasteClipboard> clipboard() override { return viewer_clipboard(window_); }
  // The overlay's menus look like the viewer's own; their news comes back
  // as the toolkit's menu news.
  void show_overlay_menu(kit::MenuRequest request, float scale, uint32_t serial) override {
    const kit::NodeId target = request.node;
    kit::MenuOpening opening;
    opening.title = std::move(request.title);
    opening.entries = std::move(request.items);
    opening.x = request.x;
    opening.y = request.y;
    opening.keyboard = request.from_keyboard;
    kit::MenuPlacing placing;
    placing.owner = window_;
    placing.scale = scale;
    placing.class_name = L"VelkView.Menu";
    kit::open_menu(std::move(opening), placing, kit::menu_news_receiver(window_, target, serial));
  }
  void chooser_follow(int32_t x, int32_t y) override {
    POINT p{x, y};
    ClientToScreen(window_, &p);
    dialog_follow_owner(p.x, p.y);
  }
  std::pair<uint32_t, uint32_t> news_messages() const override {
    return {kit::menu_news_message(), kit::popup_news_message()};
  }
  // The docked console reads its messages as a tree in a window does (the
  // input method, surrogate pairs, its popups' news).
  EmbeddedAnswer docked_console_step(kit::UiWindow& window, uint32_t message, uint64_t wparam,
                                     int64_t lparam) override {
    // The callbacks are returned and not run here, which leaves the moment to the caller. The
    // input state must be the same object from message to message, since one typed character can
    // take two of them.
    kit::EmbeddedStep step = kit::ui_handle_embedded_message(window, console_input_, text_measure(), window_, message,
                                                             WPARAM(wparam), LPARAM(lparam));
    EmbeddedAnswer out;
    if (step.answer) out.answer = int64_t(*step.answer);
    out.callbacks = std::move(step.callbacks);
    return out;
  }
  uint32_t client_width() const override { return client().right; }
  uint32_t client_height() const override { return client().bottom; }
  uint32_t dpi() const override { return GetDpiForWindow(window_); }
  void set_capture(bool on) override {
    if (on)
      SetCapture(window_);
    else
      ReleaseCapture();
  }
  void set_cursor(ViewerCursor cursor) override { SetCursor(viewer_cursor_handle(cursor, dpi())); }
  bool track_mouse_leave(uint32_t flags) override {
    // Tracking is a one-shot request: Windows drops it once it has sent the leave message. The
    // answer tells whether it is armed, and the leave handlers in route clear tracking_leave so
    // that it can be asked for again.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), flags, window_, 0};
    return TrackMouseEvent(&track) != FALSE;
  }
  std::pair<int32_t, int32_t> screen_to_client(int32_t x, int32_t y) const override {
    POINT p{x, y};
    ScreenToClient(window_, &p);
    return {p.x, p.y};
  }
  void set_title(std::string_view title) override;
  void paint_title_bar(bool refresh) override;
  void fill_background() override;
  void play_page_sound() override {
    // SND_MEMORY makes the first argument the sound's bytes and not a name. With SND_ASYNC the
    // call returns while the sound still plays, so those bytes must stay valid until it ends.
    // SND_NODEFAULT keeps a failure silent.
    PlaySoundW(reinterpret_cast<LPCWSTR>(page_turn_wav().data()), nullptr, SND_MEMORY | SND_NODEFAULT | SND_ASYNC);
  }
  bool text_warmed_up() const override { return kit::title_bar_switches().text_warmed_up.load(); }
  void start_text_warmup() override { render::start_text_warmup_thread(window_); }
  kit::TextMeasure* text_measure() override;
  std::string full_path(std::string_view path) const override {
    if (path.empty()) return std::string(path);
    const std::u16string wide = velk::utf8_to_utf16(path);
    const auto* in = reinterpret_cast<const WCHAR*>(wide.c_str());
    // The first call returns the room needed including the final null, the second the length
    // without it. With C:\a as current folder, "b.png" needs 11 and yields 10 characters, and the
    // resize drops the null. A second answer as large as the room means the result no longer fits,
    // for instance because the current folder changed; the path is then returned as given.
    const DWORD need = GetFullPathNameW(in, 0, nullptr, nullptr);
    if (need == 0) return std::string(path);
    std::u16string out(need, u'\0');
    const DWORD got = GetFullPathNameW(in, need, reinterpret_cast<WCHAR*>(out.data()), nullptr);
    if (got == 0 || got >= need) return std::string(path);
    out.resize(got);
    return velk::utf16_to_utf8(out);
  }
  bool close_file_dialog() override {
    IFileDialog* dialog = kit::current_file_dialog();
    if (!dialog) return false;
    IOleWindow* ole = nullptr;
    HWND dialog_window = nullptr;
    if (SUCCEEDED(dialog->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole)))) {
      ole->GetWindow(&dialog_window);
      ole->Release();
    }
    if (dialog_window) PostMessageW(dialog_window, WM_CLOSE, 0, 0);
    // True says that a dialog was up, not that it has closed: WM_CLOSE is posted and handled later
    // by the dialog's own message loop.
    return true;
  }
  bool bring_to_front() override {
    kit::bring_window_to_front(window_);
    // Windows may refuse to change the foreground window, so the result is read back and not
    // assumed.
    return GetForegroundWindow() == window_;
  }
  std::optional<WindowPlacement> window_placement() const override { return kit::get_window_placement(window_); }
  void hide() override { ShowWindow(window_, SW_HIDE); }
  void quit(int code) override {
    // A start from here on is its own: this process takes no more hand-offs.
    release_single_instance();
    PostQuitMessage(code);
  }
  void restart_device_maker() override;
  uint64_t now_ns() const override { return os::monotonic_ns(); }
  uint64_t input_time_ns() const override {
    const uint64_t now = os::monotonic_ns();
    // A sent message carries the time of the last one taken from the queue.
    if (InSendMessage()) return now;
    // Turns the message's age into a time on the monotonic clock: 40 ms old at 5,000,000,000 ns
    // gives 4,960,000,000 ns. The unsigned subtraction survives the tick counter's wrap: tick 5
    // minus message time 0xFFFFFFFB is 10. An age of a second or more, or one reaching back past
    // the clock's start, counts as now.
    const DWORD age_ms = GetTickCount() - static_cast<DWORD>(GetMessageTime());
    return age_ms < 1000 && uint64_t(age_ms) * 1'000'000 < now ? now - uint64_t(age_ms) * 1'000'000 : now;
  }
  RecycleOutcome move_to_recycle_bin(const std::vector<std::string>& paths) override {
    // The namespace is spelled out because the bare name would find this method and not the free
    // function.
    return app::move_to_recycle_bin(reinterpret_cast<uintptr_t>(window_), paths);
  }
  RestoreOutcome restore_trashed(const TrashedFile& file) override { return restore_trashed_win32(file); }
  // Opened after the current message, as work that crosses windows.
  bool open_delete_confirmation(const DeleteConfirmRequest& request) override {
    const HWND window = window_;
    // Handle and request are captured by value, as the task runs after this call has returned. The
    // true below therefore means that the question is queued, not that it was answered.
    viewer_task_queue().push([window, request] { (void)run_confirm_dialog(window, request); });
    return true;
  }
  // GetKeyState tells the key's state as of the last message taken from the queue, which fits the
  // input being handled; key_held_now asks for the state at this moment. In both the sign bit
  // means down.
  bool key_down(uint16_t key) const override { return GetKeyState(key) < 0; }
  bool key_held_now(uint16_t key) const override { return GetAsyncKeyState(key) < 0; }
  bool key_press_waiting() const override {
    MSG next;
    // Looks without taking: the key press stays in the queue for the normal message loop.
    return PeekMessageW(&next, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD) != FALSE;
  }
  void toggle_full_screen() override;
  void show_maximized(bool maximize) override { ShowWindow(window_, maximize ? SW_SHOWMAXIMIZED : SW_RESTORE); }
  bool zoomed() const override { return IsZoomed(window_) != FALSE; }
  // A failed GetCursorPos leaves the point at (0, 0).
  std::optional<std::pair<int32_t, int32_t>> cursor_client_point() const override {
    POINT p{};
    if (!GetCursorPos(&p)) p = POINT{0, 0};
    ScreenToClient(window_, &p);
    return std::pair<int32_t, int32_t>{p.x, p.y};
  }

  // Zoom, pan and the window flags.
  bool pointer_in_window() const override {
    POINT p{};
    // WindowFromPoint names the window on top at that point, so the answer is false where another
    // window covers the viewer.
    return GetCursorPos(&p) && WindowFromPoint(p) == window_;
  }
  bool apply_window_flags(bool topmost, bool keep_awake, bool border) override {
    return set_window_flags(window_, topmost, keep_awake, border);
  }
  std::optional<kit::ScreenRect> monitor_work_area() const override { return monitor_work_rect(window_); }
  std::optional<kit::ScreenRect> window_rect() const override {
    RECT r{};
    if (!GetWindowRect(window_, &r)) return std::nullopt;
    return kit::ScreenRect{r.left, r.top, r.right, r.bottom};
  }
  uint32_t system_dpi() const override { return GetDpiForSystem(); }
  ClientSize outer_size_for_client(ClientSize client) const override;
  void move_window(const kit::PlacedRect& r) override {
    SetWindowPos(window_, nullptr, r.x, r.y, r.width, r.height, SWP_NOACTIVATE | SWP_NOZORDER);
  }
  std::optional<std::string> run_open_dialog(bool folder, const std::optional<std::string>& start) override {
    if (folder) return kit::file_open_dialog(window_, app_msg_text(AppMsg::FilesOpenFolder), std::nullopt, start);
    std::vector<std::string> images;
    // Image patterns come from the groups whose own extension list is empty; groups that list
    // their extensions are left out. The strings are moved out of the temporary list the function
    // returns.
    for (const AssocGroup& group : ASSOC_GROUPS)
      if (group.extensions.empty())
        for (std::string& e : assoc_group_extensions(group)) images.push_back(std::move(e));
    std::vector<kit::FileTypeFilter> filters;
    for (auto& [name, patterns] : open_file_filters(images)) filters.push_back({std::move(name), std::move(patterns)});
    return kit::file_open_dialog(window_, app_msg_text(AppMsg::FilesOpenFile), filters, start);
  }

 private:
  // A failing GetClientRect (it can fail during teardown) is a zero client
  // area: the overlay and the layout then leave everything as it is.
  RECT client() const {
    RECT r{};
    if (!GetClientRect(window_, &r)) {
      static bool logged = false;
      // The flag is static, so one warning is written per run, however many paints or layouts meet
      // the failure.
      if (!std::exchange(logged, true))
        log_event(LogLevel::Warning, LogCategory::App,
                  "GetClientRect failed (" + std::to_string(GetLastError()) + "); the client area counts as empty");
      return RECT{};
    }
    return r;
  }
  HWND window_;
  ViewerState& state_;
  kit::UiWindowInput console_input_;  // the docked console's typed surrogates
  // The HDR detection of the monitor last seen, until forgotten.
};

}  // namespace

// Owns what the window needs for its lifetime and answers the toolkit both as message handler and
// as title bar. Member order matters: host_ and watcher_ are built before core_, which takes both,
// and outlive it at destruction. render_ comes after core_ and goes first.
class ViewerState final : public kit::WindowHandler, public kit::TitleBarViewer {
 public:
  ViewerState(HWND window, ViewerModel model)
      : window_(window), host_(window, *this), watcher_(window), core_(host_, std::move(model), &watcher_),
        render_(window, [this](HDC dc) { paint_gdi_spread(dc); }) {}

  ViewerCore& core() { return core_; }
  render::ViewerRenderLink& render_link() { return render_; }
  // For windows that cannot work without the factories: draw_cache ends the program if they cannot
  // be made. shared_factories returns null in that case, which suits the console. The shared
  // pointer lets another window hold the factories beyond this state.
  std::shared_ptr<kit::DrawCache> shared_draw_cache() {
    draw_cache();
    return factories_;
  }
  // The same, none when they cannot be made.
  std::shared_ptr<kit::DrawCache> shared_factories() {
    factories();
    return factories_;
  }

  // WindowHandler
  kit::TypeId type_id() const override { return kit::type_id_of<ViewerState>(); }
  kit::DrawCache& draw_cache() override {
    if (!factories_) {
      auto made = kit::create_graphics_factories();
      if (!made) velk::fatal("the viewer's kit");
      factories_ = std::move(*made);
    }
    return *factories_;
  }
  // The toolkit's layout and painting work with this scaled value. The host's dpi() returns the
  // window's own, which the cursors and caption hit tests use.
  uint32_t dpi() override { return scale_dpi(GetDpiForWindow(window_)); }
  // Runs the frame first, then posts WM_NULL if a title bar is owed. That message does nothing
  // itself, but it passes through handle_message, whose tail paints the bar; with an idle queue
  // the new title would otherwise wait for the next input.
  void update() override {
    viewer_paint(core_);
    if (core_.model().workers.renderer) render_.frame_drawn();
    // A message after the frame paints the owed bar.
    if (bar_owed_ && !PostMessageW(window_, WM_NULL, 0, 0)) bar_owed_ = false;
  }
  std::shared_ptr<kit::Surface> surface() override { return render::ViewerRenderLink::surface_of(core_); }
  void paint(kit::DrawContext& context) override {
    paint_gpu_title_band(context);
    viewer_draw_ui(core_, context);
    paint_viewer_overlay(core_, context);
  }
  bool paint_gdi(HDC dc) override {
    // False leaves the painting to the GPU path; with no renderer the pages and the bar are drawn
    // into this DC.
    if (core_.model().workers.renderer) return false;
    // The overlay is drawn with the GPU frame only: a Direct2D target bound
    // to this DC does not keep the picture under it everywhere (Wine's
    // leaves it black).
    paint_gdi_spread(dc);
    return true;
  }
  // The graphics factories, made on first use; none when they cannot be made.
  kit::DrawCache* factories() {
    if (!factories_) {
      auto made = kit::create_graphics_factories();
      if (!made) return nullptr;
      factories_ = std::move(*made);
    }
    return factories_.get();
  }
  std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    // The answer is kept while the follow-up work runs. The tail comes after each message, so
    // handlers can change the model and leave the consequences to it, and the bar comes last
    // because the tail may have made a frame due.
    std::optional<LRESULT> result = route(window, message, wparam, lparam);
    core_.common_tail();
    paint_owed_title_bar();
    return result;
  }

  // TitleBarViewer
  HWND window() const override { return window_; }
  bool full_screen() const override { return core_.model().frame.full_screen; }
  kit::title_bar::TitleBarState& bar_inputs() override {
    // Copies the frame's state from the model at each request, so hover, press and activation need
    // no second bookkeeping. Title, caption font and accent colours stay in bar_ and are changed
    // by set_title and refresh_caption_style.
    const WindowFrame& f = core_.model().frame;
    bar_.active = f.active;
    bar_.hovered = f.hovered_button;
    bar_.pressed = f.pressed_button;
    bar_.light = kit::light_theme();
    bar_.show_icon = core_.model().settings().title_bar_icon != 0;
    return bar_;
  }
  kit::TitleBarView& bar_view() override { return bar_view_; }
  // The pages sit below the same band as GDI paints them (title_band).
  void set_view_top_inset(int32_t) override {
    // The inset handed in is ignored: the band is taken from the core, so the GPU pages start at
    // the same height as in paint_gdi_spread.
    if (auto& r = core_.model().workers.renderer) r->set_insets(core_.title_band(), viewer_page_bottom_inset(core_));
  }
  bool webtoon_with_book() const override { return core_.strip_layout(); }
  void refresh_strip_batched() override { core_.refresh_after_turn(); }
  void update_view_placement() override {}
  void layout_overlay() override { layout_viewer_overlay(core_); }
  bool painting_suspended() const override { return core_.model().frame.redraw_suppressed; }
  bool defers_painting() const override { return core_.model().frame.batch_depth > 0; }
  void set_redraw_pending() override { core_.model().frame.redraw_pending = true; }
  bool animates_without_page_view() const override { return false; }
  void toggle_full_screen() override;

  void set_title(std::string_view title) {
    // The window's text goes to the X server: only a new one is sent.
    if (bar_.title != title || !title_sent_) {
      bar_.title = std::string(title);
      const std::u16string wide = velk::utf8_to_utf16(title);
      SetWindowTextW(window_, reinterpret_cast<const WCHAR*>(wide.c_str()));
      title_sent_ = true;
    }
    // Direct2D text costs more than the page's frame: with the GPU frame the
    // new bar follows the page (handle_message's tail), the page goes first.
    if (core_.model().workers.renderer && kit::title_bar_switches().text_warmed_up.load()) {
      // From here until the bar is painted, the host's paint_title_bar(false) returns at once, so
      // the bar is not drawn ahead of the page.
      bar_owed_ = true;
      return;
    }
    kit::paint_title_bar(*this, false);
  }
  bool title_bar_owed() const { return bar_owed_; }
  // The owed bar once no frame and no key waits (a queued key names another
  // page); a new image is shown by a frame of its own.
  void paint_owed_title_bar() {
    // With a renderer the debt waits until no frame is owed. A key press in the queue puts it off
    // as well, and that key's own message comes back through this function, so holding a key down
    // does not pay for a bar per page. When the paint reports true, another frame is requested,
    // since the GPU frame carries the bar's image.
    if (!bar_owed_ || (core_.model().frame.frame_owed && core_.model().workers.renderer)) return;
    MSG next;
    if (PeekMessageW(&next, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD)) return;
    bar_owed_ = false;
    if (kit::paint_title_bar(*this, false)) InvalidateRect(window_, nullptr, FALSE);
  }
  // Resets the record of what was painted along with the image, so the next paint cannot take the
  // old bar for current. The slot's record goes too, which makes paint_gpu_title_band load the new
  // image instead of reusing its copy.
  void forget_title_bar() {
    bar_view_.last = kit::title_bar::NothingPainted{};
    bar_view_.image.reset();
    bar_slot_state_ = kit::title_bar::NothingPainted{};
  }
  void fill_background() {
    // Without composition the GPU's frames are the window's own picture:
    // nothing of GDI's lies under them, and a fill would show until the next.
    if (core_.model().workers.renderer && !kit::swap_chain_composed()) return;
    HDC dc = GetDC(window_);
    RECT r{};
    if (GetClientRect(window_, &r) && r.right > 0 && r.bottom > 0) fill(dc, r, core_.model().settings().background);
    ReleaseDC(window_, dc);
  }

 private:
  std::optional<LRESULT> route(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // The system's caption font and accent colours into the bar's style;
  // the bar repaints only when they changed.
  void refresh_caption_style() {
    // Works on a copy, so that old and new style can be compared before anything is replaced. A
    // settings change that touches neither font nor accent ends without a repaint.
    kit::title_bar::TitleBarState next = bar_;
    const kit::CaptionFont font = kit::system_caption_font();
    next.caption_face = font.face;
    next.caption_size = float(font.height);
    next.caption_semibold = font.semibold;
    if (const std::optional<kit::AccentColors> accent = kit::read_accent_colors()) {
      next.accent_color = accent->accent;
      // The 0 is a filler for "no inactive colour"; accent_kind tells a reader whether the value
      // counts.
      next.inactive_accent_color = accent->inactive.value_or(0);
      next.accent_kind = accent->inactive ? kit::title_bar::AccentKind::WithInactive
                                          : kit::title_bar::AccentKind::AccentOnly;
    } else {
      next.accent_kind = kit::title_bar::AccentKind::None;
    }
    if (kit::title_bar::caption_style_equal(next, bar_)) return;
    bar_ = std::move(next);
    kit::paint_title_bar(*this, false);
  }
  // The caption's hover: leave tracking armed once, a repaint when the
  // hovered button changes; off the buttons the press is forgotten.
  void nc_hover(uint8_t button) {
    WindowFrame& f = core_.model().frame;
    // Leaving has to be noticed over a button, to drop its highlight, and while the hover bar is
    // revealed, to hide it again. tracking_leave keeps the request from being repeated at every
    // mouse move.
    if ((button != kNoButton || kit::title_bar_switches().revealed.load()) && !f.tracking_leave) {
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_NONCLIENT, window_, 0};
      f.tracking_leave = TrackMouseEvent(&track) != FALSE;
    }
    if (button == f.hovered_button) return;
    // Moving from one button to another keeps the press, so going back and releasing still acts.
    // Leaving the buttons altogether cancels it.
    if (button == kNoButton) f.pressed_button = kNoButton;
    f.hovered_button = button;
    kit::paint_title_bar(*this, false);
  }
  void paint_gdi_spread(HDC dc);
  // The GPU frame covers the whole buffer: the custom title band goes over
  // it as GDI paints it (the bar's image, else its theme colour).
  void paint_gpu_title_band(kit::DrawContext& context) {
    const int32_t band = core_.title_band();
    if (band <= 0 || !core_.model().workers.renderer) return;
    const float s = float(dpi()) / 96.0f;
    // The painter works in units of 1/96 inch, the band is in pixels. At 144 dpi the scale is 1.5,
    // so a band of 48 pixels in a window 1500 wide becomes 32 by 1000 units.
    const kit::Rect dest{0, 0, float(host_.client_width()) / s, float(band) / s};
    if (const auto& image = bar_view_.image) {
      // The bar's bitmap is kept from frame to frame until the bar is painted anew.
      if (!kit::title_bar::same_painted_bar(bar_view_.last, bar_slot_state_)) {
        bar_slot_ = {};
        bar_slot_state_ = bar_view_.last;
      }
      const kit::ImageView view = image->view();
      // If the slot cannot serve the image, it is drawn directly, so the band is not left blank.
      if (!context.painter().cached_image_rect(bar_slot_, view, dest)) context.painter().image_rect(view, dest);
    } else {
      context.painter().fill_rect(dest, 0, kit::light_theme() ? 0xF3F3F3 : 0x202020, 1.0f);
    }
  }

  HWND window_;
  Win32ViewerHost host_;
  Win32FolderWatcher watcher_;  // the open folder's watch posts WM_APP+18
  ViewerCore core_;
  kit::title_bar::TitleBarState bar_;
  bool title_sent_ = false;
  bool bar_owed_ = false;  // a new title waits for the page's frame
  kit::TitleBarView bar_view_;
  kit::ImageCacheSlot bar_slot_;  // the GPU frame's copy of the bar's image
  kit::title_bar::PaintedBar bar_slot_state_ = kit::title_bar::NothingPainted{};  // the bar it holds
  std::shared_ptr<kit::DrawCache> factories_;
  GdiCopies copies_;
  render::ViewerRenderLink render_;
  // The windowed frame to return to from full screen; without a placement
  // (the system could not give one) leaving keeps the rectangle.
  LONG saved_style_ = 0;
  std::optional<WINDOWPLACEMENT> saved_placement_;
  CaptionTooltip tooltip_;
};

namespace {

void Win32ViewerHost::set_title(std::string_view title) { state_.set_title(title); }
ClientSize Win32ViewerHost::outer_size_for_client(ClientSize client) const {
  const bool hover = state_.core().model().settings().title_bar == 1;
  // A value of 1 for title_bar selects the hover bar, which changes how much height the frame
  // adds. Negative results become 0 before the cast to unsigned.
  const OuterSize outer = window_size_for_client(system_frame_metrics(hover), client.width, client.height);
  return ClientSize{uint32_t(std::max(outer.width, 0)), uint32_t(std::max(outer.height, 0))};
}
void Win32ViewerHost::paint_title_bar(bool refresh) {
  if (!refresh && state_.title_bar_owed()) return;  // painted after the page's frame
  kit::paint_title_bar(state_, refresh);
}
kit::TextMeasure* Win32ViewerHost::text_measure() { return state_.factories(); }
void Win32ViewerHost::fill_background() { state_.fill_background(); }
bool Win32ViewerHost::open_palette_window(PaletteWindowRequest request, std::unique_ptr<kit::PaletteProvider> provider) {
  return open_viewer_palette_window(window_, std::move(request), std::move(provider), state_.shared_draw_cache());
}
bool Win32ViewerHost::open_chooser(int32_t x, int32_t y, const PageChoiceView& view) {
  return open_chooser_window(window_, POINT{x, y}, view, state_.core().model().settings().ui_scale,
                             state_.shared_draw_cache());
}
void Win32ViewerHost::restart_device_maker() { state_.render_link().restart(state_.core()); }
void Win32ViewerHost::forget_title_bar() { state_.forget_title_bar(); }
bool Win32ViewerHost::set_surface_hdr_allowed(bool allowed) {
  const std::shared_ptr<kit::Surface> surface = render::ViewerRenderLink::surface_of(state_.core());
  // The answer is not success: it is true when the change failed with a device-lost code, which
  // tells the caller to recover the device. A change that went through, and a failure of another
  // kind, both give false.
  const Result<bool, HRESULT> changed = kit::set_surface_hdr_allowed(surface.get(), allowed);
  return !changed && device_lost_code(int32_t(changed.error()));
}
void Win32ViewerHost::toggle_full_screen() { state_.toggle_full_screen(); }

}  // namespace

void ViewerState::toggle_full_screen() {
  WindowFrame& f = core_.model().frame;
  if (f.full_screen) {
    // Cleared before the window calls, because SetWindowPlacement and SetWindowPos can send
    // WM_SIZE before they return, and its handler should already see a windowed frame.
    f.full_screen = false;
    SetWindowLongW(window_, GWL_STYLE, saved_style_);
    if (saved_placement_) SetWindowPlacement(window_, &*saved_placement_);
    // Moves and sizes nothing. SWP_FRAMECHANGED makes the system work out the frame again; a new
    // style set with SetWindowLongW does not show fully without it.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    const LONG style = GetWindowLongW(window_, GWL_STYLE);
    WINDOWPLACEMENT placement{sizeof(WINDOWPLACEMENT)};
    const bool placed = GetWindowPlacement(window_, &placement) != FALSE;
    MONITORINFO info{sizeof(MONITORINFO)};
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info);
    // Takes away caption, sizing border and system buttons and keeps the other bits, such as
    // WS_VISIBLE.
    SetWindowLongW(window_, GWL_STYLE, style & ~LONG(WS_OVERLAPPEDWINDOW));
    // rcMonitor is the whole screen, taskbar included; rcWork would leave the taskbar's strip
    // uncovered.
    const RECT& m = info.rcMonitor;
    SetWindowPos(window_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    f.full_screen = true;
    saved_style_ = style;
    // Style and placement are saved after the switch but were read before it, so they describe the
    // windowed state.
    saved_placement_ = placed ? std::optional<WINDOWPLACEMENT>(placement) : std::nullopt;
  }
  // The caption has moved or gone, so hover, press and leave tracking from the old frame no longer
  // apply. The pages are then fitted to the new area, and the pointer is looked up again since the
  // content under it changed without a mouse move.
  f.tracking_leave = false;
  f.hovered_button = f.pressed_button = kNoButton;
  kit::paint_title_bar(*this, false);
  refresh_page_cache(core_);
  core_.relayout();
  viewer_note_pointer(core_);
  viewer_refresh_cursor(core_);
}

// A value answers the message; nullopt passes it on for default handling. Cases that merely
// observe a message, such as WM_ACTIVATE or WM_MOVE, must return nullopt or the system's own part
// of the work is lost.
std::optional<LRESULT> ViewerState::route(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowFrame& f = core_.model().frame;
  // The number is assigned at run time, so it cannot be a case label below. A pending update
  // region adds kBusyRedraw, and passing FALSE asks without erasing anything.
  if (message == busy_query_message()) {
    uint32_t busy = viewer_busy(core_);
    if (GetUpdateRect(window_, nullptr, FALSE)) busy |= kBusyRedraw;
    return LRESULT(busy);
  }
  // Keys, characters, the input method and the toolkit's news go to the
  // embedded tree that holds the keyboard first; pointer messages reach the
  // trees from the mouse handlers.
  const kit::PopupMessageKind kind = kit::popup_message_kind(message, lparam);
  if (kind == kit::PopupMessageKind::Keyboard || kind == kit::PopupMessageKind::News) {
    const RouteAnswer answer = viewer_route_ui_message(core_, message, wparam, lparam);
    // A key the tree leaves unhandled goes on to the switch, where the viewer's shortcuts are.
    // News has no case there and stops here in either event.
    if (answer.handled) return LRESULT(answer.result);
    if (kind == kit::PopupMessageKind::News) return 0;
  }
  switch (message) {
    case WM_SIZE: core_.on_resize(LOWORD(lparam), HIWORD(lparam)); return 0;
    case WM_ACTIVATE:
      f.active = LOWORD(wparam) != WA_INACTIVE;
      kit::paint_title_bar(*this, false);
      viewer_forward_ui_message(core_, message, wparam, lparam);
      return std::nullopt;
    case WM_KILLFOCUS:
    case WM_CANCELMODE:
      viewer_forward_ui_message(core_, message, wparam, lparam);
      return std::nullopt;
    case WM_CLOSE:
      // The close always ends the process: a start from here on is its own,
      // not a hand-off to a viewer about to go.
      release_single_instance();
      core_.on_close();
      return 0;
    case WM_NCMOUSEMOVE:
      nc_hover(caption_button(wparam).value_or(kNoButton));
      show_viewer_tooltip(tooltip_, window_, wparam, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return std::nullopt;
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      viewer_forward_ui_message(core_, message, wparam, lparam);
      return std::nullopt;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // A double click is the second press on a caption button and is treated as one, so quick
      // repeated clicks work; the trees hear of the first press alone. Returning 0 over a button
      // keeps the system from starting its own button tracking.
      if (message == WM_NCLBUTTONDOWN) viewer_forward_ui_message(core_, message, wparam, lparam);
      if (const auto b = caption_button(wparam)) {
        pop_viewer_tooltip(tooltip_);
        f.pressed_button = *b;
        kit::paint_title_bar(*this, false);
        return 0;
      }
      return std::nullopt;
    case WM_NCLBUTTONUP:
      if (const auto b = caption_button(wparam)) {
        // Only a release over the pressed button acts.
        const uint8_t pressed = std::exchange(f.pressed_button, kNoButton);
        if (*b == pressed) kit::run_caption_button(*this, *b);
        kit::paint_title_bar(*this, false);
        return 0;
      }
      return std::nullopt;
    case WM_NCMOUSELEAVE: {
      pop_viewer_tooltip(tooltip_);
      f.tracking_leave = false;
      f.hovered_button = f.pressed_button = kNoButton;
      kit::TitleBarSwitches& sw = kit::title_bar_switches();
      // Leaving the caption does not always mean leaving the bar: the pointer may have crossed
      // into the part of the band that counts as client area. The revealed bar stays while the
      // pointer is still inside the band.
      if (sw.revealed.load()) {
        POINT p{};
        if (!GetCursorPos(&p)) p = POINT{0, 0};
        ScreenToClient(window_, &p);
        // A window being destroyed may have no client area: empty, so the
        // bar hides again.
        RECT client{};
        const std::optional<int32_t> width =
            GetClientRect(window_, &client) ? std::optional<int32_t>(client.right) : std::nullopt;
        if (!cursor_in_title_band(p.x, p.y, width, GetDpiForWindow(window_))) sw.revealed.store(false);
      }
      kit::paint_title_bar(*this, false);
      return 0;
    }
    case WM_SYSKEYDOWN:
      // With Alt down: bound chords run, the rest stay with the system (Alt+F4).
      if (lparam & (LPARAM(1) << 29)) {
        if (viewer_on_alt_key_down(core_, uint16_t(wparam))) return 0;
        return std::nullopt;
      }
      [[fallthrough]];
    case WM_KEYDOWN:
      // Bit 30 is set when the key was already down, so the flag passed on tells a repeat from a
      // fresh press.
      if (viewer_on_key_down(core_, uint16_t(wparam), (lparam & (LPARAM(1) << 30)) != 0)) return 0;
      return std::nullopt;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // While overlay.mode is not 0, releasing a modifier is not reported to the viewer.
      if (core_.model().overlay.mode == 0 && is_modifier_key(uint16_t(wparam))) viewer_on_modifier_released(core_);
      if (message == WM_KEYUP && wparam == VK_SHIFT) viewer_on_key_up(core_);
      return std::nullopt;
    case WM_SYSCHAR:
      if (wparam == 13) return 0;  // Alt+Enter: no beep
      return std::nullopt;
    case WM_TIMER:
      if (viewer_on_timer(core_, uint32_t(wparam))) return 0;
      return std::nullopt;
    case WM_MOUSEWHEEL: viewer_on_mouse_wheel(core_, wparam, lparam); return 0;
    case WM_MOUSEHWHEEL: viewer_run_tilt(core_, int16_t(GET_WHEEL_DELTA_WPARAM(wparam))); return 0;
    case WM_MOUSEMOVE: viewer_on_mouse_move(core_, message, wparam, lparam); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: viewer_on_left_button_down(core_, message, wparam, lparam); return 0;
    case WM_LBUTTONUP: viewer_on_left_button_up(core_, message, wparam, lparam); return 0;
    case WM_MOUSELEAVE:
      f.tracking_leave = false;
      (void)viewer_route_ui_message(core_, message, wparam, lparam);
      viewer_on_mouse_leave(core_);
      return 0;
    case WM_CAPTURECHANGED:
      // The message names the window that gains the capture. If that is this window, nothing was
      // lost and a running drag goes on.
      if (HWND(lparam) != window_) viewer_on_capture_lost(core_);
      return 0;
    case WM_XBUTTONDOWN:
      viewer_run_mouse_gesture(core_, GET_XBUTTON_WPARAM(wparam) == XBUTTON2 ? MouseGesture::Forward : MouseGesture::Back);
      return 1;
    // Swallowed because the default handling of this message would send an application command for
    // back or forward, a second action for the same click.
    case WM_XBUTTONUP: return 1;
    case WM_MBUTTONDOWN: viewer_run_mouse_gesture(core_, MouseGesture::Middle); return 0;
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT && cursor_on_info_splitter(core_)) {
        SetCursor(viewer_cursor_handle(ViewerCursor::SizeWestEast, GetDpiForWindow(window_)));
        return TRUE;
      }
      // The class's arrow would replace the grab hand at every move.
      if (LOWORD(lparam) == HTCLIENT && viewer_on_set_cursor(core_)) return TRUE;
      return std::nullopt;
    case WM_RBUTTONDOWN: (void)viewer_route_ui_message(core_, message, wparam, lparam); return 0;
    case WM_RBUTTONUP:
      // A control of either tree takes the click as its context menu.
      (void)viewer_route_ui_message(core_, message, wparam, lparam);
      // The trees see the click first, then the context menu gets its chance, and the mouse
      // gesture runs when neither claims it. Returning 0 keeps the default handling from adding a
      // WM_CONTEXTMENU of its own.
      if (!viewer_route_context_click(core_, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)))
        viewer_run_mouse_gesture(core_, MouseGesture::Right);
      return 0;
    case WM_DPICHANGED: {
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      // In full screen the suggested rectangle is ignored, as it would shrink the window away from
      // the monitor's edges.
      if (!f.full_screen)
        SetWindowPos(window_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      // The bar's image was drawn for the old DPI, so it is dropped before the repaint and not
      // stretched. The core hears of the new DPI last, when window size and bar are in place.
      forget_title_bar();
      kit::paint_title_bar(*this, true);
      viewer_on_dpi_changed(core_, HIWORD(wparam));
      return 0;
    }
    case WM_MOVE:
    case WM_DISPLAYCHANGE:
      viewer_on_frame_message(core_, message);
      return std::nullopt;
    case WM_MOVING: {
      RECT* r = reinterpret_cast<RECT*>(lparam);
      kit::ScreenRect proposed{r->left, r->top, r->right, r->bottom};
      // The rectangle is the proposal for the window being dragged; writing it back and answering
      // TRUE moves the window there. Without a change the system's proposal stands.
      if (!viewer_on_moving(core_, proposed)) return std::nullopt;
      *r = RECT{proposed.left, proposed.top, proposed.right, proposed.bottom};
      return TRUE;
    }
    case WM_SETTINGCHANGE:
      viewer_follow_system_theme(core_);
      refresh_caption_style();
      viewer_refresh_display_state(core_, true);
      return std::nullopt;
    case WM_DWMCOLORIZATIONCOLORCHANGED: refresh_caption_style(); return std::nullopt;
    case WM_PASTE: paste_into_viewer(window_, core_); return 0;
  }
  if (message == kMsgDeviceReady) {
    // The render link takes over the finished device before the core is told, as the core's
    // handler may want to draw with it.
    render_.on_device_ready(core_, draw_cache());
    viewer_on_device_ready(core_);
    // Read once the device exists: reading the display on this thread while
    // the device is still being made left dialogs unpainted under Wine.
    viewer_note_display_state(core_);
    return 0;
  }
  // Bounds the messages given to the core to the viewer's own range. A message in the range that
  // the core refuses, like one outside it, ends in the nullopt below.
  if (message > kWmApp && message <= viewer_message(kLastViewerMessage)) {
    if (viewer_on_app_message(core_, message, wparam, lparam)) return 0;
  }
  return std::nullopt;
}

void ViewerState::paint_gdi_spread(HDC dc) {
  const PageSize area = core_.viewer_view_size();
  const int32_t band = core_.title_band();
  const ViewerModel& m = core_.model();
  const uint32_t background = m.settings().background;
  // Moves the origin below the title band, so page coordinates start at 0 there: with a band of
  // 32, y 0 is drawn at client row 32. It must be set back before the bar is drawn at the top.
  SetViewportOrgEx(dc, 0, band, nullptr);
  // Reads and clears the mark in one step. Copies made for an earlier state are dropped before the
  // pages ask for theirs.
  if (std::exchange(core_.model().view.gdi_copies_stale, false)) copies_ = GdiCopies{};
  const std::span<const std::shared_ptr<const image::DecodedImage>> images = viewer_gdi_images(core_);
  if (images.empty()) {
    if (area.width && area.height) fill(dc, RECT{0, 0, LONG(area.width), LONG(area.height)}, background);
  } else {
    const GdiPlan plan = viewer_gdi_plan(core_);
    for (const PixelRect& r : plan.background) fill(dc, RECT{r.left, r.top, r.right, r.bottom}, background);
    for (const GdiPage& page : plan.pages) {
      // Such a page shows nothing but the background; it is handled before page.image is used as
      // an index.
      if (page.background) {
        fill(dc, RECT{page.rect.left, page.rect.top, page.rect.right, page.rect.bottom}, background);
        continue;
      }
      blit(dc, copies_.pixels_for(images[page.image], page, background), page.rect);
    }
    // Frees the copies of pages that are no longer shown, so memory does not grow while turning
    // pages.
    copies_.keep_only(images);
  }
  SetViewportOrgEx(dc, 0, 0, nullptr);
  if (band <= 0) return;
  if (bar_view_.image) {
    blit(dc, bar_view_.image->view(), PixelRect{0, 0, int32_t(host_.client_width()), band});
  } else {
    // The same two colours as in paint_gpu_title_band, so a bar without an image looks alike on
    // both paths; change them together.
    fill(dc, RECT{0, 0, LONG(host_.client_width()), band}, kit::light_theme() ? 0xF3F3F3 : 0x202020);
  }
}

FrameMetrics system_frame_metrics(bool hover_title_bar) {
  FrameMetrics m;
  m.system_dpi = GetDpiForSystem();
  RECT r{0, 0, 0, 0};
  // Adjusting an empty rectangle leaves the bare frame: left and top come out negative, right and
  // bottom positive, for example -8, -31, 8, 8. The caption height is then taken separately for
  // the system's DPI.
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  m.frame = ScreenRect{r.left, r.top, r.right, r.bottom};
  RECT empty{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&empty, WS_OVERLAPPEDWINDOW, FALSE, 0, m.system_dpi);
  m.caption_top = empty.top;
  m.hover_title_bar = hover_title_bar;
  return m;
}

ViewerPlacement fit_rect_to_monitor(const FrameMetrics& metrics, const WindowPlacement& saved) {
  const RECT r{saved.x, saved.y, saved.x + saved.width, saved.y + saved.height};
  std::optional<ScreenRect> work;
  // A saved rectangle that touches no monitor, say after a screen was unplugged, gives no work
  // area, and the overload below decides what to do without one.
  if (HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONULL)) {
    MONITORINFO info{sizeof(MONITORINFO)};
    if (GetMonitorInfoW(monitor, &info))
      work = ScreenRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  }
  return fit_rect_to_monitor(metrics, saved.x, saved.y, saved.width, saved.height, work);
}

ViewerPlacement default_placement(uint32_t client_width, uint32_t client_height) {
  ViewerPlacement p;
  // The preset stands if the system does not give the primary monitor's work area.
  RECT work{0, 0, 1280, 800};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  p.work_area = ScreenRect{work.left, work.top, work.right, work.bottom};
  p.client_width = client_width;
  p.client_height = client_height;
  return p;
}

CreatedViewer create_viewer_window(const std::string& title, const ViewerPlacement& placement,
                                   const FrameMetrics& metrics, uint32_t background, bool light_theme) {
  const ScreenRect rect = viewer_window_rect(metrics, placement);
  kit::WindowSpec spec;
  spec.class_name = kViewerClass;
  spec.class_style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  spec.title = title;
  spec.style = WS_OVERLAPPEDWINDOW;
  spec.x = rect.left;
  spec.y = rect.top;
  spec.width = rect.width();
  spec.height = rect.height();
  spec.background = background;
  // The title bar's filter sees the messages before the handler; it is named here because the
  // window gets messages before any ViewerState is attached.
  spec.pre_filter = kit::title_bar_message_filter;
  const kit::CreatedWindow made = kit::register_window_class(spec);
  if (!made.window) return {nullptr, made.error};
  const BOOL dark = light_theme ? FALSE : TRUE;
  if (!light_theme) DwmSetWindowAttribute(made.window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
  // Makes the system work out the frame once more now that the window exists, without moving,
  // sizing or activating it.
  SetWindowPos(made.window, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // Shown without activation and filled with the background colour at once, so something is on
  // screen while the state is still being built. create_viewer activates the window later.
  ShowWindow(made.window, SW_SHOWNA);
  HDC dc = GetDC(made.window);
  RECT client{};
  GetClientRect(made.window, &client);
  fill(dc, client, background);
  ReleaseDC(made.window, dc);
  return {made.window, S_OK};
}

namespace {

// Topmost, keep-awake and the window border, unless all are at their defaults.
void apply_window_options(HWND window, const SettingsRecord& s) {
  if (!s.topmost && !s.keep_awake && s.border) return;
  const bool taken = set_window_flags(window, s.topmost != 0, s.keep_awake != 0, s.border != 0);
  // Remembers whether the border attribute was accepted. The early return above leaves this unset
  // by a start with default options.
  border_colour_support() = taken ? BorderColourSupport::Supported : BorderColourSupport::Unsupported;
}

bool with_viewer(const std::function<void(ViewerState&)>& run) {
  return kit::with_window_handler<ViewerState>(g_viewer_cell, run);
}

void drain_task_queue() {
  // The batch is taken before it runs, so a task pushed by a running one waits for the next drain.
  for (auto& task : viewer_task_queue().take_all()) task();
}

// One colour job per decoded first page, posting WM_APP+10 to the viewer.
void start_startup_colour_jobs(ViewerCore& viewer, const StartupBookPages& book) {
  const auto start = [&](const LoaderResult* page, const PageBytesRef& bytes) {
    // Needs both the page's bytes and a successful decode; a failed or absent page starts no job.
    if (page && bytes && std::holds_alternative<DecodedPage>(page->outcome))
      start_colour_job(viewer, page->job.source, bytes);
  };
  start(book.first ? &*book.first : nullptr, book.first_bytes);
  start(book.partner ? &*book.partner : nullptr, book.partner_bytes);
}

}  // namespace

void create_viewer(HWND window, std::optional<StartupBookPages> book, StartupConfig config, HistoryMap history,
                   BooksMap books, std::optional<BenchRecord> bench) {
  ViewerModel m = startup_viewer_model(std::move(config), std::move(history), std::move(books), std::move(bench),
                                       book ? &*book : nullptr, GetDpiForWindow(window), kit::light_theme());
  m.saved.save_channel = std::make_shared<SaveChannel>();
  std::optional<WorkerThread> saver =
      start_worker_thread("save", [channel = m.saved.save_channel] { save_thread_main(*channel); });
  // Saving has no fallback without this thread, so the program stops here and does not run on
  // losing changes.
  if (!saver) velk::fatal("starting the save thread");
  m.saved.save_thread = std::move(*saver);
  // A book opened at start-up, whole or a file named alone.
  const std::optional<bool> startup_complete = book ? std::optional<bool>(book->book.complete) : std::nullopt;

  // Reads the settings from the model, so it must come before the model is moved into ViewerState.
  apply_window_options(window, m.saved.config.settings);

  // The loader's colour transforms go to the profile of the viewer's monitor.
  auto color = std::make_shared<LoaderColorSettings>();
  color->monitor_profile = m.saved.config.settings.monitor_profile != 0;
  color->monitor_icc_profile = [window] { return render::monitor_icc_profile(window); };
  m.workers.loader_color = std::move(color);
  auto handler = std::make_unique<ViewerState>(window, std::move(m));
  // Stays valid after the handler is moved into the toolkit below: ownership changes hands, the
  // object does not move.
  ViewerState* state_ptr = handler.get();
  // The book's remembered solo pages pair its spreads from the first frame.
  viewer_restore_book_view(state_ptr->core());
  state_ptr->core().start_loader(post_message_win32, reinterpret_cast<uintptr_t>(window));
  if (book) start_startup_colour_jobs(state_ptr->core(), *book);
  g_viewer_cell = window;
  state_ptr->render_link().start(state_ptr->core());
  kit::attach_window_handler(window, std::move(handler), kit::WindowKind::Main);
  // The callback holds a bare pointer to the state, so the port must be removed before the state
  // goes. destroy_viewer_window does this by calling remove_viewer_console first.
  install_viewer_console(window, [state_ptr] { return state_ptr->shared_factories(); });
  install_viewer_file_shell(window);
  // Drag and drop needs OLE on this thread. The result is kept because a successful start has to
  // be matched by one OleUninitialize; after a failure the viewer runs without a drop target.
  g_ole_started = SUCCEEDED(OleInitialize(nullptr));
  if (g_ole_started) register_viewer_drop_target(window);

  InvalidateRect(window, nullptr, FALSE);
  // Paints now and not when the queue is empty, so the first picture is out before the slower
  // start-up work below and the "first-pixel" mark follows a real paint.
  UpdateWindow(window);

  with_viewer([&](ViewerState& v) {
    ViewerModel& vm = v.core().model();
    if (vm.saved.startup_bench) record_timeline_mark(vm.saved.startup_bench->timeline, "first-pixel");
    kit::paint_title_bar(v, true);
    start_last_read_suggestion(v.core());
    record_reading_position(v.core());
    evaluate_title_format(v.core().title_viewer());
    if (startup_complete) viewer_continue_startup_book(v.core(), *startup_complete);
    start_folder_watch(v.core());
    start_prefetch(v.core());
    recover_lost_device(v.core());
  });
  // Drained outside with_viewer, so a task can enter the viewer afresh or open another window
  // without a handler call still on the stack.
  drain_task_queue();
  kit::bring_window_to_front(window);
  SetFocus(window);
  // The state is looked up anew because activation delivers messages in between, and the viewer
  // may have changed or gone meanwhile.
  with_viewer([&](ViewerState& v) {
    ViewerModel& vm = v.core().model();
    // A bench run ends after the first GPU frame ("gpu-present").
    if (vm.saved.startup_bench) record_timeline_mark(vm.saved.startup_bench->timeline, "activate");
    recover_lost_device(v.core());
  });
  drain_task_queue();
  // A hand-off that came in during start-up gets a pass of the common tail now and need not wait
  // for the next window message.
  if (pending_handoff_slot())
    with_viewer([](ViewerState& v) { v.core().common_tail(); });
  drain_task_queue();
  // The floating console reopens from here, after the current message.
  kit::post_deferred_task([] { with_viewer_core([](ViewerCore& v) { restore_panels_task(v); }); });
}

void release_viewer() {
  const HWND window = g_viewer_cell;
  if (!window || !kit::is_host_window(window)) return;
  // Tears the core down while the window and its handler still exist, then runs the work that this
  // deferred. Destroying the window is left to destroy_viewer_window.
  with_viewer([](ViewerState& v) { viewer_teardown(v.core()); });
  kit::run_deferred_work();
}

void run_viewer_tasks() {
  while (!viewer_task_queue().empty()) drain_task_queue();
}

void destroy_viewer_window() {
  // The console goes first, since its port and callback lean on the viewer's state, which ends
  // with the window. OLE is closed last, and the exchange makes a second call skip it.
  remove_viewer_console();
  if (g_viewer_cell && kit::is_host_window(g_viewer_cell)) DestroyWindow(g_viewer_cell);
  install_viewer_file_shell(nullptr);
  g_viewer_cell = nullptr;
  if (std::exchange(g_ole_started, false)) OleUninitialize();
}

bool with_viewer_core(const std::function<void(ViewerCore&)>& run) {
  bool ran = false;
  if (g_viewer_cell && kit::is_host_window(g_viewer_cell))
    ran = with_viewer([&](ViewerState& v) { run(v.core()); });
  // Deferred work and queued tasks run even when there is no viewer, and outside the handler call,
  // so they may enter it again. The result tells whether the viewer's state was reached for the
  // callback.
  kit::run_deferred_work();
  drain_task_queue();
  return ran;
}

void handoff_to_viewer(HandoffRequest request) {
  close_password_prompt();
  route_handoff(std::move(request), [](HandoffRequest& r) {
    // The request is moved from after this check, inside the viewer call; when there is no viewer
    // it is still whole for route_handoff, which learns of it by the false.
    if (!g_viewer_cell || !kit::is_host_window(g_viewer_cell)) return false;
    return with_viewer([&](ViewerState& v) {
      viewer_on_handoff(v.core(), std::move(r));
      recover_lost_device(v.core());
    });
  });
  drain_task_queue();
}

}  // namespace velk::app
