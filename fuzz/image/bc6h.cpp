// BC6H block parsing on arbitrary blocks, both signs: every mode's endpoint
// layout, transform and unquantisation must give no NaN, unsigned halves
// finite and never negative; the one infinity is signed mode 14's -32768,
// which the format itself makes -infinity.
#include <cstdlib>

#include "image/decode/bcn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t rgb[48];
  for (size_t at = 0; at + 16 <= size; at += 16)
    for (const bool is_signed : {false, true}) {
      velk::image::decode_bc6h_block(data + at, is_signed, rgb);
      for (const uint16_t h : rgb) {
        if ((h & 0x7C00) == 0x7C00 && !(is_signed && h == 0xFC00)) std::abort();
        if (!is_signed && (h & 0x8000)) std::abort();
      }
    }
  return 0;
}
