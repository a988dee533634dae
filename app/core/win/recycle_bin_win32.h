// The Windows side of the Recycle Bin restore: the current user's SID from
// the process token, and Windows paths mapped for the OS seam.
#pragma once

#include <optional>
#include <string>

#include "app/core/loading/recycle_restore.h"

namespace velk::app {

// "S-1-5-21-...", the user of the process token; none when it can't be read.
std::optional<std::string> current_user_sid();

RecycleBinSystem win32_recycle_bin_system();

}  // namespace velk::app
