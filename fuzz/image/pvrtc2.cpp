// PVRTC2 on arbitrary blocks: any side up to 40 at 2 and 4 bits per pixel,
// hard flags and local palettes included, the payload cut or padded to size.
#include <cstdlib>
#include <vector>

#include "image/decode/pvrtc.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t w = 1 + data[0] % 40, h = 1 + data[1] % 40;
  const PvrtcTexture f{uint8_t(data[1] & 0x80 ? 2 : 4), true};
  std::vector<uint8_t> payload(data + 2, data + size);
  payload.resize(size_t(*texture_payload_size(f, w, h)), 0);
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  if (!decode_pvrtc(payload, w, h, f, rgba)) std::abort();
  return 0;
}
