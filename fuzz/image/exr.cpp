// The OpenEXR decoder on arbitrary bytes.
#include "image/decode/exr.h"
#include "fuzz/image/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::image::fuzz::check_decoder({data, size}, velk::image::probe_exr, velk::image::decode_exr);
  return 0;
}
