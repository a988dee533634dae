// The DPX and Cineon decoder on arbitrary bytes.
#include "image/decode/film_scan.h"
#include "fuzz/image/raster_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small pictures only: the headers declare any size, the data rarely backs it.
  velk::image::fuzz::check_decoder({data, size}, velk::image::probe_film_scan, velk::image::decode_film_scan,
                                   uint64_t(1) << 18);
  return 0;
}
