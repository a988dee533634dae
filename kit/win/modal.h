// Modal dialogs without a nested loop: opening disables and dims the owner,
// the thread's dialog registry keeps each dialog's owner reference point,
// and every route that ends a dialog gives the owner back. UI thread.
#pragma once

#include <windows.h>

#include <optional>

namespace velk::kit {

// The owner a modal dialog disabled, until it is taken back.
class DialogOwner {
 public:
  void set(HWND owner) { owner_ = owner; }
  std::optional<HWND> take() {
    std::optional<HWND> owner = owner_;
    owner_.reset();
    return owner;
  }
  bool modal() const { return owner_.has_value(); }

 private:
  std::optional<HWND> owner_;
};

// Un-dims, then enables the owner, when there was one; whether there was.
bool release_dialog_owner(DialogOwner& owner);

// The dialog is in the window table already: records the owner, enters the
// dialog in the registry under `owner_point`, disables and dims the owner,
// then shows, raises and focuses the dialog. Failures are ignored.
void open_modal_dialog(HWND dialog, HWND owner, DialogOwner& state, POINT owner_point);
// Shows a dialog that leaves its owner alone.
void show_dialog(HWND dialog);

// The registry: each open dialog's owner reference point (screen pixels).
std::optional<POINT> dialog_owner_point(HWND dialog);
void set_dialog_owner_point(HWND dialog, POINT point);
void remove_dialog(HWND dialog);
// The centre of a window's client area on the screen.
POINT client_centre(HWND window);

}  // namespace velk::kit
