/*
 * Turns a shell selection delivered over COM into a request to open paths. The class factory makes
 * command objects; a caller sets parameters and a selection on one, then Execute reads both, so
 * they must be set before it. With a target window the request goes into the hand-off slot and a
 * message is posted; without one it goes into the start-up slot, and WM_QUIT ends the message loop
 * that run_com_activation pumps on the start-up thread. In that second case the process's COM
 * server count is raised for each command and lowered when the command dies.
 */
#include "app/win/delegate.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "app/core/win/system_paths_win32.h"
#include "app/ui/viewer/core/core.h"
#include "kit/core/utf.h"
#include "kit/win/agile_object.h"
#include "kit/win/frame.h"

namespace velk::app {
namespace {

using kit::win::AgileObject;


// The text of valid UTF-16; empty for an unpaired surrogate.
std::string valid_utf16_text(const char16_t* text) {
  // The text must be non-null and null-terminated, since the view finds its length by scanning.
  // The units D83D DE00 pass as one pair, while D83D at the end or DE00 by itself makes the whole
  // result empty, not just that character.
  std::u16string_view view(text);
  for (size_t i = 0; i < view.size(); ++i) {
    const char16_t c = view[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= view.size() || view[i + 1] < 0xDC00 || view[i + 1] > 0xDFFF) return {};
      // Steps over the low half just checked; otherwise the next round would take it for an
      // unpaired one and reject valid text.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return {};
    }
  }
  return utf16_to_utf8(view);
}

// Collects what the shell sets, then acts once in Execute. It owns one reference on the selection
// and, when the target has no window, one count on the server process; the destructor gives back
// both.
class DelegateCommand final : public AgileObject, public IExecuteCommand, public IObjectWithSelection {
 public:
  explicit DelegateCommand(const DelegateTarget& target) : target_(target) {}

  VELK_COM_FORWARD_IUNKNOWN

