// The panic hook: a fatal internal error is written to the log file on the
// failing thread, as one line, before the process ends, so that the next
// start can quote it. It never waits on a lock.
#pragma once

#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>

namespace velk::app {

// Where a panic was raised. `here()` takes its caller's place: through
// std::source_location where the library has it, else through the compiler
// builtins that stand behind it.
struct SourcePlace {
  const char* file = "";
  uint32_t line = 0;
  uint32_t column = 0;
#if defined(__cpp_lib_source_location)
  static constexpr SourcePlace here(std::source_location at = std::source_location::current()) {
    return {at.file_name(), at.line(), at.column()};
  }
#else
  static constexpr SourcePlace here(const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE(),
                                    uint32_t column = __builtin_COLUMN()) {
    return {file, line, column};
  }
#endif
};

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
