// The JPEG XL decoder and its frame source on arbitrary bytes.
#include "image/decode/jxl.h"
#include "fuzz/image/codec_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> file(data, size);
  const auto probe = probe_jxl(file, 0);
  // Pictures within the product's limits may still need more memory than
  // the fuzzer grants: keep to small ones.
  if (!probe || uint64_t(probe->width) * probe->height > (1u << 20)) return 0;
  const auto img = decode_jxl(file, DecodeCall{});
  if (img) {
    if (img->full_width != probe->width || img->full_height != probe->height) std::abort();
    fuzz::check_image(*img);
  }
  fuzz::check_frames(data, size, 8);
  return 0;
}
