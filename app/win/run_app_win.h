// The Windows program's start-up: run_app over the Win32 seams.
#pragma once

#include "app/core/process/run_app.h"
#include "app/core/process/startup_timeline.h"

namespace velk::app {

// The process's command line, without the program's own path, as UTF-8.
std::vector<std::string> process_arguments();

// Runs start-up and the viewer's message loop; an error text ends the run.
StartupStatus run_app_win32(StartupTimeline timeline);

}  // namespace velk::app
