// The delete confirmation window "VelkView.Confirm": a toolkit dialog over
// the viewer, modal by disabling and dimming it, that answers once with
// WM_APP+22 (1 confirmed, 0 cancelled; lParam 1 for a ticked "Don't ask me
// again" on a single file going to the Recycle Bin). UI thread.
#pragma once

#include <windows.h>

#include "app/core/loading/trash_records.h"

namespace velk::app {

// Closes an open confirmation without its answer, then builds and shows the
// new one over `viewer`. Null when no window could be made (no answer comes).
HWND run_confirm_dialog(HWND viewer, const DeleteConfirmRequest& request);

}  // namespace velk::app
