/*
 * Shows the system's open and save dialogs and turns the chosen item into a UTF-8 path. Both entry
 * points only configure their dialog; show_dialog() then registers it as the thread's current one,
 * blocks in Show, runs the queued work and reads the result. Any required step that fails gives
 * none, the same answer as a cancel. The current dialog and the queue are per thread, so queueing
 * from another thread does not reach this one.
 */
#include "kit/win/dialogs.h"
#include "kit/win/thread_exit.h"

#include <shlobj.h>

#include <utility>

#include "kit/core/utf.h"
#include "kit/win/logic/clipboard_codec.h"

namespace velk::kit {

using win::ComRef;

namespace {

// Released at thread exit: the dialog reference, and queued work unrun.
struct DialogThreadState {
  ComRef<IFileDialog> current;
  std::vector<std::function<void()>> after;
};

DialogThreadState& dialog_state() {
  thread_local DialogThreadState state;
  return state;
}

std::u16string wide(std::string_view text) { return utf8_to_utf16(text); }
const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

// Strict: a lone surrogate makes the path unusable.
std::optional<std::string> strict_utf8(const WCHAR* text) {
  std::u16string units(reinterpret_cast<const char16_t*>(text));
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // A high surrogate with a low one after it is stepped over as a pair: D83D DE00 passes, while
    // D83D at the end or DE00 on its own returns none.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
    else if (u >= 0xD800 && u <= 0xDFFF) return std::nullopt;
  }
  return utf16_to_utf8(units);
}

std::optional<std::string> show_dialog(HWND owner, IFileDialog* dialog) {
  DialogThreadState& state = dialog_state();
  // The state takes over this added reference; the caller keeps its own, which GetResult below
  // still relies on.
  dialog->AddRef();
  state.current.reset(dialog);  // releases an earlier one
  HRESULT shown = dialog->Show(owner);
  state.current.reset();
  // The queue is moved out before it runs, so a task that queues more work leaves it for the next
  // dialog. By now no dialog is current, and the tasks run even after a cancel.
  std::vector<std::function<void()>> after = std::move(dialog_state().after);
  dialog_state().after.clear();
  for (auto& task : after) {
    task();
    // Frees what the task captured before the next one starts.
    task = nullptr;
  }
  // A cancel arrives here too, as a failed HRESULT from Show.
  if (FAILED(shown)) return std::nullopt;
  ComRef<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
  std::optional<std::string> out = strict_utf8(path);
  // The shell allocated the path, so it is freed here whether or not the conversion succeeded.
  CoTaskMemFree(path);
  return out;
}

}  // namespace

IFileDialog* current_file_dialog() { return dialog_state().current.get(); }

void queue_after_dialog(std::function<void()> task) { dialog_state().after.push_back(std::move(task)); }

void release_dialog_thread() {
  DialogThreadState& state = dialog_state();
  state.current = {};
  state.after.clear();
}

std::optional<std::string> file_open_dialog(HWND owner, std::string_view title,
                                            const std::optional<std::vector<FileTypeFilter>>& filters,
                                            const std::optional<std::string>& start_folder) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComRef<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(dialog.out()))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) return std::nullopt;
  std::u16string title16 = wide(title);
  if (FAILED(dialog->SetTitle(w(title16)))) return std::nullopt;
  // Added to the dialog's default options, not put in their place. FOS_FORCEFILESYSTEM keeps the
  // choice to items with a file system path, which show_dialog() asks for.
  options |= filters ? (FOS_FILEMUSTEXIST | FOS_FORCEFILESYSTEM) : (FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  if (FAILED(dialog->SetOptions(options))) return std::nullopt;
  if (filters && !filters->empty()) {
    std::vector<std::u16string> texts;
    // The specs below hold bare pointers into these strings, so the list is complete before any
    // pointer is taken and outlives SetFileTypes. Two filters give four texts, paired as 0 with 1
    // and 2 with 3.
    texts.reserve(filters->size() * 2);
    for (const FileTypeFilter& f : *filters) {
      texts.push_back(wide(filter_label(f.name, f.patterns)));
      texts.push_back(wide(f.patterns));
    }
    std::vector<COMDLG_FILTERSPEC> specs;
    for (size_t i = 0; i < texts.size(); i += 2) specs.push_back({w(texts[i]), w(texts[i + 1])});
    if (FAILED(dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data()))) return std::nullopt;
  }
  if (start_folder) {
    std::u16string folder16 = wide(*start_folder);
    ComRef<IShellItem> folder;
    // A start folder that cannot be resolved is passed over, and the dialog opens where it would
    // have anyway.
    if (SUCCEEDED(SHCreateItemFromParsingName(w(folder16), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.out()))))
      dialog->SetFolder(folder.get());
  }
  return show_dialog(owner, dialog.get());
}

std::optional<std::string> file_save_dialog(HWND owner, std::string_view title, const SaveFileType& type,
                                            std::string_view default_name) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComRef<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(dialog.out()))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) return std::nullopt;
  if (FAILED(dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM))) return std::nullopt;
  std::u16string title16 = wide(title);
  if (FAILED(dialog->SetTitle(w(title16)))) return std::nullopt;
  std::string pattern = save_pattern(type.extension);
  std::u16string label = wide(filter_label(type.name, pattern)), pattern16 = wide(pattern);
  COMDLG_FILTERSPEC spec{w(label), w(pattern16)};
  if (FAILED(dialog->SetFileTypes(1, &spec))) return std::nullopt;
  // The dialog appends this extension to a name typed without one: "shot" with "png" becomes
  // "shot.png".
  std::u16string ext16 = wide(type.extension), name16 = wide(default_name);
  if (FAILED(dialog->SetDefaultExtension(w(ext16))) || FAILED(dialog->SetFileName(w(name16)))) return std::nullopt;
  return show_dialog(owner, dialog.get());
}

}  // namespace velk::kit
