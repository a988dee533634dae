#include "app/core/win/system_paths_win32.h"

#include <windows.h>

#include "kit/core/utf.h"
#include "kit/core/win/winelib.h"

namespace velk::app {

namespace {

// Wine's own exports, looked up by winelib builds only: a PE build's portable
// half takes Windows paths, under Wine too.
using DosNameFn = WCHAR*(CDECL*)(const char*);
using UnixNameFn = char*(CDECL*)(const WCHAR*);

FARPROC wine_export(const char* name) {
  if (!os::kWinelibBuild) return nullptr;
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  return kernel32 ? GetProcAddress(kernel32, name) : nullptr;
}

}  // namespace

std::u16string windows_path_of(std::string_view portable_path) {
  static const auto to_dos = reinterpret_cast<DosNameFn>(reinterpret_cast<void*>(wine_export("wine_get_dos_file_name")));
  if (to_dos && portable_path.starts_with("/")) {
    if (WCHAR* dos = to_dos(std::string(portable_path).c_str())) {
      std::u16string out(reinterpret_cast<const char16_t*>(dos));
      HeapFree(GetProcessHeap(), 0, dos);
      return out;
    }
  }
  return utf8_to_utf16(portable_path);
}

std::optional<std::string> portable_path_of(std::string_view windows_path) {
  static const auto to_unix =
      reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(wine_export("wine_get_unix_file_name")));
  if (!to_unix) return std::string(windows_path);
  // Wine maps a path whose folders exist; the missing rest is appended as it is.
  std::string_view head = windows_path;
  std::string tail;
  for (;;) {
    const std::u16string wide = utf8_to_utf16(head);
    if (char* unix_name = to_unix(reinterpret_cast<const WCHAR*>(wide.c_str()))) {
      std::string out(unix_name);
      HeapFree(GetProcessHeap(), 0, unix_name);
      if (!tail.empty() && !out.ends_with('/')) out += '/';
      return out + tail;
    }
    const size_t cut = head.find_last_of("\\/");
    if (cut == std::string_view::npos || cut + 1 == head.size()) return std::nullopt;
    std::string component(head.substr(cut + 1));
    tail = tail.empty() ? component : component + "/" + tail;
    head = head.substr(0, cut);
    if (head.empty() || head.back() == ':') {
      head = windows_path.substr(0, cut + 1);  // the drive's root
      if (head.empty()) return std::nullopt;
    }
  }
}

}  // namespace velk::app
