// Work that may crash, hang or take all memory, run where that ends only the
// work: a child process of its own with a deadline and a memory cap. Bulk
// results go through SharedMemory made before the run; the short answer the
// work returns comes back through a private pipe. POSIX forks; Windows starts
// the program's own executable again, in a job object, and the child finds
// the work by name (see serve_isolated_child).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::os {

// Zeroed memory that an isolated child writes and its parent reads.
class SharedMemory {
 public:
  static Result<SharedMemory, OsError> create(size_t bytes);
  SharedMemory() = default;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  std::span<uint8_t> bytes() const { return {data_, size_}; }

 private:
  friend struct SharedMemoryAccess;
  void release();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uintptr_t mapping_ = 0;  // the section a Windows child maps again
};

struct IsolatedLimits {
  uint32_t deadline_ms = 10'000;
  // Memory the child may take beyond what it shares with its parent.
  uint64_t memory_bytes = uint64_t(2) << 30;
};

struct IsolatedFailure {
  enum class Kind : uint8_t { Crashed, TimedOut, OutOfMemory, NotStarted };
  Kind kind = Kind::Crashed;
  std::string detail;  // the signal or exit code, the system's text
};

// The CPU seconds a child may use (soft limit; the hard one is a second
// more): the deadline's, on every processor, and one more. A child whose
// parent cannot end it (stopped) stops there; one whose parent died is
// killed with it.
uint64_t isolated_cpu_seconds(const IsolatedLimits& limits);

// Whether IsolatedLimits::memory_bytes is applied: not in sanitizer builds,
// whose shadow memory a cap would stop, nor where the work runs in process.
bool isolated_memory_capped();

// What a job is given: small parameters, the bulk data it reads, and the
// shared memory it may write.
struct IsolatedInput {
  std::span<const uint8_t> params;
  std::span<const uint8_t> data;
  std::span<uint8_t> shared;
};

// Work a fresh copy of the program can run: a plain function, found by its
// name in the child.
struct IsolatedJob {
  std::string_view name;
  std::vector<uint8_t> (*run)(const IsolatedInput& input);
};

// The bytes the job returns, or why the child gave none. `shared` may be
// null; what the child wrote to it is there when the job succeeded.
Result<std::vector<uint8_t>, IsolatedFailure> run_isolated_job(const IsolatedJob& job, std::span<const uint8_t> params,
                                                              std::span<const uint8_t> data, SharedMemory* shared,
                                                              const IsolatedLimits& limits);

// While on, isolated jobs run in this process, as plain calls: for fuzz
// targets, where a fork of the sanitized fuzzer for every input was the
// cost that mattered. Work that crashes then ends the process; the limits
// are not applied.
void run_isolated_jobs_in_process(bool on);
bool isolated_jobs_in_process();

// The program a Windows isolated child runs: this process's own executable
// while unset. A DLL loaded into another program (the thumbnail provider in
// Explorer) names the program beside it, which serves the same jobs. A fork
// needs none.
void set_isolated_child_program(std::string_view path);

// Called first in main() of every program that runs isolated jobs. In a
// process started as an isolated child it runs the job of `jobs` it was
// started for and ends the process; anywhere else it returns at once.
void serve_isolated_child(std::span<const IsolatedJob> jobs);

// The bytes `work` returns, or why the child gave none. POSIX only: the child
// is a fork and may run any closure.
Result<std::vector<uint8_t>, IsolatedFailure> run_isolated(const std::function<std::vector<uint8_t>()>& work,
                                                          const IsolatedLimits& limits);

}  // namespace velk::os
