// The peak memory of some work, measured in a child process: the
// child's resident-set high-water mark (getrusage) after the work, less the
// mark it started with, so what the test process held before does not count.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

namespace velk::image::testing {

// Under the address sanitizer freed blocks wait in its quarantine, so work
// that allocates and frees band after band shows a peak it never held.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakHoldsFreedBlocks = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPeakHoldsFreedBlocks = true;
#else
inline constexpr bool kPeakHoldsFreedBlocks = false;
#endif
#else
inline constexpr bool kPeakHoldsFreedBlocks = false;
#endif

// None when the child could not be started or did not report.
template <class Work>
std::optional<uint64_t> child_peak_growth(Work&& work) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    close(fds[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    work();
    getrusage(RUSAGE_SELF, &after);
    const uint64_t grown = uint64_t(after.ru_maxrss - before.ru_maxrss) * 1024;  // ru_maxrss is in KiB
    const bool sent = write(fds[1], &grown, sizeof grown) == ssize_t(sizeof grown);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  uint64_t grown = 0;
  const bool got = read(fds[0], &grown, sizeof grown) == ssize_t(sizeof grown);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return grown;
}

}  // namespace velk::image::testing
