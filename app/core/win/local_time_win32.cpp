#include "app/core/win/local_time_win32.h"

#include <windows.h>

#include <algorithm>

#include "app/core/command/image_info_text.h"

namespace velk::app {
namespace {

// Days since a fixed epoch by the proleptic Gregorian calendar.
int64_t day_number(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// SystemTimeToTzSpecificLocalTimeEx (dynamic daylight rules) is looked up at
// run time: Wine's import library lacks it. Without it the classic call,
// with the zone's fixed rules, stands in.
using TzLocalTimeEx = BOOL(WINAPI*)(const DYNAMIC_TIME_ZONE_INFORMATION*, const SYSTEMTIME*, SYSTEMTIME*);

bool to_local_time(const SYSTEMTIME& utc, SYSTEMTIME& local) {
  static const TzLocalTimeEx ex = [] {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Through a plain function pointer: FARPROC names no parameters.
    return kernel ? reinterpret_cast<TzLocalTimeEx>(
                        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SystemTimeToTzSpecificLocalTimeEx")))
                  : nullptr;
  }();
  if (ex) return ex(nullptr, &utc, &local) != FALSE;
  return SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) != FALSE;
}

}  // namespace

int64_t local_utc_offset_win32(int64_t utc_seconds) {
  const uint64_t ticks = uint64_t(std::max<int64_t>(0, utc_seconds + 11644473600)) * 10'000'000ull;
  FILETIME file_time{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&file_time, &utc)) return 0;
  if (!to_local_time(utc, local)) return 0;
  const int64_t days = day_number(local.wYear, local.wMonth, local.wDay) - day_number(utc.wYear, utc.wMonth, utc.wDay);
  return (days * 1440 + (int64_t(local.wHour) - utc.wHour) * 60 + (int64_t(local.wMinute) - utc.wMinute)) * 60;
}

void install_win32_local_time() { install_local_utc_offset(local_utc_offset_win32); }

}  // namespace velk::app
