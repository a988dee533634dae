// What the program's log and its exit need of the OS seam, beside os.h:
// appends that keep no file open, the local time, the stack as text and the
// path that starts the program again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/core/os.h"

namespace velk::os {

// Appends `bytes` to `path` with one write, creating the file when missing;
// the file is open only for the call and shared for reading, writing and
// deletion meanwhile (a log other programs may read, move or delete).
Result<void, OsError> append_file(std::string_view path, std::span<const uint8_t> bytes);

// A path that starts the running program again: under Wine a winelib
// program's own file is a .so that cannot be started, so its builtin name in
// the system folder; none when the system cannot tell.
std::optional<std::string> startable_program_path();

// The local wall-clock time, to the millisecond.
struct LocalTime {
  uint16_t year = 0;
  uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint16_t millisecond = 0;
};
LocalTime local_time();

// The calling thread's stack as text, one frame a line (module and offset or
// symbol); empty when the system cannot walk it.
std::string stack_trace();

}  // namespace velk::os
