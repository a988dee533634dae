// The program's main function around the start-up: the wait for the
// instance that restarted this one, the timeline's origin, run_app, the
// teardown, the restart and the exit code. Also the fatal-error dialog the
// viewer queues when it cannot go on.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/core/startup_timeline.h"

namespace velk::app {

// The start-up and the message loop (main.cpp): 0 when the run succeeded.
int run_app(StartupTimeline timeline);

// WinMain's body: the exit code.
int app_main();

// The message box (unless VELKVIEW_NO_DIALOG is set), then WM_CLOSE to the
// window so that the program closes through its normal path.
void show_fatal_error(std::string text, HWND window);

// EnumThreadWindows callback, `lparam` an OwnedWindows: appends each
// visible window whose owner is `owner`; always goes on.
struct OwnedWindows {
  HWND owner = nullptr;
  std::vector<HWND> windows;
};
BOOL CALLBACK collect_owned_windows(HWND window, LPARAM lparam);

}  // namespace velk::app
