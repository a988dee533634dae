#include "app/win/app_main.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "app/core/log_file.h"
#include "app/core/panic_log.h"
#include "app/core/run_markers.h"
#include "app/core/stored_files.h"
#include "app/core/win/system_paths_win32.h"
#include "app/win/viewer_window.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"
#include "kit/core/os_log.h"
#include "kit/core/utf.h"
#include "kit/win/d2d_painter.h"
#include "kit/win/thread_exit.h"
#include "kit/win/window_host.h"

namespace velk::app {
namespace {

constexpr DWORD kRestartWaitMs = 10000;
constexpr DWORD kRestartPollMs = 20;
constexpr const WCHAR* kRestartVariable = L"VELKVIEW_RESTART_AFTER";

const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

std::optional<std::u16string> environment_wide(const WCHAR* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::u16string value(n, u'\0');
  const DWORD got = GetEnvironmentVariableW(name, reinterpret_cast<WCHAR*>(value.data()), n);
  if (got >= n) return std::nullopt;
  value.resize(got);
  return value;
}

bool valid_utf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// The instance that restarted this one ends first (at most 10 s).
void wait_for_restarted_instance() {
  const std::optional<std::u16string> value = environment_wide(kRestartVariable);
  if (!value || !valid_utf16(*value)) return;
  if (!SetEnvironmentVariableW(kRestartVariable, nullptr)) velk::fatal("SetEnvironmentVariableW");
  const std::optional<uint32_t> pid = parse_decimal_u32(utf16_to_utf8(*value));
  if (!pid) return;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, *pid);
  if (!process) return;
  const ULONGLONG start = GetTickCount64();
  while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    if (GetTickCount64() - start >= kRestartWaitMs) break;
    WaitForSingleObject(process, kRestartPollMs);
  }
  CloseHandle(process);
}

uint64_t creation_time() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) velk::fatal("GetProcessTimes");
  return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// This process's environment block with the restart variable set to `pid`.
std::u16string restart_environment(uint32_t pid) {
  std::u16string block;
  if (LPWCH env = GetEnvironmentStringsW()) {
    const char16_t* p = reinterpret_cast<const char16_t*>(env);
    while (*p) {
      const std::u16string_view entry(p);
      if (!entry.starts_with(u"VELKVIEW_RESTART_AFTER=")) {
        block += entry;
        block += u'\0';
      }
      p += entry.size() + 1;
    }
    FreeEnvironmentStringsW(env);
  }
  block += u"VELKVIEW_RESTART_AFTER=" + utf8_to_utf16(std::to_string(pid));
  block += u'\0';
  block += u'\0';
  return block;
}

void start_again(const RestartRequest& request) {
  const std::optional<std::string> program = os::startable_program_path();
  if (!program) return;
  const std::u16string exe = utf8_to_utf16(*program);
  std::u16string line = u"\"" + exe + u"\"";
  // The page as a Windows path: under Wine the portable one is a Unix path.
  if (request.page) line += u" \"" + windows_path_of(*request.page) + u"\"";
  std::u16string env = restart_environment(GetCurrentProcessId());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(w(exe), reinterpret_cast<WCHAR*>(line.data()), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &si, &pi)) {
    std::fprintf(stderr, "VelkView couldn't start again: error %lu\n", static_cast<unsigned long>(GetLastError()));
    return;
  }
  AllowSetForegroundWindow(pi.dwProcessId);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

void message_box(const std::string& text) {
  if (os::environment_variable("VELKVIEW_NO_DIALOG")) return;
  const std::u16string wide = is_valid_utf8(text) ? utf8_to_utf16(text) : std::u16string();
  MessageBoxW(nullptr, w(wide), L"VelkView", MB_ICONERROR | MB_OK);
}

}  // namespace

int app_main() {
  mark_main_thread();
  wait_for_restarted_instance();
  StartupTimeline timeline;
  timeline.origin = creation_time();
  const int code = run_app(std::move(timeline));

  // Teardown, whatever the run gave: the viewer's last saves are written
  // (destroying it closes its save channel and joins the save thread), then
  // the marker goes and the log writer stops, so that a failed last save
  // still reaches the log file.
  teardown_viewer();
  kit::release_thread_ui();
  kit::release_shared_device();
  // A scan the viewer never took (the start-up ended first) writes its
  // marker before the marker goes.
  join_start_log_thread();
  remove_run_marker();
  stop_log_writer();
  if (const std::optional<RestartRequest> restart = take_restart_request()) start_again(*restart);
  return code;
}

void show_fatal_error(std::string text, HWND window) {
  message_box(text);
  PostMessageW(window, WM_CLOSE, 0, 0);
}

BOOL CALLBACK collect_owned_windows(HWND window, LPARAM lparam) {
  auto* owned = reinterpret_cast<OwnedWindows*>(lparam);
  if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == owned->owner && owned->owner)
    owned->windows.push_back(window);
  return TRUE;
}

}  // namespace velk::app
