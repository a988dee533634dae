// What a decode that runs in steps (bands of rows, tiles) asks between them:
// the cancel flag of its context and, where a test watches the work, an
// observer told how many steps are done before each poll and once more when
// the decode ends, stopped or not.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace velk::image {

struct CancelPoll {
  const std::atomic<bool>* flag = nullptr;
  std::function<void(uint64_t done)> watch;

  // True when the decode is to stop after `done` steps.
  bool stop(uint64_t done) const {
    if (watch) watch(done);
    return flag && flag->load(std::memory_order_relaxed);
  }
  void finished(uint64_t done) const {
    if (watch) watch(done);
  }
};

}  // namespace velk::image
