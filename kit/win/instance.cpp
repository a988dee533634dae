/*
 * Hands the bytes of a tagged WM_COPYDATA to a handler held per thread. The window procedure runs
 * on the thread that created the window, so the handler has to be installed on that same thread. A
 * reader count and a writing flag in the shared slot detect a handler being replaced while it
 * runs.
 */
#include "kit/win/instance.h"

#include <memory>

#include "kit/core/fatal.h"

namespace velk::kit {

namespace {

// Nested readers, a detected writer.
struct HandlerSlot {
  // Goes above 1 when a handler pumps messages and another hand-off arrives inside it.
  int readers = 0;
  bool writing = false;
  std::unique_ptr<HandoffHandler> handler;
};

HandlerSlot& slot() {
  static thread_local HandlerSlot s;
  return s;
}

}  // namespace

void install_handoff_handler(HandoffHandler handler) {
  HandlerSlot& s = slot();
  if (s.writing || s.readers > 0) fatal("hand-off handler already borrowed");
  s.writing = true;
  // The old handler is destroyed while `writing` is still set, so a destructor that comes back to
  // this slot meets the check instead of a half-made change.
  std::unique_ptr<HandoffHandler> old = std::move(s.handler);
  if (handler) s.handler = std::make_unique<HandoffHandler>(std::move(handler));
  old.reset();
  s.writing = false;
}

LRESULT CALLBACK instance_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, wparam, lparam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (!data || data->dwData != kHandoffTag) return DefWindowProcW(window, message, wparam, lparam);
  std::span<const uint8_t> bytes;
  // A null pointer gives an empty span, whatever length the sender claims; the handler is still
  // called.
  if (data->lpData) bytes = {static_cast<const uint8_t*>(data->lpData), data->cbData};
  HandlerSlot& s = slot();
  if (s.writing) fatal("hand-off handler already borrowed");
  if (!s.handler) return FALSE;
  ++s.readers;
  (*s.handler)(bytes);
  --s.readers;
  return TRUE;
}

HWND create_instance_window(const WCHAR* class_name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = instance_wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  // A class left from an earlier call is reused, so a further window can be created.
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  HWND window = CreateWindowExW(0, class_name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) (void)GetLastError();
  return window;
}

}  // namespace velk::kit
