// drag_probe X Y MS PATH...: an OLE drag of the files PATH... (CF_HDROP) from
// this process, the cursor placed at the screen point (X, Y) first; the drag
// is held over whatever window lies there for MS milliseconds and then
// cancelled, so the target shows its feedback and never takes a drop.
// Prints the result of DoDragDrop in hex (0x40101 when cancelled).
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

// Goes on until the deadline, whatever the buttons, then cancels.
class TimedSource final : public IDropSource {
 public:
  explicit TimedSource(ULONGLONG deadline) : deadline_(deadline) {}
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
    return GetTickCount64() >= deadline_ ? DRAGDROP_S_CANCEL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  ULONGLONG deadline_;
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
  if (argc < 5) {
    std::fprintf(stderr, "usage: drag_probe X Y MS PATH...\n");
    return 2;
  }
  if (FAILED(OleInitialize(nullptr))) return 3;
  std::vector<std::u16string> names;
  for (int i = 4; i < argc; ++i) names.push_back(windows_name(argv[i]));
  SetCursorPos(std::atoi(argv[1]), std::atoi(argv[2]));
  FileData data(std::move(names));
  TimedSource source(GetTickCount64() + ULONGLONG(std::atoi(argv[3])));
  DWORD effect = 0;
  const HRESULT result = DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
  std::printf("%lx\n", static_cast<unsigned long>(result));
  OleUninitialize();
  return 0;
}
