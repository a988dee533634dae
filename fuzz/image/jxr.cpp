// The JPEG XR bridge's header path, the whole decode through its isolated
// child (where jxrlib's crashes on damaged entropy data end only the child),
// and the sample conversion on arbitrary bytes. A fork of the fuzzer costs
// far more than the rest, so one input in 16 (by a hash of its bytes, the
// same on every run) takes the whole decode.
#include <cstdlib>
#include <vector>

#include "fuzz/image/codec_check.h"
#include "image/decode/internal/jxr.h"
#include "image/decode/jxr.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libjpegxr.so\nleak:libjxrglue.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  JxrInfo info{};
  if (jxr_get_info(data, size, &info) == 0) (void)jxr_sample_layout(info);
  uint32_t profile = 0;
  jxr_get_color_context(data, size, nullptr, &profile);
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  if (hash % 16 == 0)
    if (auto decoded = decode_jxr({data, size}, {}); decoded) fuzz::check_image(*decoded);

  // The first 10 bytes pose as jxrlib's answer, the rest as its pixels.
  if (size < 10) return 0;
  info = JxrInfo{};
  info.width = data[0] % 64 + 1;
  info.height = data[1] % 64 + 1;
  info.bits_per_unit = data[2];
  info.bit_depth = data[3] % 16;
  info.color_format = data[4] % 10;
  info.format_flags = data[5] & 0x70;
  info.bilevel_polarity = data[6] & 1;
  info.has_alpha = data[7] & 1;
  auto layout = jxr_sample_layout(info);
  if (!layout) return 0;
  const uint64_t stride = ((uint64_t(info.width) * info.bits_per_unit + 7) / 8 + 15) / 16 * 16;
  std::vector<uint8_t> raw(size_t(stride * info.height), 0);
  std::copy(data + 10, data + std::min<size_t>(size, 10 + raw.size()), raw.begin());
  const DecodedImage img = convert_jxr_samples(info, *layout, raw, stride);
  if (img.pixels.size() != size_t(info.width) * info.height * 4) std::abort();
  for (size_t i = 0; i < img.pixels.size(); i += 4)
    if (img.pixels[i] > img.pixels[i + 3] || img.pixels[i + 1] > img.pixels[i + 3] || img.pixels[i + 2] > img.pixels[i + 3])
      std::abort();
  return 0;
}
