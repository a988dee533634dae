/*
 * Moves files to the Recycle Bin and brings them back. A move first runs the shell's file
 * operation object with a sink that refuses permanent deletion and records where each file went;
 * if that object is missing, the older shell call takes over. The result is then checked against
 * the disk, and after a refusal or failure the files already gone are put back. A restore first
 * tries the recorded item or the bin's own folders, then searches the shell's Recycle Bin folder
 * and runs the item's menu command.
 */
#include "app/core/win/recycle_move_win32.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <string_view>

#include "app/core/base/paths.h"
#include "app/core/win/recycle_bin_win32.h"
#include "app/core/win/system_paths_win32.h"
#include "app/core/win/system_text_win32.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {

namespace {

constexpr DWORD kRecycleFlags = 0x80454;  // silent, no confirmation, undo, no error UI, recycle
constexpr DWORD kRecycleIfPossible = 0x80;

// None for a missing item or one without a file system path. The name is allocated by the shell
// and must go back through CoTaskMemFree.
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
  // The count never deletes the object, so the sink must be unadvised before its owner's scope
  // ends.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the caller's stack

  // Without this flag the shell would delete the item for good. Aborting stops the operation, and
  // refused lets the caller tell this from a real failure.
  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
    if (flags & kRecycleIfPossible) return S_OK;
    refused = true;
    return E_ABORT;
  }
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem* item, HRESULT result, IShellItem* created) override {
    // A deletion without a resulting item leaves no record, since there is nothing to restore
    // from.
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

// Holds one COM reference taken through an out pointer and releases it on every early return. It
// must not be copied, as both copies would release the same reference.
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
  // Deletions are only queued here. If any path cannot be turned into an item, the function
  // returns before PerformOperations and no file has been touched.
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
  // When the sink refused, the failure is the sink's own abort, so it is not reported as an error;
  // the caller reads sink.refused instead.
  if (FAILED(hr) && !sink.refused) return hr;
  return std::nullopt;
}

// Answers of a shell without the file operation object (or with one that is
// only a stub): the older shell call does the same move.
bool file_operation_missing(HRESULT hr) {
  return hr == E_NOTIMPL || hr == REGDB_E_CLASSNOTREG || hr == E_NOINTERFACE || hr == CLASS_E_CLASSNOTAVAILABLE;
}

// The shell's older file operation: the files still in place go to the
// Recycle Bin; a file it would delete for good is asked about by the shell
// itself (a "no" aborts the whole operation). The shell's error code, none
// on success; `aborted` tells a refusal.
std::optional<uint32_t> perform_shell_delete(HWND owner, const std::vector<std::string>& paths,
                                             const std::vector<std::u16string>& windows_paths, bool& aborted) {
  std::u16string from;  // each path ended by a 0 unit, the list by one more
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!os::path_info(paths[i])) continue;
    from += windows_paths[i];
    from += u'\0';
  }
  // With none of the files left in place there is nothing to do, which counts as success.
  if (from.empty()) return std::nullopt;
  from += u'\0';
  SHFILEOPSTRUCTW op{};
  op.hwnd = owner;
  op.wFunc = FO_DELETE;
  op.pFrom = reinterpret_cast<LPCWSTR>(from.c_str());
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_WANTNUKEWARNING;
  const int result = SHFileOperationW(&op);
  aborted = op.fAnyOperationsAborted != FALSE;
  // This code is from the shell call itself, not an HRESULT, but the caller turns both into text
  // the same way.
  if (result != 0) return uint32_t(result);
  return std::nullopt;
}

// Uses the system's wording for the code when it has one, otherwise a text made from the number.
std::string failure_text(uint32_t code) {
  if (auto text = system_message(code)) return recycle_failure_text(*text);
  return recycle_failure_text(code);
}

// The counterpart of Released for memory the shell allocates, here item id lists.
template <class T>
struct CoFreed {
  T* p = nullptr;
  ~CoFreed() {
    if (p) CoTaskMemFree(p);
  }
};

// StrRetToBufW also frees a string the STRRET may own, so text must not be used again afterwards.
std::optional<std::u16string> shown_text(LPCITEMIDLIST item, STRRET& text) {
  WCHAR buffer[MAX_PATH * 2];
  if (FAILED(StrRetToBufW(&text, item, buffer, ARRAYSIZE(buffer)))) return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// The folder a Recycle Bin item was deleted from: its original location
// property, else the folder view's second column, which shows it.
std::optional<std::u16string> original_folder(IShellFolder2* bin, LPCITEMIDLIST item) {
  static constexpr SHCOLUMNID kOriginalLocation = {
      {0x9b174b33, 0x40ff, 0x11d2, {0xa2, 0x7e, 0x00, 0xc0, 0x4f, 0xc3, 0x08, 0x71}}, 2};
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(bin->GetDetailsEx(item, &kOriginalLocation, &value))) {
    std::optional<std::u16string> out;
    // The string is copied before VariantClear frees it. A value of another type leaves out empty
    // and falls through to the column.
    if (V_VT(&value) == VT_BSTR && V_BSTR(&value)) out = std::u16string(reinterpret_cast<const char16_t*>(V_BSTR(&value)));
    VariantClear(&value);
    if (out) return out;
  }
  SHELLDETAILS details{};
  // Columns count from 0, so 1 is the second.
  if (FAILED(bin->GetDetailsOf(item, 1, &details))) return std::nullopt;
  return shown_text(item, details.str);
}

