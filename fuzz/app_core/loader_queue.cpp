// The loader queue's ring against a plain double-ended queue: each input byte
// picks an operation (submit at the front, append a batch at the back, take
// the front job, take everything back); order and counts must agree.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "app/core/loading/loader.h"

namespace {

velk::app::LoaderJob job(uint32_t id) {
  velk::app::LoaderJob j;
  j.source = velk::app::FilePage{std::to_string(id)};
  return j;
}
uint32_t id_of(const velk::app::PageSource& page) {
  return uint32_t(std::stoul(std::get<velk::app::FilePage>(page).path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::app::LoaderQueue queue;
  std::deque<uint32_t> model;
  uint32_t next = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    switch (b % 4) {
      case 0:
        queue.submit(job(next));
        model.push_front(next++);
        break;
      case 1: {
        std::vector<velk::app::LoaderJob> batch;
        for (int k = 0; k < b / 4 % 24; ++k) {
          batch.push_back(job(next));
          model.push_back(next++);
        }
        queue.append(std::move(batch));
        break;
      }
      case 2:
        if (!model.empty()) {
          auto taken = queue.take_next();
          if (!taken || id_of(taken->source) != model.front()) __builtin_trap();
          model.pop_front();
        }
        break;
      default: {
        const auto pages = queue.take_queued();
        if (pages.size() != model.size()) __builtin_trap();
        for (size_t k = 0; k < pages.size(); ++k)
          if (id_of(pages[k]) != model[k]) __builtin_trap();
        model.clear();
      }
    }
    if (queue.queued() != model.size()) __builtin_trap();
  }
  return 0;
}
