// fatal hands its caller's place to the hook, then ends the process.
#include "kit/core/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velk {
namespace fatal_test {

void print_place(std::string_view message, const SourcePlace& where) {
  std::fprintf(stderr, "hook: %.*s at %s:%u\n", int(message.size()), message.data(), where.file, unsigned(where.line));
}

constexpr unsigned kFailingLine = __LINE__ + 3;  // the line of the fatal call below
[[noreturn]] void fail_here() {
  set_fatal_hook(print_place);
  fatal("broken");
}

TEST(FatalDeathTest, TheHookGetsTheCallersPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(fail_here(), "hook: broken at [^ ]*fatal_test.cpp:" + std::to_string(kFailingLine) + "\n");
}

}  // namespace fatal_test
}  // namespace velk
