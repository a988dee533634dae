// The archive password prompt "VelkView.Password": a toolkit dialog with a
// masked field, modal over its owner when it has one, else topmost with a
// taskbar button. Its answer callback is called once, when the window goes:
// with the submitted password, or with none. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kit/core/secret.h"

namespace velk::app {

struct PasswordWindowRequest {
  std::optional<HWND> owner;
  std::optional<POINT> anchor;  // screen pixels
  uint32_t dpi = 96;            // the effective dpi of its scale
  std::string name;             // shown as it is
  bool wrong = false;           // the last password was refused: the field shakes
  std::function<void(std::optional<Secret>)> answer;
  uint64_t (*clock_ns)() = nullptr;  // the shake's clock; none: the monotonic one
};

// The window, or null when none could be made; the answer is then never called.
HWND open_password_window(PasswordWindowRequest request);
// Closes the open prompt, if any, without a password.
void close_password_window();

}  // namespace velk::app
