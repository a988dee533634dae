/*
 * Lets one process per session own the viewer and passes later starts on to it. The named mutex
 * decides who is first; the message-only window is where the others send their paths as
 * WM_COPYDATA. claim_single_instance either takes both or encodes the request and lets
 * send_handoff drive the search, the sending and the retries through the seams.
 * release_single_instance undoes the claim, and a waiting sender can then become the first itself.
 */
#include "app/win/handoff_win.h"

#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/win/system_paths_win32.h"
#include "app/win/password_prompt_win.h"
#include "app/win/viewer_window.h"
#include "image/win/com_thread.h"
#include "kit/core/utf.h"
#include "kit/win/instance.h"

namespace velk::app {
namespace {

// Resolves a relative name against this process's current folder, since the receiving process may
// have another. The first call returns the size with the terminator, the second the length without
// it; on failure the argument is used as it came.
std::u16string full_windows_path(const std::string& argument) {
  const std::u16string wide = utf8_to_utf16(argument);
  const auto* in = reinterpret_cast<const WCHAR*>(wide.c_str());
  const DWORD need = GetFullPathNameW(in, 0, nullptr, nullptr);
  if (need == 0) return wide;
  std::u16string out(need, u'\0');
  const DWORD got = GetFullPathNameW(in, need, reinterpret_cast<WCHAR*>(out.data()), nullptr);
  if (got == 0 || got >= need) return wide;
  out.resize(got);
  return out;
}

std::string portable_of(const std::u16string& units) {
  const std::string utf8 = utf16_to_utf8(units);
  return portable_path_of(utf8).value_or(utf8);
}

const WCHAR* instance_class() { return L"VelkView.Instance"; }

// The first instance's mutex and window, let go when its viewer has ended.
HANDLE g_instance_mutex = nullptr;
HWND g_instance_window = nullptr;

// The handler is installed before the window exists, so a sender that finds the window also finds
// someone to take its bytes.
void become_first_instance(HANDLE mutex) {
  g_instance_mutex = mutex;
  kit::install_handoff_handler([](std::span<const uint8_t> bytes) {
    forward_handoff(
        [](HandoffRecord record) {
          close_startup_password_prompt();
          handoff_to_viewer(handoff_request_of(record));
        },
        bytes);
  });
  g_instance_window = kit::create_instance_window(instance_class());
}

// The mutex when no other process holds it, else none (and the system's
// text when it could not be asked at all).
std::optional<HANDLE> take_instance_mutex(std::optional<std::string>& failure) {
  // Clears an older error code, so that the ERROR_ALREADY_EXISTS test below sees only what
  // CreateMutexW reported.
  SetLastError(0);
  // Nobody waits on or owns the mutex; its existence is the claim. The Local prefix limits it to
  // the logon session.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\VelkView.Instance");
  if (!mutex) {
    failure = image::windows_error_text(HRESULT_FROM_WIN32(GetLastError()));
    return std::nullopt;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) return mutex;
  // A later start must not keep its handle: the open handle would keep the mutex alive after the
  // first instance ended, and nobody could become first.
  CloseHandle(mutex);
  return std::nullopt;
}

}  // namespace

void release_single_instance() {
  // Hand-offs from here on are refused, so that their senders start anew.
  kit::install_handoff_handler({});
  // The window goes before the mutex, so a start that gets the mutex does not meet the old window.
  // The exchanges leave null behind, which makes a second call harmless.
  if (g_instance_window) DestroyWindow(std::exchange(g_instance_window, nullptr));
  if (g_instance_mutex) CloseHandle(std::exchange(g_instance_mutex, nullptr));
}

HandoffRequest handoff_request_of(const HandoffRecord& record) {
  HandoffRequest request;
  request.sender_start = record.start_stamp;
  if (!record.path.empty()) request.paths.push_back(portable_of(record.path));
  if (record.second) request.bench_out = portable_of(*record.second);
  return request;
}

// No value means this process is the first and goes on starting; a status means it is done, with
// success or an error to show.
std::optional<StartupStatus> claim_single_instance(const LaunchRequest& request, uint64_t start_stamp) {
  std::optional<std::string> failure;
  if (const std::optional<HANDLE> mutex = take_instance_mutex(failure)) {
    // The handle stays open until the viewer has ended.
    become_first_instance(*mutex);
    return std::nullopt;
  }
  if (failure) return StartupStatus(Err(std::move(*failure)));

  const std::u16string path = request.path ? windows_path_of(*request.path) : std::u16string();
  std::optional<std::u16string> bench;
  if (request.bench_out) bench = full_windows_path(*request.bench_out);
  const std::vector<uint8_t> payload =
      encode_handoff_payload(start_stamp, path, bench ? std::optional<std::u16string_view>(*bench) : std::nullopt);

  HandoffSenderSeams seams;
  seams.find_window = []() -> std::optional<uintptr_t> {
    // Message-only windows are found only when HWND_MESSAGE is named as the parent.
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, instance_class(), nullptr);
    if (!window) return std::nullopt;
    return reinterpret_cast<uintptr_t>(window);
  };
  seams.allow_foreground = [](uintptr_t window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &pid);
    // Windows lets a background process come to the front only with leave from one that may do so
    // itself; the fresh start passes that on.
    if (pid) (void)AllowSetForegroundWindow(pid);
  };
  seams.send = [](uintptr_t window, std::span<const uint8_t> bytes) {
    // SendMessageW returns after the receiver has handled the message, so the bytes need to live
    // only for this call.
    COPYDATASTRUCT data{};
    data.dwData = kit::kHandoffTag;
    data.cbData = DWORD(bytes.size());
    data.lpData = const_cast<uint8_t*>(bytes.data());
    // TRUE only when the first instance's handler took the bytes.
    return SendMessageW(reinterpret_cast<HWND>(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) != FALSE;
  };
  seams.now_ns = [] {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the rest are converted apart: 25,000,000 counts at 10 MHz give
    // 2,000,000,000 + 500,000,000 ns. Multiplying the full count first would overflow 64 bits
    // after about 15 minutes at that rate.
    return uint64_t(count.QuadPart / frequency.QuadPart * 1'000'000'000 +
                    count.QuadPart % frequency.QuadPart * 1'000'000'000 / frequency.QuadPart);
  };
  seams.sleep_ms = [](uint32_t ms) { Sleep(ms); };
  std::optional<HANDLE> claimed;
  seams.became_first = [&claimed] {
    std::optional<std::string> ignored;
    claimed = take_instance_mutex(ignored);
    return claimed.has_value();
  };
  switch (send_handoff(seams, payload)) {
    case HandoffSent::Delivered: return StartupStatus{};
    // Relies on became_first having returned true, which is what fills claimed.
    case HandoffSent::BecameFirst: become_first_instance(*claimed); return std::nullopt;
    case HandoffSent::GaveUp: break;
  }
  return StartupStatus(Err(std::string(app_msg_text(AppMsg::AppVelkviewAlreadyRunningNot))));
}

}  // namespace velk::app