  HRESULT STDMETHODCALLTYPE SetKeyState(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetParameters(LPCWSTR parameters) override {
    // The string is copied because it is needed later, in Execute. Null and malformed text both
    // become empty parameters, and the call still succeeds.
    parameters_ = parameters ? valid_utf16_text(reinterpret_cast<const char16_t*>(parameters)) : std::string();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(POINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetShowWindow(int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetNoShowUI(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetDirectory(LPCWSTR) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE Execute() override {
    // Without a selection nothing is delivered, so a start-up thread that is waiting keeps pumping
    // until its timer fires.
    if (!selection_) return S_OK;
    DelegateRequest request;
    DWORD count = 0;
    // A failed count is treated as zero, which leads to the empty-paths return below.
    if (FAILED(selection_->GetCount(&count))) count = 0;
    for (DWORD i = 0; i < count; ++i) {
      IShellItem* item = nullptr;
      if (FAILED(selection_->GetItemAt(i, &item)) || !item) continue;
      LPWSTR name = nullptr;
      // Items with no file system path, such as purely virtual folders, fail here and are left
      // out; the remaining items still go through.
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
        request.paths.push_back(utf16_to_utf8(reinterpret_cast<const char16_t*>(name)));
        // The shell allocates the name with the COM task allocator and leaves freeing it to the
        // caller, so the path is copied out first.
        CoTaskMemFree(name);
      }
      item->Release();
    }
    if (request.paths.empty()) return S_OK;
    DelegateParameters parameters = parse_delegate_parameters(parameters_);
    request.bench_start = parameters.bench_start;
    request.bench_out = std::move(parameters.bench_out);
    if (target_.window) {
      deliver_to_window(std::move(request));
    } else {
      // Start-up makes its window on this very thread: store, end its loop
      // and return; the window comes forward when start-up publishes it.
      put_startup_delegate_request(std::move(request));
      PostThreadMessageW(target_.startup_thread, WM_QUIT, 0, 0);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSelection(IShellItemArray* items) override {
    // The new array gains its reference before the old one loses its own. When both are the same
    // array, the reverse order could destroy it in between. Null clears the selection.
    if (items) items->AddRef();
    if (selection_) selection_->Release();
    selection_ = items;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSelection(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!selection_) return E_NOINTERFACE;
    // QueryInterface adds the reference that the caller receives; the command keeps its own.
    return selection_->QueryInterface(iid, out);
  }

 protected:
  ~DelegateCommand() override {
    if (selection_) selection_->Release();
    // Pairs with the CoAddRefServerProcess in CreateInstance and must test the same condition, or
    // the process count drifts. Only the release that reaches zero is noted.
    if (!target_.window && CoReleaseServerProcess() == 0) note_delegate_server_released();
  }

  void* own_interface(REFIID iid) override {
    if (IsEqualIID(iid, kIidExecuteCommand)) return static_cast<IExecuteCommand*>(this);
    if (IsEqualIID(iid, kIidObjectWithSelection)) return static_cast<IObjectWithSelection*>(this);
    return nullptr;
  }

 private:
  // The viewer takes the request from its hand-off slot when the message
  // arrives (every call comes on its thread); the message carries nothing.
  void deliver_to_window(DelegateRequest request) {
    HWND window = target_.window;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    if (GetForegroundWindow() != window) SetForegroundWindow(window);
    HandoffRequest handoff;
    handoff.sender_start = request.bench_start;
    handoff.bench_out = std::move(request.bench_out);
    // A path with no portable form is passed on as it was, not dropped.
    for (const std::string& path : request.paths) handoff.paths.push_back(portable_path_of(path).value_or(path));
    pending_handoff_slot() = std::move(handoff);
    // The slot is filled before the post so that the message finds its request. If the post fails,
    // the slot is emptied again, as no message will come to collect it.
    if (!PostMessageW(window, target_.message, 0, 0)) pending_handoff_slot().reset();
  }

  DelegateTarget target_;
  IShellItemArray* selection_ = nullptr;
  std::string parameters_;
};

class DelegateFactory final : public AgileObject, public IClassFactory {
 public:
  explicit DelegateFactory(const DelegateTarget& target) : target_(target) {}

  VELK_COM_FORWARD_IUNKNOWN

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The count is taken before the command exists because the command's destructor gives it back,
    // even when the QueryInterface below fails.
    if (!target_.window) {
      note_delegate_server_counted();
      CoAddRefServerProcess();
    }
    auto* command = new DelegateCommand(target_);
    const HRESULT hr = command->QueryInterface(iid, out);
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // command alive; after a failed one this destroys it.
    command->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 protected:
  void* own_interface(REFIID iid) override {
    if (IsEqualIID(iid, IID_IClassFactory)) return static_cast<IClassFactory*>(this);
    return nullptr;
  }

 private:
  DelegateTarget target_;
};

}  // namespace

IClassFactory* make_delegate_factory(const DelegateTarget& target) {
  auto* factory = new DelegateFactory(target);
  IClassFactory* out = nullptr;
  (void)factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&out));
  // The interface pointer from the query holds its own reference, so the creation reference goes
  // and the caller is left with exactly one.
  factory->Release();
  return out;
}

ComServerRegistration register_com_server(const DelegateTarget& target, DWORD flags) {
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IClassFactory* factory = make_delegate_factory(target);
  ComServerRegistration out;
  DWORD cookie = 0;
  if (SUCCEEDED(CoRegisterClassObject(kDelegateClassId, factory, CLSCTX_LOCAL_SERVER, flags, &cookie))) {
    out.registered = true;
    out.cookie = cookie;
  }
  // COM holds its own reference to a registered class object, so the local one can go whether or
  // not registration succeeded.
  factory->Release();
  return out;
}

std::optional<LaunchRequest> run_com_activation(const LaunchPathMaker& make_path) {
  // A null window selects the start-up route in Execute, which posts WM_QUIT to this thread's id.
  const DelegateTarget target{nullptr, 0, GetCurrentThreadId()};
  const ComServerRegistration registration = register_com_server(target, REGCLS_SINGLEUSE);
  if (!registration.registered) return std::nullopt;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10000, nullptr);
  MSG msg;
  // Zero means WM_QUIT, which Execute posts after storing its request, and -1 means an error; both
  // end the loop. COM delivers calls to this apartment through window messages, so without pumping
  // no command would ever run.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // A timer made without a window posts WM_TIMER with a null window handle. Timers that belong
    // to windows carry a handle and are dispatched as usual.
    if (msg.message == WM_TIMER && !msg.hwnd) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (timer) KillTimer(nullptr, timer);
  (void)CoRevokeClassObject(registration.cookie);
  // The slot, not the way the loop ended, decides the outcome: a request stored by now is used
  // even after a timeout, and an empty slot gives no launch.
  std::optional<DelegateRequest> request = take_startup_delegate_request();
  if (!request) return std::nullopt;
  return launch_from_delegate(std::move(*request), make_path);
}

void publish_delegate_window(HWND window) {
  if (!publish_delegate_window_state(reinterpret_cast<uintptr_t>(window))) return;
  // Windows may refuse a foreground change, in which case the toolkit's own way of raising the
  // window is tried.
  if (!SetForegroundWindow(window)) kit::bring_window_to_front(window);
}

void wait_delegate_handoff() { (void)wait_delegate_release(); }

}  // namespace velk::app
