// The TGA decoder on arbitrary bytes.
#include "image/decode/tga.h"
#include "fuzz/image/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::image::fuzz::check_decoder({data, size}, velk::image::probe_tga, velk::image::decode_tga);
  return 0;
}
