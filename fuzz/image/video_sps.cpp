// The SPS colour reader on arbitrary bytes, both codecs; the facts it gives
// must be ones the syntax can hold.
#include <cstdlib>

#include "image/decode/video_sps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> bytes(data, size);
  const SpsColorInfo info = read_hevc_sps_color(bytes);
  if (info.matrix && *info.matrix == 2) std::abort();
  (void)h264_sps_is_monochrome(bytes);
  const auto rbsp = unescape_rbsp(bytes);
  if (rbsp.size() > size) std::abort();
  return 0;
}
