// What the program's small toolkit windows share on Windows: the work area
// they are kept in, their DWM corner and dark-mode attributes and the
// popup window they are made in.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "app/core/book/password_prompt.h"

namespace velk::app {

// The work area of the monitor nearest the point; none without monitor information.
std::optional<WorkRect> work_area_near(POINT point);
// Round corners, and the dark frame in the dark theme; failures are ignored.
void set_dialog_dwm_attributes(HWND dialog);

// A shadowed popup of the class at the rectangle, owned by OWNER (none: no
// owner), with the DWM attributes set; null when it can't be made.
HWND make_popup_window(HWND owner, const wchar_t* class_name, std::string title, PromptRect at, DWORD ex_style = 0);

}  // namespace velk::app
