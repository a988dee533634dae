// The Explorer "open" verb's DelegateExecute server: the class object, the
// command object Explorer hands the selection to, and the start-up run that
// waits for its request.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <optional>

#include "app/core/delegate_state.h"
#include "app/core/launch.h"

namespace velk::app {

// Where a request goes: the start-up thread (no window), or a window with
// the message that carries it.
struct DelegateTarget {
  HWND window = nullptr;
  UINT message = 0;
  DWORD startup_thread = 0;
};

struct ComServerRegistration {
  bool registered = false;
  DWORD cookie = 0;
};

inline constexpr CLSID kDelegateClassId = {
    0x4a143225, 0xc143, 0x4fda, {0x83, 0x6f, 0xea, 0x55, 0x21, 0xca, 0xb3, 0x50}};

// A new class object for the target (one reference, the caller's).
IClassFactory* make_delegate_factory(const DelegateTarget& target);

// COM on this thread as a single-threaded apartment, then the class object
// registered as the local server with these flags (REGCLS_SINGLEUSE,
// REGCLS_MULTIPLEUSE). The caller revokes the cookie.
ComServerRegistration register_com_server(const DelegateTarget& target, DWORD flags);

// Started by COM: registers for one use, pumps until a request arrives or
// 10 s pass, revokes, and gives the launch the request makes.
std::optional<LaunchRequest> run_com_activation(const LaunchPathMaker& make_path);

// The start-up's first window exists: recorded once and brought forward.
void publish_delegate_window(HWND window);

// Waits (at most 10 s) for a start-up object to be released.
void wait_delegate_handoff();

}  // namespace velk::app
