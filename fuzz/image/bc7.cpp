// BC7 block parsing on arbitrary blocks: every mode, partition, rotation and
// index selection; reserved mode bytes give transparent black.
#include <cstdlib>

#include "image/decode/bcn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t rgba[64];
  for (size_t at = 0; at + 16 <= size; at += 16) {
    velk::image::decode_bc7_block(data + at, rgba);
    if (data[at] == 0)
      for (const uint8_t v : rgba)
        if (v != 0) std::abort();
  }
  return 0;
}
