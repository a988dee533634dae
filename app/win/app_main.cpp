/*
 * Carries one run of the program from process start to exit code. app_main waits for the instance
 * that launched it, gives the timeline its origin, calls run_app and then hands end_run a set of
 * callbacks for the teardown. A restart travels through the environment: start_again puts this
 * process's id into the child's block, and the child reads and removes it in
 * wait_for_restarted_instance before its own start-up.
 */
#include "app/win/app_main.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "app/core/base/log_file.h"
#include "app/core/process/app_exit.h"
#include "app/core/process/panic_log.h"
#include "app/core/process/run_markers.h"
#include "app/core/store/stored_files.h"
#include "app/core/win/fatal_error_win32.h"
#include "app/core/win/system_paths_win32.h"
#include "app/win/viewer_window.h"
#include "image/win/com_thread.h"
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

// The first call returns the size with the terminator and the second the length without it, so
// "1234" gives n = 5 and got = 4. If the value grew in between, got is the larger size needed and
// the result is nullopt.
std::optional<std::u16string> environment_wide(const WCHAR* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::u16string value(n, u'\0');
  const DWORD got = GetEnvironmentVariableW(name, reinterpret_cast<WCHAR*>(value.data()), n);
  if (got >= n) return std::nullopt;
  value.resize(got);
  return value;
}

// A high surrogate passes only with a low one right after it: D83D DE00 is accepted, either half
// alone is refused. The extra step past the low half keeps it from being judged as a lone one.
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
  // Cleared before the number is parsed, so processes started later do not inherit it even when
  // the number is malformed.
  if (!SetEnvironmentVariableW(kRestartVariable, nullptr)) velk::fatal("SetEnvironmentVariableW");
  const std::optional<uint32_t> pid = parse_decimal_u32(utf16_to_utf8(*value));
  if (!pid) return;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, *pid);
  // A process that has already gone cannot be opened, and then there is nothing to wait for.
  if (!process) return;
  const ULONGLONG start = GetTickCount64();
  // Only WAIT_TIMEOUT keeps the loop going, so a failed wait ends it too. The inner wait sleeps up
  // to 20 ms but wakes as soon as the process ends.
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
      // An inherited entry is dropped, so the child finds just the one appended below.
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
  // The block is a run of NUL-ended strings closed by one more NUL.
  block += u'\0';
  return block;
}

// Without a startable program path nothing is launched and the result is still a success; an error
// carries the text of a failed CreateProcessW.
Result<void, std::string> start_again(const RestartRequest& request) {
  const std::optional<std::string> program = os::startable_program_path();
  if (!program) return {};
  const std::u16string exe = utf8_to_utf16(*program);
  std::u16string line = u"\"" + exe + u"\"";
  // The page as a Windows path: under Wine the portable one is a Unix path.
  if (request.page) line += u" \"" + windows_path_of(*request.page) + u"\"";
  std::u16string env = restart_environment(GetCurrentProcessId());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the mutable buffer. The flag tells it
  // that the environment block is UTF-16.
  if (!CreateProcessW(w(exe), reinterpret_cast<WCHAR*>(line.data()), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &si, &pi))
    return Err(image::windows_error_text(HRESULT_FROM_WIN32(GetLastError())));
  AllowSetForegroundWindow(pi.dwProcessId);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace

int app_main() {
  mark_main_thread();
  wait_for_restarted_instance();
  StartupTimeline timeline;
  // Counting from process creation makes the wait above part of the measured time.
  timeline.origin = creation_time();
  const StartupStatus status = run_app(std::move(timeline));

  ExitSeams seams;
  seams.release_viewer = release_viewer;
  seams.run_queued_tasks = run_viewer_tasks;
  seams.destroy_viewer_window = [] {
    destroy_viewer_window();
    kit::release_thread_ui();
    kit::release_shared_device();
  };
  seams.remove_run_marker = [] {
    // A scan the viewer never took (the start-up ended first) writes its
    // marker before the marker goes.
    (void)join_start_log_thread();
    remove_run_marker();
  };
  seams.stop_log_writer = stop_log_writer;
  seams.take_restart_request = take_restart_request;
  seams.start_again = start_again;
  seams.write_error_line = [](std::string_view line) {
    // The precision bounds the output, as a string_view need not end in NUL.
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
  };
  seams.show_error = show_error_box;
  return end_run(status, seams);
}

}  // namespace velk::app
