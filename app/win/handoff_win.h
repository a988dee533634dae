// The Win32 side of the single-instance hand-off, the drop target and
// paste: the instance mutex and window, the sender, the viewer's OLE drop
// target and the clipboard reader. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "app/core/process/handoff.h"
#include "app/core/process/launch.h"
#include "app/core/process/run_app.h"
#include "app/ui/viewer/core/model.h"

namespace velk::app {

// Start-up step 7. The first instance takes the mutex (kept for the life of
// the process) and makes the instance window, whose handler hands payloads
// to the viewer: none. A later start sends its path and bench file to that
// window and ends: success once delivered, else the not-responding text.
// A start that finds an instance ending (its window refusing the bytes)
// takes the mutex as soon as that one lets it go and is the first itself.
std::optional<StartupStatus> claim_single_instance(const LaunchRequest& request, uint64_t start_stamp);

// Once the viewer has ended: hand-offs refused, the window destroyed and the
// mutex let go, so that a start while this process still ends is its own.
void release_single_instance();

// The received record as the viewer's request: paths in the portable form.
HandoffRequest handoff_request_of(const HandoffRecord& record);

}  // namespace velk::app
