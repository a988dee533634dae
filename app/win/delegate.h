// The Explorer "open" verb's DelegateExecute server: the class object, the
// command object Explorer hands the selection to, and the start-up run that
// waits for its request.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <optional>

#include "app/core/process/delegate_state.h"
#include "app/core/process/launch.h"

// The two shell interfaces of the verb; Wine's headers do not declare them.
#ifndef __IExecuteCommand_INTERFACE_DEFINED__
#define __IExecuteCommand_INTERFACE_DEFINED__
struct IExecuteCommand : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetKeyState(DWORD key_state) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParameters(LPCWSTR parameters) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(POINT point) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetShowWindow(int show) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNoShowUI(BOOL no_show_ui) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDirectory(LPCWSTR directory) = 0;
  virtual HRESULT STDMETHODCALLTYPE Execute() = 0;
};
#endif
#ifndef __IObjectWithSelection_INTERFACE_DEFINED__
#define __IObjectWithSelection_INTERFACE_DEFINED__
struct IObjectWithSelection : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetSelection(IShellItemArray* items) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelection(REFIID iid, void** out) = 0;
};
#endif

namespace velk::app {

inline constexpr IID kIidExecuteCommand = {
    0x7f9185b0, 0xcb92, 0x43c5, {0x80, 0xa9, 0x92, 0x27, 0x7a, 0x4f, 0x7b, 0x54}};
inline constexpr IID kIidObjectWithSelection = {
    0x1c9cd5bb, 0x98e9, 0x4491, {0xa6, 0x0f, 0x31, 0xaa, 0xcc, 0x72, 0xb8, 0x3c}};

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
