// The TIFF PackBits reader over arbitrary bytes.
#include "fuzz/image/tiff_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::image::fuzz::check_tiff_reader(32773, data, size);
  return 0;
}
