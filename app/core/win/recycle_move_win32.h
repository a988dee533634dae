// Moving files to the Recycle Bin through the shell's file operation, with
// its own UI suppressed: a file the shell would delete for good stops the
// whole operation, and a partly done one is put back. A shell without that
// operation gets the older SHFileOperationW, which asks itself before a
// deletion for good. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/loading/trash_records.h"

namespace velk::app {

// The paths are portable paths, and so are the moved files' paths reported
// back; their Recycle Bin items are Windows paths.
RecycleOutcome move_to_recycle_bin(uintptr_t owner_window, const std::vector<std::string>& paths);
// Puts a moved file back: its recorded item first, else by its path in the
// "$Recycle.Bin" folders, else through the shell's Recycle Bin folder.
RestoreOutcome restore_trashed_win32(const TrashedFile& file);

}  // namespace velk::app
