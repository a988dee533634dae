// What the program's small toolkit dialogs share on Windows: the work area
// they are kept in and their DWM corner and dark-mode attributes.
#pragma once

#include <windows.h>

#include <optional>

#include "app/core/password_prompt.h"

namespace velk::app {

// The work area of the monitor nearest the point; none without monitor information.
std::optional<WorkRect> work_area_near(POINT point);
// Round corners, and the dark frame in the dark theme; failures are ignored.
void set_dialog_dwm_attributes(HWND dialog);

}  // namespace velk::app
