// FFmpeg's DLLs beside the program, their entry points called with the
// Windows calling convention (ms_abi under winelib).
#include <windows.h>

#define VELK_FFMPEG_CC __cdecl
#include "image/internal/ffmpeg_table.h"
#include "image/win/video_decoders.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace {

const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

// By full path only, an existing file and not a folder; the DLL's own
// dependencies come from its folder and System32, never the search path.
class DllLoader final : public LibraryLoader {
 public:
  void* load(const std::string& path) override {
    const std::u16string p = utf8_to_utf16(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(w(p), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return nullptr;
    return LoadLibraryExW(w(p), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  void* symbol(void* library, const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
  }
};

}  // namespace

std::shared_ptr<FfmpegApi> bind_program_ffmpeg() {
  const auto folder = os::program_folder();
  if (!folder) return nullptr;
  DllLoader loader;
  auto symbols = find_ffmpeg(loader, *folder, kWindowsFfmpegNames);
  if (!symbols) return nullptr;
  return std::make_shared<detail::BoundFfmpeg>(*symbols);
}

}  // namespace velk::image
