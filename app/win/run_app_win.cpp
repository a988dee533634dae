// The Win32 side of start-up: the command line, full paths, the work area,
// the system theme, the viewer window and the message loop.
#include <windows.h>
#include <shellapi.h>

#include "app/core/base/log_file.h"
#include "app/core/process/run_markers.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/config_dir.h"
#include "app/core/win/password_sealer_dpapi.h"
#include "app/core/win/system_paths_win32.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/open.h"
#include "app/win/assoc.h"
#include "app/win/delegate.h"
#include "app/win/handoff_win.h"
#include "app/win/password_prompt_win.h"
#include "app/win/password_window.h"
#include "app/win/render/viewer_render.h"
#include "app/win/run_app_win.h"
#include "app/win/viewer_window.h"
#include "image/win/com_thread.h"
#include "kit/core/utf.h"
#include "kit/ui/theme.h"
#include "kit/win/frame.h"
#include "kit/win/title_bar.h"
#include "kit/win/window_host.h"

namespace velk::app {
namespace {

// The viewer's prompt: owned by the viewer, anchored on its page area; the
// answer goes on the request's channel, then WM_APP+9.
void install_viewer_password_prompt() {
  // The hooks live in one shared prompt object, so installing them again replaces the earlier
  // ones.
  PasswordPromptWindow& prompt = password_prompt_window();
  prompt.open = [](const PasswordPromptArgs& args) {
    const HWND viewer = reinterpret_cast<HWND>(args.window);
    POINT anchor{args.anchor_x, args.anchor_y};
    // The anchor arrives in the viewer's client coordinates. With the client area's corner at
    // (200, 100) on the screen, (50, 40) becomes (250, 140).
    ClientToScreen(viewer, &anchor);
    PasswordWindowRequest request;
    request.owner = viewer;
    request.anchor = anchor;
    request.dpi = args.size_factor;
    request.name = prompt_shown_name(args.name);
    request.wrong = args.retry;
    // Copies the channel, the post function and the window, because the answer comes after this
    // call has returned and `args` may be gone by then.
    request.answer = [answers = args.answers, post = args.post, window = args.window](std::optional<Secret> text) {
      // The answer is sent before the message is posted, so the handler finds it in the channel.
      // An empty answer, without a password, takes the same way.
      if (answers) (void)answers->send(PasswordAnswer(std::move(text)));
      if (post) (void)post(window, kMsgBookOpened);
    };
    return open_password_window(std::move(request)) != nullptr;
  };
  prompt.close = close_password_window;
}


// Call it right after the failure, since another API call may overwrite the thread's last error.
std::string last_error_text() { return image::windows_error_text(HRESULT_FROM_WIN32(GetLastError())); }

// Absolute by GetFullPathNameW (the argument unchanged when that fails),
// then the book layer's form.
std::string launch_path(std::string_view argument) {
  const std::u16string wide = utf8_to_utf16(argument);
  std::u16string full = wide;
  const auto* in = reinterpret_cast<const WCHAR*>(wide.c_str());
  // The first call returns the size with the terminator, the second the length without it. For
  // C:\a.zip, `need` is 9 and `got` is 8, so 8 characters are kept. A `got` of `need` or more
  // means the path grew between the calls and didn't fit; the argument then stays as it was.
  if (const DWORD need = GetFullPathNameW(in, 0, nullptr, nullptr); need > 0) {
    std::u16string buffer(need, u'\0');
    const DWORD got = GetFullPathNameW(in, need, reinterpret_cast<WCHAR*>(buffer.data()), nullptr);
    if (got > 0 && got < need) full = buffer.substr(0, got);
  }
  const std::string utf8 = utf16_to_utf8(full);
  // A path without a portable form is passed on as plain UTF-8.
  return portable_path_of(utf8).value_or(utf8);
}

// A value that is missing, unreadable or of another type counts as dark.
bool apps_use_light_theme() {
  DWORD value = 0, size = sizeof(value);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value != 0;
}

Result<WorkArea, std::string> primary_work_area() {
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return Err(last_error_text());
  // Only the size is kept, not the position: edges 0, 40, 1920 and 1080 give 1920 by 1040.
  // Widening to 64 bits comes before the subtraction, so it can't overflow.
  return WorkArea{int64_t(work.right) - work.left, int64_t(work.bottom) - work.top};
}

// Settings that several seams share. push_toolkit_switches fills them from the settings record; a
// seam that runs before it sees these defaults.
struct Win32Startup {
  bool hover = false;
  uint32_t background = 0;
  uint32_t ui_scale = 100;
};

}  // namespace

std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return args;
  // Starts at 1 to leave out the program's own path. The strings are copied, because the whole
  // array is freed in one piece below.
  for (int i = 1; i < argc; ++i) args.push_back(utf16_to_utf8(reinterpret_cast<const char16_t*>(argv[i])));
  LocalFree(argv);
  return args;
}

