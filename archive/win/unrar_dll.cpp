// The UnRAR library's DLL behind the RarLibrary interface. The DLL's own
// structures use WCHAR text and its calls and callback the Windows calling
// convention, so each call copies between them and the portable structures,
// and a CALLBACK trampoline carries the callback across.
#include "archive/win/unrar_dll.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "kit/core/utf.h"

namespace velk::archive {
namespace {

typedef int(CALLBACK* DllCallback)(UINT msg, LPARAM user_data, LPARAM p1, LPARAM p2);

// The DLL gets a raw pointer to this block, so the order, type and size of the fields are part of
// the binary interface and cannot be changed for convenience.
struct DllOpenData {
  char* ArcName;
  WCHAR* ArcNameW;
  unsigned int OpenMode;
  unsigned int OpenResult;
  char* CmtBuf;
  unsigned int CmtBufSize;
  unsigned int CmtSize;
  unsigned int CmtState;
  unsigned int Flags;
  DllCallback Callback;
  LPARAM UserData;
  unsigned int OpFlags;
  WCHAR* CmtBufW;
  WCHAR* MarkOfTheWeb;
  unsigned int Reserved[23];
};

// Filled by the DLL through a raw pointer, like DllOpenData. Some fields are inputs: the buffer
// pointers and their sizes have to be set before the call.
struct DllHeaderData {
  char ArcName[1024];
  WCHAR ArcNameW[1024];
  char FileName[1024];
  WCHAR FileNameW[1024];
  unsigned int Flags;
  unsigned int PackSize;
  unsigned int PackSizeHigh;
  unsigned int UnpSize;
  unsigned int UnpSizeHigh;
  unsigned int HostOS;
  unsigned int FileCRC;
  unsigned int FileTime;
  unsigned int UnpVer;
  unsigned int Method;
  unsigned int FileAttr;
  char* CmtBuf;
  unsigned int CmtBufSize;
  unsigned int CmtSize;
  unsigned int CmtState;
  unsigned int DictSize;
  unsigned int HashType;
  char Hash[32];
  unsigned int RedirType;
  WCHAR* RedirName;
  unsigned int RedirNameSize;
  unsigned int DirTarget;
  unsigned int MtimeLow;
  unsigned int MtimeHigh;
  unsigned int CtimeLow;
  unsigned int CtimeHigh;
  unsigned int AtimeLow;
  unsigned int AtimeHigh;
  WCHAR* ArcNameEx;
  unsigned int ArcNameExSize;
  WCHAR* FileNameEx;
  unsigned int FileNameExSize;
  unsigned int Reserved[982];
};

typedef HANDLE(WINAPI* OpenFn)(DllOpenData* data);
typedef int(WINAPI* ReadHeaderFn)(HANDLE handle, DllHeaderData* header);
typedef int(WINAPI* ProcessFn)(HANDLE handle, int operation, WCHAR* dest_path, WCHAR* dest_name);
typedef int(WINAPI* CloseFn)(HANDLE handle);

// One open archive of the DLL with the caller's callback.
struct DllHandle {
  // The DLL's own handle. Callers get the address of the DllHandle instead, and the methods below
  // unwrap it.
  HANDLE handle = nullptr;
  UNRARCALLBACK callback = nullptr;
  intptr_t user_data = 0;
};

// The DLL hands back the UserData given at open, which is the DllHandle; the caller's own
// user_data is put in its place here. Without a callback it answers -1, which tells UnRAR to
// cancel the operation.
int CALLBACK trampoline(UINT msg, LPARAM user_data, LPARAM p1, LPARAM p2) {
  auto* h = reinterpret_cast<DllHandle*>(user_data);
  if (!h || !h->callback) return -1;
  return h->callback(msg, h->user_data, p1, p2);
}

// WCHAR is 16 bits wide on Windows, like char16_t, so the buffer can be passed as it is and the
// DLL writes straight into the caller's memory.
WCHAR* wide(char16_t* p) { return reinterpret_cast<WCHAR*>(p); }

class UnrarDll final : public RarLibrary {
 public:
  UnrarDll(HMODULE module, OpenFn open, ReadHeaderFn read, ProcessFn process, CloseFn close)
      : module_(module), open_(open), read_(read), process_(process), close_(close) {}
  // Unmaps the DLL's code, so every archive has to be closed before this object goes; a DllHandle
  // holds no reference to it. Copying is deleted because two owners would free the module twice.
  ~UnrarDll() override { FreeLibrary(module_); }
  UnrarDll(const UnrarDll&) = delete;
  UnrarDll& operator=(const UnrarDll&) = delete;

  RarHandle RAROpenArchiveEx(RAROpenArchiveDataEx* data) override {
    // Callback and user data are filled in before the open call, since the DLL may call the
    // trampoline while it is still opening, for instance to ask for a password.
    auto h = std::make_unique<DllHandle>();
    h->callback = data->Callback;
    h->user_data = data->UserData;
    DllOpenData d;
    // Zeroing also covers the fields not set below, such as OpFlags, CmtBufW and the reserved
    // words.
    std::memset(&d, 0, sizeof d);
    // A local copy gives the DLL a mutable, terminated string that lives until the open call
    // returns. A missing or empty wide name is passed as null, which leaves ArcName to name the
    // archive.
    std::u16string name = data->ArcNameW ? std::u16string(data->ArcNameW) : std::u16string();
    d.ArcNameW = name.empty() ? nullptr : wide(name.data());
    d.ArcName = const_cast<char*>(data->ArcName);
    d.OpenMode = data->OpenMode;
    d.CmtBuf = data->CmtBuf;
    d.CmtBufSize = data->CmtBufSize;
    d.Callback = trampoline;
    d.UserData = reinterpret_cast<LPARAM>(h.get());
    h->handle = open_(&d);
    // Results are copied back before the handle is tested, so the caller gets the error code on
    // failure too.
    data->OpenResult = d.OpenResult;
    data->CmtSize = d.CmtSize;
    data->CmtState = d.CmtState;
    data->Flags = d.Flags;
    if (!h->handle) {
      // A null handle with a result of 0 would read as success, so it is turned into ERAR_EOPEN.
      if (data->OpenResult == 0) data->OpenResult = ERAR_EOPEN;
      return nullptr;
    }
    // Ownership passes to the caller here and ends in RARCloseArchive. On the failure path above,
    // the unique_ptr frees the DllHandle.
    return h.release();
  }

