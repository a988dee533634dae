// The start-up password prompt's window: "VelkView.Password", a topmost
// popup 420 DIP wide at the system dpi and `ui_scale`, centred on the
// screen and kept in the work area, run in a local message loop until it
// closes. Its content here is a stand-in of system controls (a title, the
// archive's name, a password edit, Open and Cancel) until the program's
// own password view lands. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/password_prompt.h"
#include "kit/core/result.h"

namespace velk::app {

// Shows the prompt and runs its loop. A WM_QUIT seen there is posted again
// for the main loop. An error is the system's text when the window could
// not be made.
Result<PromptAnswer, std::string> run_startup_password_prompt(const PromptShow& show, uint32_t ui_scale,
                                                              bool light_theme);

// Closes an open prompt with no password (a hand-off arrived).
void close_startup_password_prompt();

// The stand-in's height in DIP.
inline constexpr double kPromptStandInHeightDip = 176;

}  // namespace velk::app
