/*
 * Shows an error text in a modal box and, for a fatal error, asks the window to close once the box
 * has been dismissed.
 */
#include "app/core/win/fatal_error_win32.h"

#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {

void show_error_box(const std::string& text) {
  if (os::environment_variable("VELKVIEW_NO_DIALOG")) return;
  // Text that is not valid UTF-8 leaves the box empty.
  const std::u16string wide = is_valid_utf8(text) ? utf8_to_utf16(text) : std::u16string();
  MessageBoxW(nullptr, reinterpret_cast<const WCHAR*>(wide.c_str()), L"VelkView", MB_ICONERROR | MB_OK);
}

void show_fatal_error(const std::string& text, HWND window) {
  show_error_box(text);
  PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace velk::app
