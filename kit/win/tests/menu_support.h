// What the menu, tooltip and popup tests share: an owner window, a recording
// receiver, key presses through the open menu and level geometry.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "kit/win/menu.h"
#include "kit/win/tests/backend_support.h"

namespace velk::kit::test {

struct Recorder {
  std::vector<MenuEvent> events;
  MenuReceiver receiver() {
    return [this](const MenuEvent& e) { events.push_back(e); };
  }
  size_t count(MenuEvent::Kind kind) const {
    size_t n = 0;
    for (const MenuEvent& e : events) n += e.kind == kind;
    return n;
  }
};

// Offers a key message to the open menu, as the message loop does.
bool menu_key(UINT message, WPARAM code);
inline bool press(WPARAM vk) { return menu_key(WM_KEYDOWN, vk); }

// The screen point of a row's middle (DIP x from the level's left).
POINT row_point(const MenuProbe::Level& level, uint32_t dpi, float x, float y);
// A mouse message to a level window at a screen point.
void mouse(HWND level, UINT message, POINT screen);

// With VELK_SCREENSHOT_DIR set, writes that screen rectangle there as a BMP
// for a person to look at.
void save_screenshot(const RECT& area, const char* name);

}  // namespace velk::kit::test
