// Layer records and the compositor on arbitrary layer information: the input
// becomes the layer information of a small document without a composite.
// The first byte picks the colour mode, depth and PSB flag.
#include <cstdlib>
#include <vector>

#include "image/decode/psd_layers.h"
#include "image/decode/psd_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  if (size < 1) return 0;
  static constexpr uint16_t kModes[] = {1, 3, 4, 9, 8};
  static constexpr uint16_t kDepths[] = {8, 16, 32};
  PsdHeader h;
  h.color_mode = kModes[data[0] % 5];
  h.depth = kDepths[(data[0] >> 3) % 3];
  h.psb = (data[0] & 0x80) != 0;
  h.width = 13;
  h.height = 11;
  h.channels = h.color_mode == 4 ? 4 : 3;
  const std::span<const uint8_t> info(data + 1, size - 1);

  (void)psd_read_layer_records(info, h.psb);

  // The layer and mask section around it: lengths of 4 or 8 bytes.
  std::vector<uint8_t> section;
  const auto put = [&](uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) section.push_back(uint8_t(v >> (8 * i)));
  };
  const int width = h.psb ? 8 : 4;
  put(info.size() + width + 4, width);
  put(info.size(), width);
  section.insert(section.end(), info.begin(), info.end());
  put(0, 4);
  const auto result = composite_psd_layers(section, h, 0, DecodeContext{}, uint64_t(64) << 20);
  if (const auto* img = std::get_if<DecodedImage>(&result)) {
    if (img->pixels.size() != size_t(h.width) * h.height * 4) std::abort();
    for (size_t i = 0; i < img->pixels.size(); i += 4)
      if (img->pixels[i] > img->pixels[i + 3] || img->pixels[i + 1] > img->pixels[i + 3] ||
          img->pixels[i + 2] > img->pixels[i + 3])
        std::abort();
  }
  return 0;
}
