// The JPEG decoder on arbitrary bytes: the whole-file decode at a small
// target (so the scaled paths run) with the gain-map route on, a cropped
// decode through the decompressor, and the gain-map metadata readers.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "image/decode/gainmap.h"
#include "image/decode/internal/turbojpeg.h"
#include "image/decode/jpeg.h"
#include "image/switches.h"

namespace {

using namespace velk::image;

// Pictures above this many pixels are only probed: libjpeg's buffers for a
// progressive file of the largest allowed size outgrow the fuzzer's memory.
constexpr uint64_t kMaxFuzzPixels = uint64_t(1) << 22;

void check(const DecodedImage& img) {
  if (img.stored_width == 0 || img.stored_height == 0) std::abort();
  if (img.stored_width > img.full_width || img.stored_height > img.full_height) std::abort();
  const size_t n = size_t(img.stored_width) * img.stored_height * 4;
  const bool damaged = img.other_flags & kDamagedFlag;
  if (img.pixels.size() != n) std::abort();
  if (img.half_plane && img.half_plane->size() != n) std::abort();
  // Opaque rows, then (on a damaged page) rows of transparent black.
  size_t i = 0;
  while (i < n && img.pixels[i + 3] == 255) i += 4;
  if (i % (size_t(img.stored_width) * 4) != 0 || img.opaque != (i == n) || (i < n && !damaged)) std::abort();
  for (; i < n; ++i)
    if (img.pixels[i] != 0) std::abort();
}

void crop(std::span<const uint8_t> file, uint32_t w, uint32_t h) {
  auto tj = tj::Decompressor::init();
  if (!tj || !tj->decompress_header(file) || !tj->set_scaling_factor({1, 2})) return;
  const uint32_t sw = tj::scaled(w, {1, 2}), sh = tj::scaled(h, {1, 2});
  const tj::CroppingRegion region{sw / 3, sh / 4, sw - sw / 3, sh / 2 + 1};
  if (!tj->set_cropping_region(region)) return;
  std::vector<uint8_t> out(size_t(region.w) * region.h * 4);
  const bool inked = tj->get(tj::Param::Colorspace) >= tj::kCsCmyk;
  (void)tj->decompress8(file, out, size_t(region.w) * 4, inked ? tj::PixelFormat::Cmyk : tj::PixelFormat::Bgra);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto prefix = find_gain_map_prefix(text)) (void)xmp_property_floats(text, *prefix, "GainMapMax");
  (void)xmp_property_floats(text, "hdrgm", "Gamma");

  // The gain map is read only when its picture is small enough here too.
  bool gain_map_small = true;
  if (const auto range = find_mpf_gain_map(file)) {
    if (range->start >= range->end || range->end > size) std::abort();
    const auto inner = read_jpeg_header(file.subspan(range->start, range->end - range->start));
    gain_map_small = inner && uint64_t(inner->width) * inner->height <= kMaxFuzzPixels;
    if (gain_map_small)
      if (const auto gm = parse_gain_map_xmp(file))
        if (gm->pixels.size() != size_t(gm->width) * gm->height * gm->channels) std::abort();
  }
  const auto header = read_jpeg_header(file);
  if (header && uint64_t(header->width) * header->height <= kMaxFuzzPixels) {
    DecodeCall call;
    call.target = {1, 24, 24};
    call.context.settings.hdr_decode_mode = gain_map_small ? HdrDecodeMode::Hdr : HdrDecodeMode::Sdr;
    if (const auto img = decode_jpeg(file, call)) check(*img);
    if (header->width >= 2 && header->height >= 2) crop(file, header->width, header->height);
  }
  return 0;
}
