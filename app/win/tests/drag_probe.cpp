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

namespace {

// The DROPFILES block of wide, NUL-separated names that CF_HDROP carries.
HGLOBAL drop_files(const std::vector<std::u16string>& names) {
  size_t units = 1;
  for (const std::u16string& n : names) units += n.size() + 1;
  const size_t bytes = sizeof(DROPFILES) + units * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!block) return nullptr;
  auto* head = static_cast<DROPFILES*>(GlobalLock(block));
  head->pFiles = sizeof(DROPFILES);
  head->fWide = TRUE;
  auto* at = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(head) + sizeof(DROPFILES));
  for (const std::u16string& n : names) {
    std::memcpy(at, n.data(), n.size() * sizeof(char16_t));
    at += n.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

class FileData final : public IDataObject {
 public:
  explicit FileData(std::vector<std::u16string> names) : names_(std::move(names)) {}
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
  std::vector<std::u16string> names_;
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
std::u16string windows_name(const char* unix_path) {
  std::u16string out = u"Z:";
  for (const char* c = unix_path; *c; ++c) out.push_back(*c == '/' ? u'\\' : char16_t(static_cast<unsigned char>(*c)));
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
  std::vector<std::u16string> names;
  for (int i = first; i < argc; ++i) names.push_back(windows_name(argv[i]));
  const int at = drop ? 3 : 1;
  SetCursorPos(std::atoi(argv[at]), std::atoi(argv[at + 1]));
  FileData data(std::move(names));
  TimedSource source = drop ? TimedSource(windows_name(argv[2]))
                            : TimedSource(GetTickCount64() + ULONGLONG(std::atoi(argv[3])));
  DWORD effect = 0;
  const HRESULT result = DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
  std::printf("%lx\n", static_cast<unsigned long>(result));
  if (drop) std::printf("effect %lu\n", static_cast<unsigned long>(source.last_effect()));
  OleUninitialize();
  return 0;
}