// Fills a table of Win32 functions, lets run_app decide when to call them, and cleans up what the
// start-up left over. Several lambdas hold `win` and `created` by reference, so they must not be
// called after this function returns.
StartupStatus run_app_win32(StartupTimeline timeline) {
  // passwords.dat is sealed for this Windows account; before any archive opens.
  install_dpapi_password_sealer();
  Win32Startup win;
  HWND created = nullptr;
  RunAppSeams seams;
  seams.make_path = launch_path;
  seams.register_files = run_register_files;
  seams.unregister_files = run_unregister_files;
  seams.com_activation = [] { return run_com_activation(launch_path); };
  seams.config_dir = [] { return find_config_dir(); };
  seams.start_log = [](const std::string& dir) { start_program_log(dir); };
  seams.push_toolkit_switches = [&win](const SettingsRecord& record) {
    kit::TitleBarSwitches& s = kit::title_bar_switches();
    win.hover = record.title_bar == 1;
    win.background = record.background;
    win.ui_scale = record.ui_scale;
    s.hover_mode = win.hover;
    s.show_icon = record.title_bar_icon != 0;
    s.software_rendering = record.render == 1;
  };
  seams.start_device_maker = [](const SettingsRecord& record, uint64_t origin) {
    render::start_startup_device_maker(origin, record.render == 1);
  };
  seams.system_light_theme = apps_use_light_theme;
  seams.set_light_theme = [](bool light) {
    kit::set_theme_flag(light ? 1 : 0);
    kit::title_bar_switches().light_theme = light;
  };
  seams.work_area = primary_work_area;
  seams.system_dpi = [] { return uint32_t(GetDpiForSystem()); };
  seams.saved_client_size = [&win](const WindowPlacement& saved) -> std::optional<ClientSize> {
    // Uses the same metrics and fitting as create_window, so the size reported here agrees with
    // the window made later. No value means that the saved place can't be used.
    const ViewerPlacement placement = fit_rect_to_monitor(system_frame_metrics(win.hover), saved);
    if (placement.kind != PlacementKind::UseRect) return std::nullopt;
    return ClientSize{placement.client_width, placement.client_height};
  };
  seams.create_window = [&](const StartupWindowRequest& request) -> Result<uintptr_t, std::string> {
    const FrameMetrics metrics = system_frame_metrics(win.hover);
    // A missing saved place gives an empty placement. If that or the fitted one isn't UseRect, the
    // default placement for the requested client size is used.
    ViewerPlacement placement = request.saved ? fit_rect_to_monitor(metrics, *request.saved) : ViewerPlacement{};
    if (placement.kind != PlacementKind::UseRect)
      placement = default_placement(request.client.width, request.client.height);
    const ScreenRect rect = viewer_window_rect(metrics, placement);
    kit::set_startup_window_rect(RECT{rect.left, rect.top, rect.right, rect.bottom});
    const bool light = kit::light_theme();
    const CreatedViewer window = create_viewer_window(request.title, placement, metrics, win.background, light);
    // A window can be missing while the error code still says success; E_FAIL then stands in, so
    // the text never reports a success.
    if (!window.window) return Err(image::windows_error_text(FAILED(window.error) ? window.error : E_FAIL));
    created = window.window;
    return reinterpret_cast<uintptr_t>(window.window);
  };
  seams.create_viewer = [](StartupViewer v) {
    // The prompt's hooks go in before the viewer is made, since the viewer receives its book in
    // the same step and may need a password for it.
    install_viewer_password_prompt();
    StartupConfig config{std::move(v.settings.document), std::move(v.state), v.settings.record, v.config_dir};
    create_viewer(reinterpret_cast<HWND>(v.window), std::move(v.book), std::move(config), std::move(v.records.history),
                  std::move(v.records.books), std::move(v.bench));
  };
  seams.publish_delegate_window = [](uintptr_t window) { publish_delegate_window(reinterpret_cast<HWND>(window)); };
  seams.wait_delegate_handoff = wait_delegate_handoff;
  seams.run_message_loop = [] {
    kit::run_message_loop();
    // The claim is held for as long as the message loop runs and given up once it ends.
    release_single_instance();
  };
  seams.thread_start_error = last_error_text;
  // Copied now because `timeline` is moved into run_app below, and the lambda would otherwise need
  // it afterwards.
  const uint64_t start_stamp = timeline.origin;
  seams.single_instance = [start_stamp](const LaunchRequest& request) {
    return claim_single_instance(request, start_stamp);
  };
  seams.password_prompt = [&win](const PromptShow& show) {
    return run_startup_password_prompt(show, win.ui_scale);
  };
  seams.take_handoff_path = []() -> std::optional<std::string> {
    std::optional<HandoffRequest>& slot = pending_handoff_slot();
    if (!slot) return std::nullopt;
    // The request is moved out and the slot emptied, so one hand-off is taken only once. When it
    // holds several paths, only the first is returned.
    HandoffRequest request = std::move(*slot);
    slot.reset();
    // A hand-off without a path only brings a window forward: none here.
    if (request.paths.empty()) return std::nullopt;
    return std::move(request.paths.front());
  };
  // The process then ends as after any run without a viewer: code 0, the
  // rest of the teardown finding nothing to do.
  seams.end_cancelled = [] {
    (void)join_start_log_thread();
    // The thread that starts the log was joined just above, so it is no longer running when the
    // marker goes and the writer stops.
    remove_run_marker();
    stop_log_writer();
  };

  const std::vector<std::string> args = process_arguments();
  StartupStatus status = run_app(args, std::move(timeline), seams);
  // Does nothing when the viewer took the maker. Otherwise, as when start-up failed or was
  // cancelled, it waits for that thread to end.
  render::end_startup_device_maker();
  // A window the start-up made but no viewer took; the viewer's own goes
  // with the teardown.
  if (created && IsWindow(created) && !kit::is_host_window(created)) DestroyWindow(created);
  return status;
}

}  // namespace velk::app
