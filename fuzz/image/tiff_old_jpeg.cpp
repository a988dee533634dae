// Old-style JPEG chunks over arbitrary bytes: a quantisation table, DC and
// AC tables and a scan taken from the input, the stream built around them
// and decoded at a small chunk size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/tiff_chunk.h"
#include "image/decode/tiff_codecs.h"

using namespace velk::image;

namespace {
// A Huffman table (16 counts and their codes) at the front of `rest`, or empty.
std::span<const uint8_t> take_huffman(std::span<const uint8_t>& rest) {
  if (rest.size() < 16) return {};
  size_t n = 16;
  for (size_t i = 0; i < 16; ++i) n += rest[i] % 17;
  if (rest.size() < n) return {};
  const auto table = rest.first(n);
  rest = rest.subspan(n);
  return table;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 + 64) return 0;
  TiffPageInfo info;
  info.width = info.chunk_width = 8 + data[0] % 56;
  info.height = info.chunk_height = 8 + data[1] % 56;
  info.samples = info.decoded_samples = 1 + data[2] % 3;
  info.photometric = info.samples == 3 && (data[2] & 4) ? 6 : 1;
  info.subsampling_h = info.subsampling_v = info.photometric == 6 ? 1 + (data[2] >> 3) % 2 : 1;
  info.jpeg_restart_interval = data[2] >> 4;
  info.compression = 6;
  info.decoded_bits = 8;
  std::span<const uint8_t> rest(data + 3, size - 3);
  info.jpeg_q_tables.push_back(rest.first(64));
  rest = rest.subspan(64);
  const auto dc = take_huffman(rest), ac = take_huffman(rest);
  if (dc.empty() || ac.empty()) return 0;
  info.jpeg_dc_tables.push_back(dc);
  info.jpeg_ac_tables.push_back(ac);
  const auto stream = synthesize_old_jpeg_stream(info, rest, info.chunk_height);
  if (!stream || stream->size() < rest.size()) std::abort();
  const auto pixels = tiff_decompress_whole_chunk(info, rest, info.chunk_height);
  if (pixels && pixels->data.size() != info.chunk_width * info.chunk_height * info.samples) std::abort();
  (void)patch_old_jpeg_scan_header(rest);
  return 0;
}
