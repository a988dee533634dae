/*
 * Brings files and pasted data from Windows into the viewer. A drag's paths are read and judged
 * once, on entry; the resulting effect and paths are kept in the drop target, answer each move,
 * and are opened on the drop. The clipboard class reads file lists, images and text for the paste
 * code. Both routes share hdrop_paths to turn a file list into portable UTF-8 paths.
 */
#include "app/win/drop_target_win.h"

#include <shellapi.h>

#include <atomic>
#include <optional>

#include "app/core/book/drop_kind.h"
#include "app/core/command/clipboard_paste.h"
#include "app/core/win/system_paths_win32.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/drop.h"
#include "app/ui/viewer/frame/frame.h"
#include "app/win/viewer_window.h"
#include "kit/core/utf.h"
#include "kit/win/clipboard.h"
#include "kit/win/window_host.h"

namespace velk::app {
namespace {

std::string portable_of_wide(const std::u16string& wide) {
  const std::string utf8 = utf16_to_utf8(wide);
  // A path with no portable form is kept as plain UTF-8.
  return portable_path_of(utf8).value_or(utf8);
}

// The dragged names: CF_HDROP as an HGLOBAL, none when it is absent.
std::vector<std::string> data_object_paths(IDataObject* data) {
  if (!data) return {};
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return {};
  std::vector<std::string> paths;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) paths = hdrop_paths(static_cast<HDROP>(medium.hGlobal));
  // Frees the medium, including the memory behind the drop handle, so the paths must have been
  // copied out by now.
  ReleaseStgMedium(&medium);
  return paths;
}

// Only IUnknown and IDropTarget: OLE holds the object by them alone.
class ViewerDropTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = ULONG(--refs_);
    if (left == 0) delete this;
    return left;
  }

  // Does the costly work for the whole drag. The callback sets the copy flag; if it doesn't run,
  // the flag stays false and the drag is refused with DROPEFFECT_NONE.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    std::vector<std::string> paths = data_object_paths(data);
    const std::optional<DropFeedback> feedback = classify_drop(paths, system_drop_file_system());
    if (feedback) paths = dropped_paths_to_open(*feedback, std::move(paths));
    bool copy = false;
    with_viewer_core([&](ViewerCore& viewer) {
      copy = viewer_show_drop_feedback(viewer, feedback, paths);
      recover_lost_device(viewer);
    });
    // Kept for Drop, which ignores its own data object and opens exactly the paths judged here.
    paths_ = std::move(paths);
    effect_ = copy ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (effect) *effect = effect_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    // Called repeatedly during a drag, so it only repeats the stored answer.
    if (effect) *effect = effect_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    with_viewer_core([](ViewerCore& viewer) { finish_drop(viewer); });
    paths_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    if (effect) *effect = effect_;
    with_viewer_core([](ViewerCore& viewer) { finish_drop(viewer); });
    // Takes the paths out, leaving the member empty, so nothing from this drag remains for a later
    // one.
    std::vector<std::string> paths = std::exchange(paths_, {});
    if (effect_ != DROPEFFECT_NONE && !paths.empty()) {
      with_viewer_core([&](ViewerCore& viewer) {
        viewer_open_dropped(viewer, std::move(paths));
        recover_lost_device(viewer);
      });
    }
    return S_OK;
  }

 private:
  // Private so that the object can only end through Release, not on the stack or by an outside
  // delete.
  ~ViewerDropTarget() = default;
  // Starts at one, the creator's reference, which register_viewer_drop_target releases after
  // registering.
  std::atomic<LONG> refs_{1};
  std::vector<std::string> paths_;
  DWORD effect_ = DROPEFFECT_NONE;
};

class Win32PasteClipboard final : public PasteClipboard {
 public:
  explicit Win32PasteClipboard(HWND owner) : owner_(owner) {}
  std::vector<std::string> files() override {
    std::vector<std::string> paths;
    if (!OpenClipboard(owner_)) return paths;
    // The clipboard owns this handle, so it is not freed here, and the names are copied before the
    // clipboard closes.
    if (HANDLE data = GetClipboardData(CF_HDROP)) paths = hdrop_paths(static_cast<HDROP>(data));
    CloseClipboard();
    return paths;
  }
  std::optional<std::vector<uint8_t>> image() override {
    if (!OpenClipboard(owner_)) return std::nullopt;
    std::optional<std::vector<uint8_t>> found;
    const UINT png = RegisterClipboardFormatW(L"PNG");
    if (png) found = kit::clipboard_get_bytes(png);
    // PNG bytes are returned as they are. Only without them are the bitmap formats tried, CF_DIBV5
    // before CF_DIB, and the first one that can be read is converted and ends the search.
    if (!found)
      for (const UINT format : {UINT(CF_DIBV5), UINT(CF_DIB)}) {
        if (std::optional<std::vector<uint8_t>> dib = kit::clipboard_get_bytes(format)) {
          found = dib_to_bmp(*dib);
          break;
        }
      }
    CloseClipboard();
    return found;
  }
  std::optional<std::string> text() override { return kit::clipboard_get_text(owner_); }
  std::optional<std::string> existing(const std::string& path) override {
    const std::u16string wide = utf8_to_utf16(path);
    // Succeeds for folders as well as files, since only the presence of attributes is tested.
    if (GetFileAttributesW(reinterpret_cast<const WCHAR*>(wide.c_str())) == INVALID_FILE_ATTRIBUTES)
      return std::nullopt;
    return portable_of_wide(wide);
  }

 private:
  HWND owner_;
};

}  // namespace

std::vector<std::string> hdrop_paths(HDROP drop) {
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the number of names instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length leaves out the terminator, but the copy writes one. A 12-unit name gets a 13-unit
    // buffer, and resizing to the 12 units copied cuts the terminator off again.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::u16string name(size_t(length) + 1, u'\0');
    const UINT got = DragQueryFileW(drop, i, reinterpret_cast<WCHAR*>(name.data()), length + 1);
    name.resize(got);
    paths.push_back(portable_of_wide(name));
  }
  return paths;
}

IDropTarget* new_viewer_drop_target() { return new ViewerDropTarget(); }

void register_viewer_drop_target(HWND window) {
  IDropTarget* target = new_viewer_drop_target();
  (void)RegisterDragDrop(window, target);
  target->Release();  // OLE keeps its own reference while registered
}

std::unique_ptr<PasteClipboard> viewer_clipboard(HWND window) { return std::make_unique<Win32PasteClipboard>(window); }

void paste_into_viewer(HWND window, ViewerCore& viewer) {
  Win32PasteClipboard clipboard(window);
  paste_from_clipboard(viewer, clipboard);
}

}  // namespace velk::app
