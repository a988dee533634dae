/*
 * Supplies the Recycle Bin restore with its two system answers, the user's SID as text and a
 * mapping from Windows paths to portable ones.
 */
#include "app/core/win/recycle_bin_win32.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "app/core/win/system_paths_win32.h"
#include "kit/core/utf.h"

namespace velk::app {

std::optional<std::string> current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD needed = 0;
  // The first call has no buffer and is meant to fail; it only fills in the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::optional<std::string> sid;
  if (needed > 0 && needed < 64 * 1024) {
    std::vector<unsigned char> buffer(needed);
    if (GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed)) {
      // The SID pointer inside this struct points into buffer, so the conversion must happen while
      // buffer lives.
      const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
      WCHAR* text = nullptr;
      if (ConvertSidToStringSidW(user->User.Sid, &text)) {
        sid = utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
        LocalFree(text);
      }
    }
  }
  CloseHandle(token);
  return sid;
}

RecycleBinSystem win32_recycle_bin_system() {
  RecycleBinSystem system;
  system.local_path = [](std::string_view windows_path) { return portable_path_of(windows_path); };
  system.user_sid = [] { return current_user_sid(); };
  return system;
}

}  // namespace velk::app
