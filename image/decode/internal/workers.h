// Work shared between the calling thread and started ones.
#pragma once

#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace velk::image::detail {

// Calls work() on this thread and on up to `workers - 1` started threads and
// returns when every call has. Each call takes items until none are left,
// so a thread the system will not start leaves its share to the others.
template <class Work>
void run_on_workers(size_t workers, const Work& work) {
  std::vector<std::jthread> threads;
  if (workers > 1) threads.reserve(workers - 1);
  try {
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(std::cref(work));
  } catch (const std::system_error&) {
  }
  work();
}

}  // namespace velk::image::detail