  int RARReadHeaderEx(RarHandle handle, RARHeaderDataEx* header) override {
    auto* h = static_cast<DllHandle*>(handle);
    // The structure takes more than 10,000 bytes, so it is kept on the heap rather than the stack.
    auto d = std::make_unique<DllHeaderData>();
    std::memset(d.get(), 0, sizeof *d);
    d->CmtBuf = header->CmtBuf;
    d->CmtBufSize = header->CmtBufSize;
    // RedirName, ArcNameEx, FileNameEx and CmtBuf point at the caller's buffers, which the DLL
    // fills directly, so only the fixed fields need copying back afterwards.
    d->RedirName = wide(header->RedirName);
    d->RedirNameSize = header->RedirNameSize;
    d->ArcNameEx = wide(header->ArcNameEx);
    d->ArcNameExSize = header->ArcNameExSize;
    d->FileNameEx = wide(header->FileNameEx);
    d->FileNameExSize = header->FileNameExSize;
    const int code = read_(h->handle, d.get());
    // The copy runs whatever the code is, so after an error or at the end of the archive the
    // header holds what the DLL left, or zeros.
    std::memcpy(header->ArcName, d->ArcName, sizeof header->ArcName);
    std::memcpy(header->ArcNameW, d->ArcNameW, sizeof header->ArcNameW);
    std::memcpy(header->FileName, d->FileName, sizeof header->FileName);
    std::memcpy(header->FileNameW, d->FileNameW, sizeof header->FileNameW);
    header->Flags = d->Flags;
    header->PackSize = d->PackSize;
    header->PackSizeHigh = d->PackSizeHigh;
    header->UnpSize = d->UnpSize;
    header->UnpSizeHigh = d->UnpSizeHigh;
    header->HostOS = d->HostOS;
    header->FileCRC = d->FileCRC;
    header->FileTime = d->FileTime;
    header->UnpVer = d->UnpVer;
    header->Method = d->Method;
    header->FileAttr = d->FileAttr;
    header->CmtSize = d->CmtSize;
    header->CmtState = d->CmtState;
    header->DictSize = d->DictSize;
    header->HashType = d->HashType;
    std::memcpy(header->Hash, d->Hash, sizeof header->Hash);
    header->RedirType = d->RedirType;
    header->DirTarget = d->DirTarget;
    header->MtimeLow = d->MtimeLow;
    header->MtimeHigh = d->MtimeHigh;
    header->CtimeLow = d->CtimeLow;
    header->CtimeHigh = d->CtimeHigh;
    header->AtimeLow = d->AtimeLow;
    header->AtimeHigh = d->AtimeHigh;
    return code;
  }

  int RARProcessFileW(RarHandle handle, int operation) override {
    // Both destination arguments are null, so the caller picks only the operation; data reaches it
    // through the callback given at open.
    return process_(static_cast<DllHandle*>(handle)->handle, operation, nullptr, nullptr);
  }

  int RARCloseArchive(RarHandle handle) override {
    auto* h = static_cast<DllHandle*>(handle);
    // The DLL still holds the DllHandle's address as user data, so it is deleted only after the
    // close call. The handle is gone afterwards even when the code reports an error.
    const int code = close_(h->handle);
    delete h;
    return code;
  }

  bool decrypts() const override { return true; }
  std::string_view name() const override { return "UnRAR"; }

 private:
  HMODULE module_;
  OpenFn open_;
  ReadHeaderFn read_;
  ProcessFn process_;
  CloseFn close_;
};

template <class Fn>
Fn lookup(HMODULE module, const char* name) {
  // Gives null when the export is absent. The cast checks nothing, so Fn has to match the export's
  // real signature and calling convention.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::shared_ptr<RarLibrary> load_unrar_library(std::string_view folder) {
  std::string path(folder);
  // "C:\App" and "C:\App\" both give "C:\App\UnRAR64.dll"; a forward slash at the end is accepted
  // as well.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += kUnrarDllName;
  const std::u16string wide_path = utf8_to_utf16(path);
  // By full path only: never a DLL of the same name found elsewhere.
  if (GetFileAttributesW(reinterpret_cast<const WCHAR*>(wide_path.c_str())) == INVALID_FILE_ATTRIBUTES) return nullptr;
  HMODULE module =
      LoadLibraryExW(reinterpret_cast<const WCHAR*>(wide_path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return nullptr;
  const auto open = lookup<OpenFn>(module, "RAROpenArchiveEx");
  const auto read = lookup<ReadHeaderFn>(module, "RARReadHeaderEx");
  const auto process = lookup<ProcessFn>(module, "RARProcessFileW");
  const auto close = lookup<CloseFn>(module, "RARCloseArchive");
  // All four calls are required. No UnrarDll owns the module yet, so it has to be freed here.
  if (!open || !read || !process || !close) {
    FreeLibrary(module);
    return nullptr;
  }
  return std::make_shared<UnrarDll>(module, open, read, process, close);
}

}  // namespace velk::archive
