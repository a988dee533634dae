/*
 * Runs the hook, if one is set, then prints the message to stderr and aborts; a hook that returns
 * does not stop the abort.
 */
#include "kit/core/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velk {
namespace {
std::atomic<FatalHook> g_hook{nullptr};
}

void set_fatal_hook(FatalHook hook) { g_hook.store(hook); }

void fatal(std::string_view message, SourcePlace where) {
  if (FatalHook hook = g_hook.load()) hook(message, where);
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace velk
