// The ICO and CUR decoder on arbitrary bytes. Entries asking for more than
// 2^22 pixels are probed only, to keep each run quick.
#include "image/decode/ico.h"
#include "fuzz/image/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const auto probed = probe_ico_size({data, size}, 0);
  if (probed && uint64_t(probed->width) * probed->height > (uint64_t(1) << 22)) return 0;
  fuzz::check_decoder({data, size}, probe_ico_size, decode_ico);
  return 0;
}
