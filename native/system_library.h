// Codec libraries of the system that most runs never need (librsvg and its
// cairo, glib and pango, libjxl, OpenEXR, OpenJPEG, dav1d, jxrlib, astcenc,
// libarchive for RAR without the UnRAR library, OpenSSL's libcrypto for
// encrypted archives),
// opened on first use instead of at program start, where loading them and
// running their constructors cost more than the rest of a short run.
// Each library is opened once, by the file name the build found, and kept;
// an entry is looked up in it and in the libraries it depends on.
#pragma once

#include <cstddef>

namespace velk::native {

enum class SystemLibrary { Rsvg, Jxl, OpenExrCore, OpenJpeg, Dav1d, Jxr, Astcenc, Libarchive, Crypto };
inline constexpr size_t kSystemLibraryCount = 9;

// The library's file name ("librsvg-2.so.2").
const char* system_library_name(SystemLibrary library);

// The address of `entry` in `library`, or nullptr when either is missing.
// Thread-safe; the library is opened by the first call.
void* system_library_entry(SystemLibrary library, const char* entry);

}  // namespace velk::native

// VELK_SYSTEM_API(Type, library, ENTRIES): a table of the library's entries
// in use, one typed pointer per name of the X-list ENTRIES(X), bound as a
// whole on first use: `Type::get()` is the table, or nullptr when the
// library or any entry of it is missing.
#define VELK_SYSTEM_API_FIELD(name) decltype(&::name) name = nullptr;
#ifdef VELK_SYSTEM_LIBRARIES_LINKED
// Linked in (the PE build): each entry is the function itself.
#define VELK_SYSTEM_API_BIND(name) &&(api.name = &::name)
#else
#define VELK_SYSTEM_API_BIND(name) \
  &&(api.name = reinterpret_cast<decltype(&::name)>(::velk::native::system_library_entry(lib, #name)))
#endif
#define VELK_SYSTEM_API(Type, library, ENTRIES)                       \
  struct Type {                                                       \
    ENTRIES(VELK_SYSTEM_API_FIELD)                                    \
    static const Type* get() {                                        \
      static const Type* const bound = [] {                           \
        static Type api;                                              \
        [[maybe_unused]] const auto lib = (library);                  \
        return (true ENTRIES(VELK_SYSTEM_API_BIND)) ? &api : nullptr; \
      }();                                                            \
      return bound;                                                   \
    }                                                                 \
  };
