// The panic hook: a fatal internal error is written to the log file on the
// failing thread, as one line, before the process ends, so that the next
// start can quote it. It never waits on a lock.
#pragma once

#include <string>
#include <string_view>

#include "kit/core/fatal.h"

namespace velk::app {

// Marks the calling thread as the program's UI thread ("main").
void mark_main_thread();
// The thread's own name, else "main" on the UI thread, else "unnamed".
std::string panic_thread_name();

// "panic on thread '{thread}': panicked at {file}:{line}:{column}" then, for
// a message, ":\n{message}"; then "\nopen: {note}" and "\n{backtrace}".
std::string panic_text(std::string_view thread, const SourcePlace& where, std::string_view message,
                       std::string_view open_note, std::string_view backtrace);

// The hook's body: nothing while the log has no path.
void panic_hook_log(std::string_view message, const SourcePlace& where);
// Installs it as velk::fatal's hook.
void install_panic_hook();

}  // namespace velk::app
