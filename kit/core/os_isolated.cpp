// The parts of the isolated run that are the same on every platform.
#include "kit/core/os_isolated.h"

#include <algorithm>
#include <atomic>

#include "kit/core/os.h"

namespace velk::os {

namespace {

// Atomic because one thread may set the switch while another reads it.
std::atomic<bool> g_in_process{false};

}  // namespace

void run_isolated_jobs_in_process(bool on) { g_in_process = on; }
bool isolated_jobs_in_process() { return g_in_process.load(); }

uint64_t isolated_cpu_seconds(const IsolatedLimits& limits) {
  // The deadline is rounded up to whole seconds: 1500 ms on 4 processors gives 2 * 4 + 1 = 9.
  // Widening to 64 bits first keeps the added 999 from wrapping for deadlines near the 32-bit
  // limit.
  return (uint64_t(limits.deadline_ms) + 999) / 1000 * std::max(1u, processor_count()) + 1;
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(other.data_), size_(other.size_), mapping_(other.mapping_) {
  // The source returns to the default empty state, so only one object releases the memory. Its
  // address does not change, and spans taken before the move still point into it.
  other.data_ = nullptr;
  other.size_ = 0;
  other.mapping_ = 0;
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    mapping_ = other.mapping_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapping_ = 0;
  }
  return *this;
}

SharedMemory::~SharedMemory() { release(); }

}  // namespace velk::os
