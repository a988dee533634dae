#include "app/core/win/recycle_move_win32.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <string_view>

#include "app/core/win/recycle_bin_win32.h"
#include "app/core/win/system_paths_win32.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {

namespace {

constexpr DWORD kRecycleFlags = 0x80454;  // silent, no confirmation, undo, no error UI, recycle
constexpr DWORD kRecycleIfPossible = 0x80;

std::optional<std::u16string> item_path(IShellItem* item) {
  if (!item) return std::nullopt;
  LPWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return std::nullopt;
  std::u16string out(reinterpret_cast<const char16_t*>(name));
  CoTaskMemFree(name);
  return out;
}

// Refuses an item the shell would not recycle and notes what each deleted
// item became in the Recycle Bin.
class RecycleSink final : public IFileOperationProgressSink {
 public:
  bool refused = false;
  std::vector<std::pair<std::u16string, std::u16string>> recycled;  // (was, item)

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFileOperationProgressSink)) {
      *out = static_cast<IFileOperationProgressSink*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the caller's stack

  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
    if (flags & kRecycleIfPossible) return S_OK;
    refused = true;
    return E_ABORT;
  }
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem* item, HRESULT result, IShellItem* created) override {
    if (SUCCEEDED(result))
      if (auto was = item_path(item), now = item_path(created); was && now) recycled.emplace_back(*was, *now);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

 private:
  ULONG refs_ = 1;
};

template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

// The first failing call's HRESULT (0 for a call that gave no object).
std::optional<HRESULT> perform(HWND owner, const std::vector<std::u16string>& paths, RecycleSink& sink) {
  Released<IFileOperation> op;
  HRESULT hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                reinterpret_cast<void**>(&op.p));
  if (FAILED(hr)) return hr;
  if (!op.p) return HRESULT(0);
  if (hr = op.p->SetOperationFlags(kRecycleFlags); FAILED(hr)) return hr;
  if (owner)
    if (hr = op.p->SetOwnerWindow(owner); FAILED(hr)) return hr;
  for (const std::u16string& path : paths) {
    Released<IShellItem> item;
    hr = SHCreateItemFromParsingName(reinterpret_cast<LPCWSTR>(path.c_str()), nullptr, IID_IShellItem,
                                     reinterpret_cast<void**>(&item.p));
    if (FAILED(hr)) return hr;
    if (!item.p) return HRESULT(0);
    if (hr = op.p->DeleteItem(item.p, nullptr); FAILED(hr)) return hr;
  }
  DWORD cookie = 0;
  if (hr = op.p->Advise(&sink, &cookie); FAILED(hr)) return hr;
  hr = op.p->PerformOperations();
  (void)op.p->Unadvise(cookie);
  if (FAILED(hr) && !sink.refused) return hr;
  return std::nullopt;
}

}  // namespace

RecycleOutcome move_to_recycle_bin(uintptr_t owner_window, const std::vector<std::string>& paths) {
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<std::u16string> windows_paths;
  for (const std::string& p : paths) windows_paths.push_back(windows_path_of(p));
  RecycleSink sink;
  const std::optional<HRESULT> failed = perform(reinterpret_cast<HWND>(owner_window), windows_paths, sink);

  RecycleOutcome outcome = RecycleMoved{};
  if (sink.refused) {
    outcome = RecycleRefused{};
  } else if (failed) {
    outcome = RecycleFailed{recycle_failure_text(uint32_t(*failed))};
  } else {
    for (const std::string& p : paths)
      if (os::path_info(p)) {
        outcome = RecycleFailed{recycle_failure_text(0)};
        break;
      }
  }
  const auto item_of = [&](size_t i) -> std::optional<std::string> {
    for (const auto& [was, item] : sink.recycled)
      if (CompareStringOrdinal(reinterpret_cast<LPCWSTR>(was.c_str()), -1,
                               reinterpret_cast<LPCWSTR>(windows_paths[i].c_str()), -1, TRUE) == CSTR_EQUAL)
        return utf16_to_utf8(item);
    return std::nullopt;
  };
  if (auto* moved = std::get_if<RecycleMoved>(&outcome)) {
    for (size_t i = 0; i < paths.size(); ++i) moved->files.push_back({paths[i], item_of(i)});
    return outcome;
  }
  // Nothing of a failed operation stays in the Recycle Bin.
  for (size_t i = 0; i < paths.size(); ++i)
    if (!os::path_info(paths[i])) (void)restore_trashed_win32({paths[i], item_of(i)});
  return outcome;
}

RestoreOutcome restore_trashed_win32(const TrashedFile& file) {
  const TrashedFile windows{utf16_to_utf8(windows_path_of(file.path)), file.recycled};
  return restore_trashed_file(windows, win32_recycle_bin_system());
}

}  // namespace velk::app
