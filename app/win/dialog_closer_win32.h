// The Windows dialog closers: a modal dialog's owner gets its input and
// colours back, then the dialog window is destroyed. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "app/ui/dialog_closer.h"
#include "app/ui/window_builders.h"
#include "kit/win/dialog_window.h"
#include "kit/win/modal.h"

namespace velk::app {

// Closes a window that is not a toolkit dialog.
class Win32DialogCloser final : public DialogCloser {
 public:
  // `owner` set: the dialog was opened modal over it (disabled and dimmed).
  Win32DialogCloser(HWND dialog, std::optional<HWND> owner);

  void close() override;

 private:
  HWND dialog_;
  kit::DialogOwner owner_;
};

// Closes a toolkit dialog window through its own owner state, so the owner
// comes back once whichever route ends the dialog (an answer, Esc, the close
// command). Does nothing once the window is gone.
class DialogWindowCloser final : public DialogCloser {
 public:
  explicit DialogWindowCloser(kit::DialogWindow& dialog) : dialog_(dialog), window_(dialog.self) {}

  void close() override;

 private:
  kit::DialogWindow& dialog_;
  HWND window_;
};

// What the dialog's answer buttons touch: the window's own answer byte,
// which the opener reads after the window has closed, and its closer. The
// window must have its handle (`self`) already.
std::shared_ptr<DialogAnswerState> dialog_answer_state(kit::DialogWindow& dialog);

}  // namespace velk::app
