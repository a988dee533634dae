// The start-up password prompt: the prompt window without an owner, centred
// on the primary screen, topmost with a taskbar button, waited for in a
// nested message loop. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/book/password_prompt.h"
#include "kit/core/result.h"

namespace velk::app {

// Shows the prompt and waits for its answer. A WM_QUIT seen meanwhile is
// posted again for the main loop. An error is the system's text when the
// window could not be made.
Result<PromptAnswer, std::string> run_startup_password_prompt(const PromptShow& show, uint32_t ui_scale);

// Closes an open prompt with no password (a hand-off arrived).
void close_startup_password_prompt();

}  // namespace velk::app
