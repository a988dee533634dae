// First-generation PVRTC on arbitrary blocks: power-of-two sides up to
// 64 x 64 at 2 and 4 bits per pixel, the payload cut or padded to its size.
#include <cstdlib>
#include <vector>

#include "image/decode/pvrtc.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t w = 1u << (data[0] % 7), h = 1u << (data[1] % 7);
  const PvrtcTexture f{uint8_t(data[0] & 0x80 ? 2 : 4), false};
  std::vector<uint8_t> payload(data + 2, data + size);
  payload.resize(size_t(*texture_payload_size(f, w, h)), 0);
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  if (!decode_pvrtc(payload, w, h, f, rgba)) std::abort();
  return 0;
}
