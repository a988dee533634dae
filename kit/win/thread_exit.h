// Ending a UI thread's resources before the thread or the process ends.
// Released later, by the destructors that run once the exit has ended the
// other threads and detached the system libraries, these objects hang until
// Wine kills the process.
#pragma once

namespace velk::kit {

// Destroys the calling thread's host windows, runs the deferred work, closes
// its menu, popups and tooltip and drops their drawing resources and its
// file dialog.
void release_thread_ui();
// Drops the thread's file dialog reference and the work queued after it.
void release_dialog_thread();
// Drops the process-wide Direct3D device (the next create_d3d_device makes
// a new one). The program's last step before its main function returns.
void release_shared_device();

}  // namespace velk::kit
