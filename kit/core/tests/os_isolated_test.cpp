// The isolated run: an answer and shared memory come back; a crash, a hang
// or a runaway allocation in the child ends only the child.
#include "kit/core/os_isolated.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <thread>

namespace velk::os {
namespace os_isolated_test {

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

int g_job_runs = 0;

std::vector<uint8_t> counting_job(const IsolatedInput& input) {
  ++g_job_runs;  // seen by the caller only when the job ran in its process
  return std::vector<uint8_t>(input.data.begin(), input.data.end());
}

TEST(RunIsolated, JobsRunInThisProcessWhileAskedTo) {
  const IsolatedJob job{"counting", counting_job};
  const std::vector<uint8_t> data{1, 2, 3};
  g_job_runs = 0;
  auto forked = run_isolated_job(job, {}, data, nullptr, {});
  ASSERT_TRUE(forked.ok()) << forked.error().detail;
  EXPECT_EQ(*forked, data);
  EXPECT_EQ(g_job_runs, 0);
  run_isolated_jobs_in_process(true);
  auto here = run_isolated_job(job, {}, data, nullptr, {});
  run_isolated_jobs_in_process(false);
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(*here, data);
  EXPECT_EQ(g_job_runs, 1);
  EXPECT_FALSE(isolated_jobs_in_process());
}

TEST(RunIsolated, FailuresEndOnlyTheChild) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> work;
    IsolatedFailure::Kind kind;
  };
  // Only the hang waits out its deadline; the others have one a loaded
  // machine can't miss, so a late child is never taken for a hung one.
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
    const uint32_t deadline_ms = c.kind == IsolatedFailure::Kind::TimedOut ? 300 : 120'000;
    auto r = run_isolated(c.work, IsolatedLimits{deadline_ms, 0});
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().detail;
  }
}

uint64_t read_u64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v = 0;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

TEST(RunIsolated, TheChildHasAParentDeathSignalAndACpuLimit) {
  const IsolatedLimits limits{2'500, 0};
  auto r = run_isolated(
      [] {
        int death = 0;
        ::prctl(PR_GET_PDEATHSIG, &death);
        rlimit cpu{};
        ::getrlimit(RLIMIT_CPU, &cpu);
        std::vector<uint8_t> out(24);
        const uint64_t values[3] = {uint64_t(death), uint64_t(cpu.rlim_cur), uint64_t(cpu.rlim_max)};
        std::memcpy(out.data(), values, sizeof values);
        return out;
      },
      limits);
  ASSERT_TRUE(r.ok()) << r.error().detail;
  ASSERT_EQ(r->size(), 24u);
  EXPECT_EQ(read_u64(*r, 0), uint64_t(SIGKILL));
  EXPECT_EQ(isolated_cpu_seconds(limits), 3u * std::max(1u, processor_count()) + 1);
  EXPECT_EQ(read_u64(*r, 8), isolated_cpu_seconds(limits));
  EXPECT_EQ(read_u64(*r, 16), isolated_cpu_seconds(limits) + 1);
}

TEST(RunIsolated, AChildThatSpinsEndsWithItsKilledParent) {
  // The spinning child holds the write end of `alive`: its end is the
  // pipe's end. `started` says it runs.
  int alive[2], started[2];
  ASSERT_EQ(::pipe(alive), 0);
  ASSERT_EQ(::pipe(started), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ::close(alive[0]);
    ::close(started[0]);
    (void)run_isolated(
        [&] {
          (void)!::write(started[1], "s", 1);
          for (volatile uint64_t i = 0;; i = i + 1) {
          }
          return std::vector<uint8_t>{};
        },
        IsolatedLimits{3'600'000, 0});
    ::_exit(0);
  }
  ::close(alive[1]);
  ::close(started[1]);
  char c = 0;
  ASSERT_EQ(::read(started[0], &c, 1), 1);
  ::close(started[0]);
  ::kill(parent, SIGKILL);
  int status = 0;
  ::waitpid(parent, &status, 0);
  // A guard only: the child's end arrives at once.
  pollfd p{alive[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60'000), 1) << "the child outlived its parent";
  EXPECT_EQ(::read(alive[0], &c, 1), 0);
  ::close(alive[0]);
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

}  // namespace os_isolated_test
}  // namespace velk::os
