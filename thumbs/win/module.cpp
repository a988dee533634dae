/*
 * Finds the path of the DLL that holds this code and gives the core its host functions. The other
 * path functions build on module_windows_path, so a failure there becomes no path or an empty
 * folder.
 */
#include "thumbs/win/module.h"

#include <windows.h>

#include "app/core/win/password_sealer_dpapi.h"
#include "app/core/win/system_paths_win32.h"
#include "kit/core/utf.h"
#include "thumbs/core/saved_passwords.h"

namespace velk::thumbs::win {
namespace {

constexpr DWORD kModulePathUnits = 1024;

const ThumbnailHost kHost{module_path, app::dpapi_unseal};

}  // namespace

std::optional<std::string> module_windows_path() {
  HMODULE self = nullptr;
  // An address inside this module identifies it, whatever the file is called; the unchanged count
  // means no FreeLibrary is owed.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&module_windows_path), &self))
    return std::nullopt;
  WCHAR buffer[kModulePathUnits];
  const DWORD n = GetModuleFileNameW(self, buffer, kModulePathUnits);
  if (n == 0 || n >= kModulePathUnits) return std::nullopt;  // none, or cut short
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
}

std::optional<std::string> module_path() {
  const auto path = module_windows_path();
  if (!path) return std::nullopt;
  return app::portable_path_of(*path);
}

std::string module_folder() {
  std::string path = module_windows_path().value_or(std::string());
  const size_t slash = path.find_last_of("\\/");
  // "C:\a\b.dll" gives "C:\a", without the trailing slash.
  path.resize(slash == std::string::npos ? 0 : slash);
  return path;
}

void install_thumbnail_host() { set_thumbnail_host(&kHost); }

}  // namespace velk::thumbs::win
