/*
 * Runs a std::function on a CreateThread thread by passing it as a heap pointer that the new
 * thread takes over and deletes. Installing registers the starter and the priority lowering for
 * the shared code to call.
 */
#include "app/core/win/worker_thread_win32.h"

#include <windows.h>

#include <functional>
#include <memory>

#include "app/core/base/ui_notifier.h"
#include "app/core/loading/page_size_probe.h"

namespace velk::app {
namespace {

constexpr SIZE_T kStackBytes = SIZE_T(1) << 20;

DWORD WINAPI worker_thread_proc(LPVOID parameter) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
  (*body)();
  return 0;
}

std::optional<WorkerThread> start_win32_thread(std::string_view, std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  HANDLE thread = CreateThread(nullptr, kStackBytes, worker_thread_proc, owned.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // On failure `owned` still holds the body and frees it. On success the thread may already have
  // run and deleted it, so from here the pointer may only be given up, not used.
  if (!thread) return std::nullopt;
  owned.release();  // the thread owns its body now
  return WorkerThread([thread] {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  });
}

void lower_thread_priority_win32() { (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace

void install_win32_worker_threads() {
  set_worker_thread_starter(start_win32_thread);
  set_thread_priority_lowering(lower_thread_priority_win32);
}

bool post_message_win32(uintptr_t window, uint32_t message) {
  return PostMessageW(reinterpret_cast<HWND>(window), message, 0, 0) != FALSE;
}

}  // namespace velk::app
