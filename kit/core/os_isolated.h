// Work that may crash, hang or take all memory, run where that ends only the
// work: a child process of its own with a deadline and a memory cap. Bulk
// results go through SharedMemory made before the run; the short answer the
// work returns comes back through a private pipe. On Windows the work runs
// in the calling process (no isolation yet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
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
  void release();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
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

// Whether IsolatedLimits::memory_bytes is applied: not in sanitizer builds,
// whose shadow memory a cap would stop, nor where the work runs in process.
bool isolated_memory_capped();

// The bytes `work` returns, or why the child gave none.
Result<std::vector<uint8_t>, IsolatedFailure> run_isolated(const std::function<std::vector<uint8_t>()>& work,
                                                          const IsolatedLimits& limits);

}  // namespace velk::os
