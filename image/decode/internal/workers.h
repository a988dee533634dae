// Work shared between the calling thread and started ones.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/core/os.h"

namespace velk::image::detail {

// Up to `count` threads running work(); fewer when the system will not start
// more. Each call should take items until none are left, so that a thread
// not started leaves its share to the others. They join when dropped.
template <class Work>
std::vector<std::jthread> start_workers(size_t count, const Work& work) {
  std::vector<std::jthread> threads;
  threads.reserve(count);
  try {
    for (size_t w = 0; w < count; ++w) threads.emplace_back(std::cref(work));
  } catch (const std::system_error&) {
  }
  return threads;
}

// Calls work() on this thread and on up to `workers - 1` started threads and
// returns when every call has.
template <class Work>
void run_on_workers(size_t workers, const Work& work) {
  const auto threads = start_workers(workers > 1 ? workers - 1 : 0, work);
  work();
}

// work(i) for every i below `count`, on up to one thread per processor.
template <class Work>
void for_each_on_workers(size_t count, const Work& work) {
  std::atomic<size_t> next{0};
  auto take = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
  };
  run_on_workers(std::min<size_t>(std::max(os::processor_count(), 1u), count), take);
}

}  // namespace velk::image::detail
