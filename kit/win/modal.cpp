/*
 * Opens modal dialogs by disabling and dimming their owner window, and undoes both when the owner
 * is released. A registry for each thread maps a dialog to a point given by its opener, so a point
 * can be read only on the thread that stored it. An entry stays until remove_dialog erases it.
 */
#include "kit/win/modal.h"

#include <unordered_map>

#include "kit/core/fatal.h"
#include "kit/ui/theme.h"
#include "kit/win/frame.h"
#include "kit/win/window_host.h"

namespace velk::kit {

namespace {

struct Registry {
  bool borrowed = false;
  std::unordered_map<HWND, POINT> points;
};

Registry& registry() {
  static thread_local Registry r;
  return r;
}

// Holds the registry for one scope. A second holder on the same thread is fatal, so code holding
// one must not call another function here that borrows.
class Borrowed {
 public:
  Borrowed() : r_(registry()) {
    if (r_.borrowed) fatal("dialog registry already borrowed");
    r_.borrowed = true;
  }
  ~Borrowed() { r_.borrowed = false; }
  std::unordered_map<HWND, POINT>* operator->() { return &r_.points; }

 private:
  Registry& r_;
};

}  // namespace

bool release_dialog_owner(DialogOwner& state) {
  // Taking the owner out makes a repeated release return false and leave the window alone.
  const std::optional<HWND> owner = state.take();
  if (!owner) return false;
  set_window_dimmed_frame(*owner, false, light_theme());
  EnableWindow(*owner, TRUE);
  return true;
}

void show_dialog(HWND dialog) { show_window_painted(dialog, SW_SHOW, true); }

void open_modal_dialog(HWND dialog, HWND owner, DialogOwner& state, POINT owner_point) {
  state.set(owner);
  set_dialog_owner_point(dialog, owner_point);
  EnableWindow(owner, FALSE);
  set_window_dimmed_frame(owner, true, light_theme());
  show_dialog(dialog);
}

std::optional<POINT> dialog_owner_point(HWND dialog) {
  Borrowed r;
  auto it = r->find(dialog);
  if (it == r->end()) return std::nullopt;
  return it->second;
}

void set_dialog_owner_point(HWND dialog, POINT point) {
  Borrowed r;
  (*r.operator->())[dialog] = point;
}

void remove_dialog(HWND dialog) {
  Borrowed r;
  r->erase(dialog);
}

POINT client_centre(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  POINT centre{(rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2};
  ClientToScreen(window, &centre);
  return centre;
}

}  // namespace velk::kit
