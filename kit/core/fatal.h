// fatal: the end of the process for a broken invariant of our own code.
// Nothing a file or a user can cause may reach it.
#pragma once

#include <string_view>

namespace velk {

// A hook that runs before the process aborts, e.g. to write the log line.
using FatalHook = void (*)(std::string_view message);
void set_fatal_hook(FatalHook hook);

[[noreturn]] void fatal(std::string_view message);

}  // namespace velk
