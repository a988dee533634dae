// Whole BPG files through decode_bpg over a fake back end whose pictures take
// their layout, depth and plane lengths from the input's last bytes, so that
// pictures unlike their header are tried too: no crash, no read past a
// plane, and a decoded image has the header's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "image/decode/bpg_picture.h"

namespace {

using namespace velk::image;
using velk::Result;

std::span<const uint8_t> g_input;

Result<std::vector<BpgDecodedPicture>, ImageError> fake_decode(const BpgHeader& header, std::span<const BpgHevcStream> streams) {
  std::vector<BpgDecodedPicture> pictures;
  const uint8_t knob = g_input.empty() ? 0 : g_input.back();
  const uint8_t cut = g_input.size() > 1 ? g_input[g_input.size() - 2] : 0;
  for (const BpgHevcStream& s : streams) {
    BpgDecodedPicture p;
    p.format = "fuzz";
    p.width = static_cast<uint32_t>(s.coded_width) - (knob & 1);
    p.height = static_cast<uint32_t>(s.coded_height);
    p.chroma_format = (knob & 2) ? (knob >> 2) % 4 : s.chroma_format;
    p.bit_depth = (knob & 0x40) ? 8 : header.bit_depth;
    const uint32_t kind = knob >> 7;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    const size_t sample = kind ? 2 : 1;
    const size_t full = static_cast<size_t>(s.coded_width) * s.coded_height * sample;
    bytes->assign(full > cut ? full - cut : 0, 0x5A);
    for (int i = 0; i < 3; ++i) {
      SamplePlane& plane = p.planes.planes[i];
      plane.kind = kind;
      plane.step = sample;
      plane.stride = static_cast<size_t>(s.coded_width) * sample / (i ? 2 : 1);
      plane.data = *bytes;
    }
    p.storage = bytes;
    pictures.push_back(std::move(p));
  }
  return pictures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (set_bpg_picture_decoder(&fake_decode), true);
  (void)installed;
  g_input = std::span<const uint8_t>(data, size);
  const auto header = parse_bpg_header(g_input);
  // Keep the pictures small enough for a quick run.
  if (header && uint64_t{header->width} * header->height > (1u << 20)) return 0;
  auto decoded = decode_bpg(g_input);
  if (decoded && (decoded->pixels.size() != size_t{decoded->stored_width} * decoded->stored_height * 4 ||
                  !header || decoded->stored_width != header->width))
    std::abort();
  return 0;
}
