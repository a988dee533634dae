// The program's error box: no owner, the caption "VelkView", the error icon;
// never shown while VELKVIEW_NO_DIALOG is set.
#pragma once

#include <windows.h>

#include <string>

namespace velk::app {

void show_error_box(const std::string& text);

// The fatal-error dialog of a viewer that cannot go on: the box, then
// WM_CLOSE to the window so that the program closes through its normal path.
void show_fatal_error(const std::string& text, HWND window);

}  // namespace velk::app
