#include "app/win/dialog_closer_win32.h"

#include <utility>

#include "kit/win/window_host.h"

namespace velk::app {

Win32DialogCloser::Win32DialogCloser(HWND dialog, std::optional<HWND> owner) : dialog_(dialog) {
  if (owner) owner_.set(*owner);
}

void Win32DialogCloser::close() {
  kit::release_dialog_owner(owner_);
  // A dialog already gone makes DestroyWindow fail; nothing to do then.
  if (HWND dialog = std::exchange(dialog_, nullptr)) DestroyWindow(dialog);
}

void DialogWindowCloser::close() {
  // The window's cell holds this very handler until the window is destroyed;
  // after that the handler may be gone too, so it is not touched.
  const std::shared_ptr<kit::WindowCell> cell = kit::host_detail::find_cell(window_);
  if (!cell || cell->handler.get() != &dialog_) return;
  dialog_.close();
}

std::shared_ptr<DialogAnswerState> dialog_answer_state(kit::DialogWindow& dialog) {
  return std::make_shared<DialogAnswerState>(
      DialogAnswerState{.answer = dialog.answer, .closer = std::make_shared<DialogWindowCloser>(dialog)});
}

}  // namespace velk::app
