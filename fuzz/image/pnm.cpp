// The PNM and PFM decoders on arbitrary bytes.
#include "image/decode/pnm.h"
#include "fuzz/image/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::image::fuzz::check_decoder({data, size}, velk::image::probe_pnm, velk::image::decode_pnm);
  velk::image::fuzz::check_decoder({data, size}, velk::image::probe_pfm, velk::image::decode_pfm);
  return 0;
}
