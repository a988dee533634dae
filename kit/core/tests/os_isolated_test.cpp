// The isolated run: an answer and shared memory come back; a crash, a hang
// or a runaway allocation in the child ends only the child.
#include "kit/core/os_isolated.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>

namespace velk::os {
namespace {

TEST(RunIsolated, AnswerAndSharedMemoryComeBack) {
  auto shared = SharedMemory::create(1 << 20);
  ASSERT_TRUE(shared.ok());
  const std::span<uint8_t> bytes = shared->bytes();
  EXPECT_EQ(bytes[12345], 0);
  auto r = run_isolated(
      [&] {
        std::memset(bytes.data(), 0xA5, bytes.size());
        return std::vector<uint8_t>{'d', 'o', 'n', 'e'};
      },
      {});
  ASSERT_TRUE(r.ok()) << r.error().detail;
  EXPECT_EQ(std::string(r->begin(), r->end()), "done");
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[bytes.size() - 1], 0xA5);
}

TEST(RunIsolated, FailuresEndOnlyTheChild) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> work;
    IsolatedFailure::Kind kind;
  };
  const Case cases[] = {
      {"abort", [] { std::abort(); return std::vector<uint8_t>{}; }, IsolatedFailure::Kind::Crashed},
      {"segfault", [] { std::raise(SIGSEGV); return std::vector<uint8_t>{}; }, IsolatedFailure::Kind::Crashed},
      {"hang",
       [] {
         for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
         return std::vector<uint8_t>{};
       },
       IsolatedFailure::Kind::TimedOut},
      {"throw", []() -> std::vector<uint8_t> { throw std::bad_alloc(); }, IsolatedFailure::Kind::OutOfMemory},
  };
  for (const Case& c : cases) {
    const uint64_t start = monotonic_ns();
    auto r = run_isolated(c.work, IsolatedLimits{300, 0});
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().detail;
    EXPECT_LT(monotonic_ns() - start, uint64_t(5'000'000'000)) << c.name;
  }
}

TEST(RunIsolated, MemoryCapStopsARunawayAllocation) {
  if (!isolated_memory_capped()) GTEST_SKIP() << "no memory cap in this build";
  auto r = run_isolated(
      [] {
        std::vector<uint8_t> huge(size_t(1) << 30, 1);
        return std::vector<uint8_t>{huge[12345]};
      },
      IsolatedLimits{10'000, uint64_t(64) << 20});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, IsolatedFailure::Kind::OutOfMemory) << r.error().detail;
}

}  // namespace
}  // namespace velk::os
