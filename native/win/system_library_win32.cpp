// The codec libraries as DLLs beside the module that uses them (the program
// or the thumbnail DLL), opened by full path so that no other folder is
// searched; their own DLLs are found beside them.
#include <windows.h>

#include <array>
#include <mutex>
#include <string>

#include "native/system_library.h"

namespace velk::native {
namespace {

// The build passes each DLL's file name; empty when this build has none.
constexpr std::array<const char*, kSystemLibraryCount> kNames = {
    VELK_SONAME_RSVG,  VELK_SONAME_JXL, VELK_SONAME_OPENEXRCORE, VELK_SONAME_OPENJPEG,
    VELK_SONAME_DAV1D, VELK_SONAME_JXR, VELK_SONAME_ASTCENC,   VELK_SONAME_LIBARCHIVE,
    VELK_SONAME_CRYPTO};

struct Opened {
  std::once_flag once;
  HMODULE handle = nullptr;
};
std::array<Opened, kSystemLibraryCount> g_opened;

// The folder of the module this code is linked into, with its separator.
std::u16string own_folder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&g_opened), &self))
    return {};
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, reinterpret_cast<WCHAR*>(path.data()), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

HMODULE open_beside(const char* name) {
  std::u16string path = own_folder();
  if (path.empty()) return nullptr;
  for (const char* c = name; *c; ++c) path += char16_t(static_cast<unsigned char>(*c));  // ASCII file names
  return LoadLibraryExW(reinterpret_cast<const WCHAR*>(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE handle_of(SystemLibrary library) {
  Opened& o = g_opened[size_t(library)];
  // Never freed: the tables bound from it live as long as the process.
  std::call_once(o.once, [&] {
    const char* name = kNames[size_t(library)];
    if (name[0]) o.handle = open_beside(name);
  });
  return o.handle;
}

}  // namespace

const char* system_library_name(SystemLibrary library) { return kNames[size_t(library)]; }

void* system_library_entry(SystemLibrary library, const char* entry) {
  HMODULE handle = handle_of(library);
  return handle ? reinterpret_cast<void*>(GetProcAddress(handle, entry)) : nullptr;
}

}  // namespace velk::native
