// The Windows dialog closer: gives a modal dialog's owner its input and
// colours back, then destroys the dialog window. UI thread only.
#pragma once

#include <windows.h>

#include <optional>

#include "app/ui/dialog_closer.h"

namespace velk::app {

class Win32DialogCloser final : public DialogCloser {
 public:
  // `owner` set: the dialog was opened modal over it (disabled and dimmed).
  Win32DialogCloser(HWND dialog, std::optional<HWND> owner) : dialog_(dialog), owner_(owner) {}

  void close() override;

 private:
  HWND dialog_;
  std::optional<HWND> owner_;
};

}  // namespace velk::app
