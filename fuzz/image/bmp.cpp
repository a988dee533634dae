// The BMP decoder on arbitrary bytes. Missing rows and run-length data are
// allowed, so a few header bytes may ask for a canvas of 2^28 pixels: such
// inputs are probed only, to keep each run quick.
#include "image/decode/bmp.h"
#include "fuzz/image/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const auto probed = probe_bmp({data, size}, 0);
  if (probed && uint64_t(probed->width) * probed->height > (uint64_t(1) << 22)) return 0;
  fuzz::check_decoder({data, size}, probe_bmp, decode_bmp);
  return 0;
}
