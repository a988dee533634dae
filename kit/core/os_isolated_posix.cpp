// The isolated run on POSIX: fork, a pipe for the answer, setrlimit for
// memory and CPU time, SIGKILL at the deadline and when the parent dies. The child runs the work and leaves
// with _exit, so nothing of the parent's (atexit handlers, buffered output,
// sanitizer reports at exit) runs twice.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "kit/core/os_isolated.h"

namespace velk::os {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitOutOfMemory = 86;
constexpr int kExitThrew = 87;
constexpr int kExitWriteFailed = 88;
constexpr int kExitParentGone = 89;

// The data segment's size now, from /proc: the cap counts from there.
uint64_t current_data_bytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
  const int got = std::fscanf(f, "%lu %lu %lu %lu %lu %lu", &size, &resident, &shared, &text, &lib, &data);
  std::fclose(f);
  if (got != 6) return 0;
  return uint64_t(data) * uint64_t(::sysconf(_SC_PAGESIZE));
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

[[noreturn]] void run_child(int out, const std::function<std::vector<uint8_t>()>& work, uint64_t cap,
                           pid_t parent, uint64_t cpu_seconds) {
  // A killed parent takes the child with it; one that died before this
  // line is no longer the parent.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kExitParentGone);
  // A crash ends the child as the system ends it: handlers inherited from
  // the parent (a sanitizer's, a fuzzer's) would report it as the parent's.
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGALRM, SIGINT, SIGTERM, SIGXCPU})
    ::signal(sig, SIG_DFL);
  // Spinning stops even while the parent cannot watch the deadline (stopped).
  const rlimit cpu{rlim_t(cpu_seconds), rlim_t(cpu_seconds + 1)};
  ::setrlimit(RLIMIT_CPU, &cpu);
  // Sanitizers reserve terabytes of shadow memory; a cap would stop them.
  // Their reports are kept; a library's own last words (a panic's) are not.
  if (isolated_memory_capped()) {
    if (cap != 0) {
      const rlimit limit{rlim_t(cap), rlim_t(cap)};
      ::setrlimit(RLIMIT_DATA, &limit);
    }
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) ::dup2(null, 2);
  }
  int code = kExitDone;
  try {
    const std::vector<uint8_t> answer = work();
    if (!write_all(out, answer.data(), answer.size())) code = kExitWriteFailed;
  } catch (const std::bad_alloc&) {
    code = kExitOutOfMemory;
  } catch (...) {
    code = kExitThrew;
  }
  ::_exit(code);
}

uint64_t now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1'000'000;
}

IsolatedFailure failure(IsolatedFailure::Kind kind, std::string detail) { return IsolatedFailure{kind, std::move(detail)}; }

}  // namespace

bool isolated_memory_capped() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

Result<SharedMemory, OsError> SharedMemory::create(size_t bytes) {
  SharedMemory m;
  if (bytes == 0) return m;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Err(OsError{OsError::Kind::Other, errno, std::string("can't map shared memory: ") + std::strerror(errno)});
  m.data_ = static_cast<uint8_t*>(p);
  m.size_ = bytes;
  return m;
}

void SharedMemory::release() {
  if (data_) ::munmap(data_, size_);
}

Result<std::vector<uint8_t>, IsolatedFailure> run_isolated(const std::function<std::vector<uint8_t>()>& work,
                                                          const IsolatedLimits& limits) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return Err(failure(IsolatedFailure::Kind::NotStarted, std::string("pipe: ") + std::strerror(errno)));
  const uint64_t cap = limits.memory_bytes == 0 ? 0 : current_data_bytes() + limits.memory_bytes;
  const pid_t parent = ::getpid();
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int code = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return Err(failure(IsolatedFailure::Kind::NotStarted, std::string("fork: ") + std::strerror(code)));
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    run_child(pipe_fds[1], work, cap, parent, isolated_cpu_seconds(limits));
  }
  ::close(pipe_fds[1]);
  const int in = pipe_fds[0];

  std::vector<uint8_t> answer;
  uint8_t piece[65536];
  const uint64_t deadline = now_ms() + limits.deadline_ms;
  bool timed_out = false;
  for (;;) {
    const uint64_t now = now_ms();
    if (now >= deadline) {
      timed_out = true;
      break;
    }
    pollfd p{in, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(std::min<uint64_t>(deadline - now, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(in, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.insert(answer.end(), piece, piece + n);
  }
  ::close(in);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out)
    return Err(failure(IsolatedFailure::Kind::TimedOut, std::to_string(limits.deadline_ms / 1000) + " s"));
  if (WIFSIGNALED(status)) return Err(failure(IsolatedFailure::Kind::Crashed, strsignal(WTERMSIG(status))));
  if (!WIFEXITED(status)) return Err(failure(IsolatedFailure::Kind::Crashed, "ended"));
  switch (WEXITSTATUS(status)) {
    case kExitDone: return answer;
    case kExitOutOfMemory: return Err(failure(IsolatedFailure::Kind::OutOfMemory, "out of memory"));
    default: return Err(failure(IsolatedFailure::Kind::Crashed, "exit code " + std::to_string(WEXITSTATUS(status))));
  }
}

Result<std::vector<uint8_t>, IsolatedFailure> run_isolated_job(const IsolatedJob& job, std::span<const uint8_t> params,
                                                              std::span<const uint8_t> data, SharedMemory* shared,
                                                              const IsolatedLimits& limits) {
  const IsolatedInput input{params, data, shared ? shared->bytes() : std::span<uint8_t>{}};
  if (isolated_jobs_in_process()) return job.run(input);
  return run_isolated([&] { return job.run(input); }, limits);
}

void set_isolated_child_program(std::string_view) {}

// A fork needs no second start: the child runs the job where it was called.
void serve_isolated_child(std::span<const IsolatedJob>) {}

}  // namespace velk::os
