// The WebP decoder and its frame source on arbitrary bytes.
#include "image/decode/webp.h"
#include "fuzz/image/codec_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> file(data, size);
  const auto probe = probe_webp(file, 0);
  if (!probe) return 0;
  // A canvas of tens of megapixels is legal and costs its size in every
  // composed frame: the harness keeps to small ones to stay fast.
  if (uint64_t(probe->width) * probe->height > (uint64_t(1) << 22)) return 0;
  for (const DecodeTarget target : {DecodeTarget{}, DecodeTarget{1, 7, 5}}) {
    const auto img = decode_webp(file, DecodeCall{0, target});
    if (!img) continue;
    if (img->full_width != probe->width || img->full_height != probe->height) std::abort();
    fuzz::check_image(*img);
  }
  fuzz::check_frames(data, size, 8);
  return 0;
}
