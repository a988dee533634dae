// drag_probe X Y MS PATH...: an OLE drag of the files PATH... (CF_HDROP) from
// this process, the cursor placed at the screen point (X, Y) first; the drag
// is held over whatever window lies there for MS milliseconds and then
// cancelled, so the target shows its feedback and never takes a drop.
// Prints the result of DoDragDrop in hex (0x40101 when cancelled).
// drag_probe --drop-on FILE X Y PATH...: the same drag held until FILE
// exists, then dropped. Prints "over" once the target has answered, then
// the result in hex and the effect the target last answered ("effect 1" for
// a copy, "effect 0" when refused).
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/win/logic/clipboard_blocks.h"

namespace {

// The CF_HDROP block as the toolkit's clipboard writes it.
HGLOBAL drop_files(const std::vector<std::string>& names) {
  const std::vector<uint8_t> bytes = velk::kit::dropfiles_block(names);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!block) return nullptr;
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

class FileData final : public IDataObject {
 public:
  explicit FileData(std::vector<std::string> names) : names_(std::move(names)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *out = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&refs_); }  // on the stack
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = drop_files(names_);
    medium->pUnkForRelease = nullptr;
    return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC hdrop{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &hdrop, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<std::string> names_;
  LONG refs_ = 1;
};

// Goes on until the deadline (or, with a signal file, until the file
// exists), whatever the buttons, then cancels (or drops).
class TimedSource final : public IDropSource {
 public:
  explicit TimedSource(ULONGLONG deadline) : deadline_(deadline) {}
  explicit TimedSource(std::u16string signal) : deadline_(0), signal_(std::move(signal)) {}
  DWORD last_effect() const { return last_effect_; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
      *out = static_cast<IDropSource*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&refs_); }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override {
    if (!signal_.empty()) {
      const bool go = GetFileAttributesW(reinterpret_cast<const WCHAR*>(signal_.c_str())) != INVALID_FILE_ATTRIBUTES;
      return go ? DRAGDROP_S_DROP : S_OK;
    }
    return GetTickCount64() >= deadline_ ? DRAGDROP_S_CANCEL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
    if (!over_) {
      over_ = true;
      std::printf("over\n");  // the target has answered DragEnter
      std::fflush(stdout);
    }
    last_effect_ = effect;
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }

 private:
  ULONGLONG deadline_;
  std::u16string signal_;
  DWORD last_effect_ = 0;
  bool over_ = false;
  LONG refs_ = 1;
};

// A Unix path as the Windows name Wine maps it to (Z: is the root).
std::u16string windows_name(const WCHAR* unix_path) {
  std::u16string out = u"Z:";
  for (const WCHAR* c = unix_path; *c; ++c) out.push_back(*c == u'/' ? u'\\' : char16_t(*c));
  return out;
}

std::string utf8_of(const std::u16string& wide) {
  const auto* in = reinterpret_cast<const WCHAR*>(wide.c_str());
  const int n = WideCharToMultiByte(CP_UTF8, 0, in, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, in, -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool drop = argc > 1 && std::strcmp(argv[1], "--drop-on") == 0;
  const int first = drop ? 5 : 4;
  if (argc < first + 1) {
    std::fprintf(stderr, "usage: drag_probe X Y MS PATH... | drag_probe --drop-on FILE X Y PATH...\n");
    return 2;
  }
  if (FAILED(OleInitialize(nullptr))) return 3;
  // The arguments as UTF-16: the narrow ones lose what the code page lacks.
  int count = 0;
  WCHAR** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count != argc) return 4;
  std::vector<std::string> names;
  for (int i = first; i < argc; ++i) names.push_back(utf8_of(windows_name(args[i])));
  const int at = drop ? 3 : 1;
  SetCursorPos(std::atoi(argv[at]), std::atoi(argv[at + 1]));
  FileData data(std::move(names));
  TimedSource source =
      drop ? TimedSource(windows_name(args[2])) : TimedSource(GetTickCount64() + ULONGLONG(std::atoi(argv[3])));
  DWORD effect = 0;
  const HRESULT result = DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
  std::printf("%lx\n", static_cast<unsigned long>(result));
  if (drop) std::printf("effect %lu\n", static_cast<unsigned long>(source.last_effect()));
  LocalFree(args);
  OleUninitialize();
  return 0;
}
