// ETC1 and ETC2 colour blocks on arbitrary bytes, and a small level of each
// format: opaque formats stay opaque, no crash.
#include <cstdlib>
#include <vector>

#include "image/decode/etc.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t rgba[64];
  for (size_t at = 0; at + 8 <= size; at += 8) {
    uint64_t block = 0;
    for (int i = 0; i < 8; ++i) block = block << 8 | data[at + size_t(i)];
    for (EtcFormat f : {EtcFormat::Etc1, EtcFormat::Rgb8, EtcFormat::Rgb8A1}) {
      decode_etc_colour_block(block, f, rgba);
      if (f != EtcFormat::Rgb8A1)
        for (int i = 3; i < 64; i += 4)
          if (rgba[i] != 255) std::abort();
    }
  }
  if (size < 2) return 0;
  const uint32_t w = 1 + data[0] % 13, h = 1 + data[1] % 13;
  const std::span<const uint8_t> payload(data + 2, size - 2);
  std::vector<float> out(size_t(w) * h * 4);
  for (EtcFormat f : {EtcFormat::Etc1, EtcFormat::Rgb8, EtcFormat::Rgb8A1, EtcFormat::Rgba8})
    decode_etc_level(payload, w, h, EtcTexture{f}, out);
  return 0;
}
