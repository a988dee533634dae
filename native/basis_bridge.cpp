#include "native/basis_bridge.h"

#include <atomic>
#include <mutex>

namespace {

std::once_flag setup_once;
std::atomic<uint32_t> setup_count{0};

// The transcoder's global tables would be built here, once per process.
void set_up_transcoder() { setup_count.fetch_add(1, std::memory_order_relaxed); }

// Set-up under the guard; false when the file cannot go to a transcoder.
bool begin(size_t length) {
  std::call_once(setup_once, set_up_transcoder);
  return length <= UINT32_MAX;
}

}  // namespace

extern "C" int32_t basis_get_info(const uint8_t*, size_t length, uint32_t* width, uint32_t* height, uint8_t* is_hdr,
                                  uint8_t* two_channel) {
  *width = *height = 0;
  *is_hdr = *two_channel = 0;
  if (!begin(length)) return 1;
  return 1;  // no transcoder in this build
}

extern "C" int32_t basis_transcode(const uint8_t*, size_t length, uint8_t, void*, uint64_t) {
  if (!begin(length)) return 1;
  return 1;
}

extern "C" uint32_t basis_setup_runs(void) { return setup_count.load(std::memory_order_relaxed); }
