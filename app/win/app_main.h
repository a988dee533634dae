// The program's main function around the start-up: the wait for the
// instance that restarted this one, the timeline's origin, run_app, then
// the end of the run (app/core/process/app_exit: the teardown, the restart and the
// exit code).
#pragma once

#include "app/core/process/run_app.h"
#include "app/core/process/startup_timeline.h"

namespace velk::app {

// The start-up and the message loop (main.cpp).
StartupStatus run_app(StartupTimeline timeline);

// WinMain's body: the exit code.
int app_main();

}  // namespace velk::app
