// The Windows side of the information panel's time-zone seam: the local
// offset from the system's time-zone rules for the date.
#pragma once

#include <cstdint>

namespace velk::app {

// Local minus UTC in seconds by FileTimeToSystemTime and
// SystemTimeToTzSpecificLocalTimeEx; 0 when either fails.
int64_t local_utc_offset_win32(int64_t utc_seconds);

// Makes local_utc_offset use it. Called once at start-up.
void install_win32_local_time();

}  // namespace velk::app