// Compares ordinally without regard to case, and with explicit lengths because a view need not end
// in a 0 unit. Nothing is normalised, so callers trim trailing separators first.
bool same_path(std::u16string_view a, std::u16string_view b) {
  return CompareStringOrdinal(reinterpret_cast<LPCWSTR>(a.data()), int(a.size()), reinterpret_cast<LPCWSTR>(b.data()),
                              int(b.size()), TRUE) == CSTR_EQUAL;
}

// Stops at three units so that a drive root keeps its separator: "C:\Pics\" becomes "C:\Pics",
// while "C:\" stays.
std::u16string without_trailing_separator(std::u16string path) {
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  return path;
}

// The command of an item's menu that restores it: the one whose verb is
// "undelete", else (a menu that names no verbs) its first, which the shell
// gives to restoring.
std::optional<UINT> restore_command(IContextMenu* menu, HMENU popup, UINT first) {
  // A failed count is -1, so the loop is skipped and the answer is none.
  const int count = GetMenuItemCount(popup);
  std::optional<UINT> first_command;
  bool any_verb = false;
  for (int i = 0; i < count; ++i) {
    const UINT id = GetMenuItemID(popup, i);
    // A submenu reports -1 and has no command of its own. Separators usually carry 0, which lies
    // below first.
    if (id == UINT(-1) || id < first) continue;
    if (!first_command) first_command = id - first;
    WCHAR verb[64] = {};
    // The menu handler knows its commands by their offset from first, not by the id in the popup.
    // A command that gives no verb is passed over but may still be the fallback.
    if (FAILED(menu->GetCommandString(id - first, GCS_VERBW, nullptr, reinterpret_cast<char*>(verb), ARRAYSIZE(verb))))
      continue;
    any_verb = true;
    if (CompareStringOrdinal(verb, -1, L"undelete", -1, TRUE) == CSTR_EQUAL) return id - first;
  }
  // Once any command has named its verb, the lack of "undelete" means that restoring is not on
  // offer. Falling back to the first command could then run something else.
  if (any_verb) return std::nullopt;
  return first_command;
}

bool invoke_restore(IShellFolder2* bin, LPCITEMIDLIST item) {
  Released<IContextMenu> menu;
  if (FAILED(bin->GetUIObjectOf(nullptr, 1, &item, IID_IContextMenu, nullptr, reinterpret_cast<void**>(&menu.p))) ||
      !menu.p)
    return false;
  HMENU popup = CreatePopupMenu();
  if (!popup) return false;
  // Starts at 1 so that the id 0 stays free and can be told from a real command.
  constexpr UINT kFirst = 1;
  bool invoked = false;
  if (SUCCEEDED(menu.p->QueryContextMenu(popup, 0, kFirst, 0x7FFF, CMF_NORMAL)))
    if (const std::optional<UINT> command = restore_command(menu.p, popup, kFirst)) {
      CMINVOKECOMMANDINFO info{};
      info.cbSize = sizeof info;
      info.fMask = CMIC_MASK_FLAG_NO_UI;
      // The command is passed as an offset packed into the verb pointer, the form InvokeCommand
      // takes for a number instead of a name.
      info.lpVerb = MAKEINTRESOURCEA(*command);
      info.nShow = SW_SHOWNORMAL;
      // Success here says only that the command was accepted, so the caller also looks for the
      // file.
      invoked = SUCCEEDED(menu.p->InvokeCommand(&info));
    }
  DestroyMenu(popup);
  return invoked;
}

