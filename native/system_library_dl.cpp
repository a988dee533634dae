// The system libraries through the dynamic loader: the native programs and
// the winelib ones, which are ELF processes too.
#include "native/system_library.h"

#include <dlfcn.h>

#include <array>
#include <mutex>

namespace velk::native {
namespace {

// The build passes each library's SONAME.
constexpr std::array<const char*, kSystemLibraryCount> kNames = {
    VELK_SONAME_RSVG,  VELK_SONAME_JXL, VELK_SONAME_OPENEXRCORE, VELK_SONAME_OPENJPEG,
    VELK_SONAME_DAV1D, VELK_SONAME_JXR, VELK_SONAME_ASTCENC,   VELK_SONAME_LIBARCHIVE,
    VELK_SONAME_CRYPTO};

struct Opened {
  std::once_flag once;
  void* handle = nullptr;
};
std::array<Opened, kSystemLibraryCount> g_opened;

void* handle_of(SystemLibrary library) {
  Opened& o = g_opened[size_t(library)];
  // Never closed: the tables bound from it live as long as the process.
  std::call_once(o.once, [&] { o.handle = dlopen(kNames[size_t(library)], RTLD_NOW | RTLD_LOCAL); });
  return o.handle;
}

}  // namespace

const char* system_library_name(SystemLibrary library) { return kNames[size_t(library)]; }

void* system_library_entry(SystemLibrary library, const char* entry) {
  void* handle = handle_of(library);
  return handle ? dlsym(handle, entry) : nullptr;
}

}  // namespace velk::native
