/*
 * Finds the colour profile of the monitor a window is on and hands out its bytes through one
 * process-wide cache. A request turns the window into its nearest monitor, which is the cache key,
 * and gives the cache two callbacks: one tells whether the monitor is in HDR, the other asks the
 * system for the profile's path and reads that file.
 */
#include "app/win/render/monitor_profile.h"

#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "kit/core/utf.h"
#include "kit/win/surface.h"

namespace velk::app::render {

namespace {

ProfileCache& profile_cache() {
  static ProfileCache cache;
  return cache;
}

// The profile file's path as the system names it for the window's DC.
std::u16string profile_path_of(HWND window) {
  HDC dc = GetDC(window);
  if (!dc) return {};
  DWORD length = 0;
  // The first call, without a buffer, only fetches the needed length; the second fills the buffer.
  // A length left at 0 still gives a buffer of one zero, so data() points at real memory.
  GetICMProfileW(dc, &length, nullptr);
  std::vector<char16_t> buffer(length ? length : 1, u'\0');
  DWORD size = DWORD(buffer.size());
  const BOOL ok = GetICMProfileW(dc, &size, reinterpret_cast<WCHAR*>(buffer.data()));
  ReleaseDC(window, dc);
  if (!ok) return {};
  return std::u16string(profile_path(buffer));
}

}  // namespace

ProfileBytes read_profile_file(const char16_t* path, uint64_t limit) {
  HANDLE file = CreateFileW(reinterpret_cast<const WCHAR*>(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  ProfileBytes out;
  if (GetFileSizeEx(file, &size) && uint64_t(size.QuadPart) > limit) {
    log_event(LogLevel::Warning, LogCategory::App,
              "The monitor's colour profile is larger than 16 MiB; colours go to sRGB: " + velk::utf16_to_utf8(path));
  } else if (size.QuadPart >= 0) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(size.QuadPart));
    DWORD read = 0;
    // ReadFile can succeed with fewer bytes than asked for, so the count is compared too: a
    // half-read profile is dropped.
    if (bytes->empty() ||
        (ReadFile(file, bytes->data(), DWORD(bytes->size()), &read, nullptr) && read == bytes->size()))
      out = std::move(bytes);
  }
  CloseHandle(file);
  return out;
}

void forget_monitor_icc_profile() { profile_cache().forget(); }

ProfileBytes monitor_icc_profile(HWND window) {
  if (!window) return nullptr;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  return profile_cache().get(reinterpret_cast<uintptr_t>(monitor),
                             {[monitor] { return kit::detect_hdr(monitor).on; },
                              [window] {
                                const std::u16string path = profile_path_of(window);
                                return path.empty() ? nullptr : read_profile_file(path.c_str(), kProfileLimit);
                              }});
}

}  // namespace velk::app::render
