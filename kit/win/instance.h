// The single-instance hand-off window: a message-only window that takes a
// second start's WM_COPYDATA (tag 0x564B0001) and gives the bytes, unparsed,
// to the thread's hand-off handler. The bytes come from any process on the
// desktop: the handler's parser must treat them as untrusted. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>

namespace velk::kit {

inline constexpr ULONG_PTR kHandoffTag = 0x564B0001;

// Called synchronously while the sender waits; the bytes live only during
// the call, so the handler copies what it keeps.
using HandoffHandler = std::function<void(std::span<const uint8_t>)>;

// Replaces (and destroys) the thread's previous handler; null clears it.
void install_handoff_handler(HandoffHandler handler);

// WM_COPYDATA with the tag: TRUE when a handler took the bytes, FALSE when
// none is installed, so the sender opens the files itself. Anything else
// goes to the default procedure.
LRESULT CALLBACK instance_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Registers `class_name` with `instance_wnd_proc` and creates the
// message-only window; null when either fails.
HWND create_instance_window(const WCHAR* class_name);

}  // namespace velk::kit