// Puts a file back through the shell's Recycle Bin folder: the item deleted
// from the file's folder under its name (the last such in the folder's
// order), restored by its own menu command. For a Recycle Bin that is not
// kept in "$Recycle.Bin" folders. None when the folder holds no such item;
// an empty error when its command did not restore it.
std::optional<RestoreOutcome> restore_through_shell(const std::string& portable_path,
                                                    const std::u16string& windows_path) {
  const size_t cut = windows_path.find_last_of(u'\\');
  if (cut == std::u16string::npos) return std::nullopt;
  // The separator is kept in the cut so that a root survives: "C:\a.jpg" gives folder "C:\" and
  // name "a.jpg", and "C:\Pics\a.jpg" gives "C:\Pics".
  const std::u16string folder = without_trailing_separator(windows_path.substr(0, cut + 1));
  const std::u16string name = windows_path.substr(cut + 1);

  CoFreed<ITEMIDLIST> root;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &root.p)) || !root.p) return std::nullopt;
  Released<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(&desktop.p)) || !desktop.p) return std::nullopt;
  Released<IShellFolder2> bin;
  if (FAILED(desktop.p->BindToObject(root.p, nullptr, IID_IShellFolder2, reinterpret_cast<void**>(&bin.p))) || !bin.p)
    return std::nullopt;
  Released<IEnumIDList> items;
  // Compared with S_OK because an empty enumeration may answer S_FALSE, which SUCCEEDED would let
  // through.
  if (bin.p->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, &items.p) != S_OK ||
      !items.p)
    return std::nullopt;

  CoFreed<ITEMIDLIST> found;
  for (;;) {
    CoFreed<ITEMIDLIST> item;
    ULONG fetched = 0;
    if (items.p->Next(1, &item.p, &fetched) != S_OK || !item.p) break;
    STRRET shown{};
    if (FAILED(bin.p->GetDisplayNameOf(item.p, SHGDN_INFOLDER, &shown))) continue;
    const auto item_name = shown_text(item.p, shown);
    if (!item_name || !same_path(*item_name, name)) continue;
    const auto from = original_folder(bin.p, item.p);
    if (!from || !same_path(without_trailing_separator(*from), folder)) continue;
    // The swap makes this item the match so far, and the earlier match, now in item, is freed at
    // the end of this round.
    std::swap(found.p, item.p);
  }
  if (!found.p) return std::nullopt;
  // A file already at the path is left alone and reported as an error.
  if (os::path_info(portable_path)) return RestoreError{system_error_text(ERROR_FILE_EXISTS)};
  // The folder may have been deleted since, so it is created before the item is put back.
  if (const std::string_view parent = path_parent(portable_path); !parent.empty())
    if (auto made = os::create_folders(parent); !made) return RestoreError{made.error().message};
  if (!invoke_restore(bin.p, found.p) || !os::path_info(portable_path)) return RestoreError{};
  return Restored{};
}

}  // namespace

RecycleOutcome move_to_recycle_bin(uintptr_t owner_window, const std::vector<std::string>& paths) {
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<std::u16string> windows_paths;
  for (const std::string& p : paths) windows_paths.push_back(windows_path_of(p));
  RecycleSink sink;
  const HWND owner = reinterpret_cast<HWND>(owner_window);
  std::optional<uint32_t> failed;
  if (const std::optional<HRESULT> hr = perform(owner, windows_paths, sink)) failed = uint32_t(*hr);
  // Only a missing file operation object leads to the older call. Any other failure stands, and a
  // refusal is never retried by other means.
  if (failed && file_operation_missing(HRESULT(*failed)) && !sink.refused) {
    bool aborted = false;
    // Replaces the first error, so a successful fallback clears it.
    failed = perform_shell_delete(owner, paths, windows_paths, aborted);
    sink.refused = aborted;
  }

  RecycleOutcome outcome = RecycleMoved{};
  // Refusal is tested before failure, so it decides the outcome when both are set.
  if (sink.refused) {
    outcome = RecycleRefused{};
  } else if (failed) {
    outcome = RecycleFailed{failure_text(*failed)};
  } else {
    // The shell's success is not taken on its word: one file still at its path makes the whole
    // move a failure.
    for (const std::string& p : paths)
      if (os::path_info(p)) {
        outcome = RecycleFailed{failure_text(ERROR_ACCESS_DENIED)};
        break;
      }
  }
  // Finds a path's Recycle Bin item among the sink's records. Files moved by the older shell call
  // leave none there, so their item is unknown and a restore has to search for it.
  const auto item_of = [&](size_t i) -> std::optional<std::string> {
    for (const auto& [was, item] : sink.recycled)
      if (CompareStringOrdinal(reinterpret_cast<LPCWSTR>(was.c_str()), -1,
                               reinterpret_cast<LPCWSTR>(windows_paths[i].c_str()), -1, TRUE) == CSTR_EQUAL)
        return utf16_to_utf8(item);
    return std::nullopt;
  };
  // Only a complete move returns from here, with one entry per path in the order given. Otherwise
  // the files that are gone get a restore attempt: if a.jpg was moved and b.jpg refused, a.jpg is
  // tried and the answer stays RecycleRefused.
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
  const std::u16string windows_path = windows_path_of(file.path);
  // restore_trashed_file gets the path in its Windows form; the system object passed along maps
  // such paths back for file access.
  const TrashedFile windows{utf16_to_utf8(windows_path), file.recycled};
  RestoreOutcome outcome = restore_trashed_file(windows, win32_recycle_bin_system());
  // If a file now stands at the path, the shell search is pointless, as it would end in a
  // file-exists error.
  if (std::holds_alternative<Restored>(outcome) || os::path_info(file.path)) return outcome;
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::optional<RestoreOutcome> shell = restore_through_shell(file.path, windows_path);
  // When the shell finds no item either, a missing drive is kept as the more exact answer; other
  // first outcomes become NotInRecycleBin.
  if (!shell) return std::holds_alternative<DriveMissing>(outcome) ? outcome : NotInRecycleBin{};
  // An empty error means the shell's command did not bring the file back and has no text to show,
  // so the first attempt's outcome is given instead.
  if (const auto* error = std::get_if<RestoreError>(&*shell); error && error->text.empty()) return outcome;
  return *std::move(shell);
}

}  // namespace velk::app
