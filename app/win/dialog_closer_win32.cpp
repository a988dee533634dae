#include "app/win/dialog_closer_win32.h"

#include <utility>

#include "kit/win/window_host.h"

namespace velk::app {

void Win32DialogCloser::close() {
  if (const std::optional<HWND> owner = std::exchange(owner_, std::nullopt)) {
    kit::set_window_dimmed(*owner, false);
    EnableWindow(*owner, TRUE);
  }
  // A dialog already gone makes DestroyWindow fail; nothing to do then.
  if (HWND dialog = std::exchange(dialog_, nullptr)) DestroyWindow(dialog);
}

}  // namespace velk::app
