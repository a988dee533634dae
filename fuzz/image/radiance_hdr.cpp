// The Radiance HDR decoder on arbitrary bytes.
#include "image/decode/radiance_hdr.h"
#include "fuzz/image/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::image::fuzz::check_decoder({data, size}, velk::image::probe_radiance, velk::image::decode_radiance);
  return 0;
}
