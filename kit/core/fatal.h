// fatal: the end of the process for a broken invariant of our own code.
// Nothing a file or a user can cause may reach it.
#pragma once

#include <cstdint>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace velk {

// A place in the source. `here()` takes its caller's place: through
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

// A hook that runs before the process aborts, e.g. to write the log line;
// `where` is the place that called fatal.
using FatalHook = void (*)(std::string_view message, const SourcePlace& where);
void set_fatal_hook(FatalHook hook);

[[noreturn]] void fatal(std::string_view message, SourcePlace where = SourcePlace::here());

}  // namespace velk
