// The Windows side of the folder watch: a change notification on the folder
// (names, sizes, last writes; no subtree) waited on by a CreateThread thread
// that posts one message 400 ms after the last change of a burst.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/core/loading/folder_watch.h"

namespace velk::app {

inline constexpr DWORD kFolderQuietMs = 400;

// What the quiet wait asks of the system: a wait on the stop event and the
// notification (WAIT_OBJECT_0 is the stop, +1 a change, or WAIT_TIMEOUT)
// and re-arming the notification after a change.
struct ChangeWaits {
  std::function<DWORD(DWORD timeout_ms)> wait;
  std::function<bool()> rearm;
};
// Waits for a first change, then for kFolderQuietMs without another; false
// when the loop must end (stopped, a failed wait or re-arm).
bool wait_for_quiet_change(const ChangeWaits& waits);

// The watcher thread's loop; returns when the stop event is signalled, a
// wait fails or re-arming fails, and closes the notification handle.
void watch_directory(HANDLE stop_event, HANDLE notification, HWND window, UINT message);

class Win32FolderWatcher : public FolderWatcher {
 public:
  explicit Win32FolderWatcher(HWND window, UINT message = kMsgFolderChanged) : window_(window), message_(message) {}
  std::unique_ptr<FolderWatch> start(std::string_view folder) override;

 private:
  HWND window_;
  UINT message_;
};

}  // namespace velk::app
