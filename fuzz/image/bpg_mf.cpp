// Whole BPG files through decode_bpg over the system-decoder route, with a
// fake decoder whose buffers take their layout, size and length from the
// input's first four bytes: pictures of any layout and any short buffer are
// refused or converted, never read past.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "image/decode/bpg_mf.h"
#include "image/decode/bpg_picture.h"

namespace {

using namespace velk::image;
using velk::Result;

uint8_t g_knobs[4];

MfDecodeResult fake_mf(std::span<const uint8_t>, uint32_t width, uint32_t height, uint8_t) {
  MfPicture p;
  p.layout = static_cast<MfPixelLayout>(g_knobs[0] % 7);
  p.width = width - std::min<uint32_t>(width, g_knobs[1] & 7);
  p.height = height - std::min<uint32_t>(height, g_knobs[1] >> 4);
  const uint64_t full = mf_picture_bytes(p.layout, p.width, p.height);
  const uint64_t cut = uint64_t{g_knobs[2]} * g_knobs[3];
  p.bytes.assign(full > cut ? full - cut : 0, 0xA5);
  return p;
}

Result<std::vector<BpgDecodedPicture>, ImageError> route(const BpgHeader& h, std::span<const BpgHevcStream> s) {
  return decode_bpg_pictures_mf(&fake_mf, h, s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (set_bpg_picture_decoder(&route), true);
  (void)installed;
  if (size < 4) return 0;
  std::copy(data, data + 4, g_knobs);
  const std::span<const uint8_t> file(data + 4, size - 4);
  const auto header = parse_bpg_header(file);
  // Keep the pictures small enough for a quick run.
  if (!header || uint64_t{header->width} * header->height > (1u << 20)) return 0;
  auto decoded = decode_bpg(file);
  if (decoded && (decoded->pixels.size() != size_t{header->width} * header->height * 4 ||
                  decoded->stored_width != header->width))
    std::abort();
  return 0;
}
