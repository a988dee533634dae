// EAC blocks on arbitrary bytes in every mode: values stay in their ranges;
// R11 and RG11 levels of both signs decode without a crash.
#include <cstdlib>
#include <vector>

#include "image/decode/etc.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t at = 0; at + 8 <= size; at += 8) {
    uint64_t block = 0;
    for (int i = 0; i < 8; ++i) block = block << 8 | data[at + size_t(i)];
    for (int32_t v : decode_eac_block(block, EacMode::Unsigned11))
      if (v < 0 || v > 2047) std::abort();
    for (int32_t v : decode_eac_block(block, EacMode::Signed11))
      if (v < -1023 || v > 1023) std::abort();
    for (int32_t v : decode_eac_block(block, EacMode::Alpha8))
      if (v < 0 || v > 255) std::abort();
  }
  if (size < 2) return 0;
  const uint32_t w = 1 + data[0] % 13, h = 1 + data[1] % 13;
  const std::span<const uint8_t> payload(data + 2, size - 2);
  std::vector<float> out(size_t(w) * h * 4);
  for (EtcFormat f : {EtcFormat::R11, EtcFormat::Rg11})
    for (bool s : {false, true}) {
      decode_etc_level(payload, w, h, EtcTexture{f, s}, out);
      for (float v : out)
        if (!(v >= -1.0f && v <= 1.0f)) std::abort();
    }
  return 0;
}
