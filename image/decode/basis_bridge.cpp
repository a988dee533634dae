#include "image/decode/basis_bridge.h"

#include <atomic>
#include <mutex>

#include "image/decode/basis.h"

namespace {

std::once_flag setup_once;
std::atomic<uint32_t> setup_count{0};

// Our transcoder keeps its tables in constants; the guard stays so that the
// set-up runs once per process whatever it comes to hold.
void set_up_transcoder() { setup_count.fetch_add(1, std::memory_order_relaxed); }

// Set-up under the guard; false when the file cannot go to a transcoder.
bool begin(size_t length) {
  std::call_once(setup_once, set_up_transcoder);
  return length <= UINT32_MAX;
}

}  // namespace

extern "C" int32_t basis_get_info(const uint8_t* data, size_t length, uint32_t* width, uint32_t* height,
                                  uint8_t* is_hdr, uint8_t* two_channel) {
  *width = *height = 0;
  *is_hdr = *two_channel = 0;
  if (!begin(length)) return 1;
  const auto info = velk::image::basis_file_info({data, length});
  if (!info) return 1;
  *width = info->width, *height = info->height;
  *is_hdr = info->hdr, *two_channel = info->two_channel;
  return 0;
}

extern "C" int32_t basis_transcode(const uint8_t* data, size_t length, uint8_t half_float, void* output,
                                   uint64_t pixel_count) {
  if (!begin(length)) return 1;
  return int32_t(velk::image::basis_transcode_level({data, length}, half_float != 0, output, pixel_count));
}

extern "C" uint32_t basis_setup_runs(void) { return setup_count.load(std::memory_order_relaxed); }
