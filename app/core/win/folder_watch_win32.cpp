/*
 * Turns bursts of changes in a folder into single window messages. The starter creates a stop
 * event and a change notification and hands both to a new thread, which loops between waiting for
 * a quiet spell and posting the message. The thread closes the notification when its loop ends,
 * while the returned watch object owns the event and the thread handle and ends the thread when
 * destroyed.
 */
#include "app/core/win/folder_watch_win32.h"

#include "app/core/win/system_paths_win32.h"

namespace velk::app {

namespace {

struct WatchThread {
  HANDLE stop_event;
  HANDLE notification;
  HWND window;
  UINT message;
};

// The arguments are copied and freed first, so the heap block is gone before the long wait begins.
DWORD WINAPI watch_thread_main(void* param) {
  const WatchThread args = *static_cast<WatchThread*>(param);
  delete static_cast<WatchThread*>(param);
  watch_directory(args.stop_event, args.notification, args.window, args.message);
  return 0;
}

class Win32FolderWatch : public FolderWatch {
 public:
  Win32FolderWatch(HANDLE stop_event, HANDLE thread) : stop_event_(stop_event), thread_(thread) {}
  ~Win32FolderWatch() override {
    // The thread waits on this event, so the handles may be closed only after it has ended.
    // Destruction therefore blocks until the loop is left.
    SetEvent(stop_event_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(stop_event_);
  }
  Win32FolderWatch(const Win32FolderWatch&) = delete;
  Win32FolderWatch& operator=(const Win32FolderWatch&) = delete;

 private:
  HANDLE stop_event_;
  HANDLE thread_;
};

}  // namespace

bool wait_for_quiet_change(const ChangeWaits& waits) {
  if (waits.wait(INFINITE) != WAIT_OBJECT_0 + 1) return false;
  for (;;) {
    // Re-arming comes before the quiet wait, because a notification that has fired stays signalled
    // and would end that wait at once. With changes at 0, 100 and 300 ms the answer comes at about
    // 700 ms.
    if (!waits.rearm()) return false;
    const DWORD got = waits.wait(kFolderQuietMs);
    if (got == WAIT_TIMEOUT) return true;
    if (got != WAIT_OBJECT_0 + 1) return false;
  }
}

void watch_directory(HANDLE stop_event, HANDLE notification, HWND window, UINT message) {
  // The stop event is first because the wait reports the lowest signalled index, so a stop wins
  // over a change that arrives together with it.
  const HANDLE handles[2] = {stop_event, notification};
  const ChangeWaits waits{
      [&](DWORD timeout) { return WaitForMultipleObjects(2, handles, FALSE, timeout); },
      [&] { return FindNextChangeNotification(notification) != FALSE; }};
  while (wait_for_quiet_change(waits)) PostMessageW(window, message, 0, 0);
  FindCloseChangeNotification(notification);
}

std::unique_ptr<FolderWatch> Win32FolderWatcher::start(std::string_view folder) {
  HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop_event) return nullptr;
  const std::u16string path = windows_path_of(folder);
  HANDLE notification = FindFirstChangeNotificationW(
      reinterpret_cast<const WCHAR*>(path.c_str()), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (notification == INVALID_HANDLE_VALUE) {
    CloseHandle(stop_event);
    return nullptr;
  }
  auto* args = new WatchThread{stop_event, notification, window_, message_};
  HANDLE thread = CreateThread(nullptr, 0, watch_thread_main, args, 0, nullptr);
  if (!thread) {
    // No thread took over the arguments or the notification, so all of them are released here.
    delete args;
    FindCloseChangeNotification(notification);
    CloseHandle(stop_event);
    return nullptr;
  }
  return std::make_unique<Win32FolderWatch>(stop_event, thread);
}

}  // namespace velk::app
