// Adjustment blocks of PSD layers on arbitrary bytes: the first byte picks
// the key, the rest is the block; then the lookup over the bytes as a run of
// tagged blocks, and each parsed adjustment applied to a few colours.
#include "image/decode/psd_adjust.h"

#include <array>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  if (size < 1) return 0;
  static constexpr std::array<std::string_view, 8> kKeys = {"curv", "nvrt", "post", "thrs",
                                                            "levl", "expA", "brit", "CgEd"};
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const auto apply = [](const Adjustment& a) {
    for (const PsdRgb& c : {PsdRgb{0, 0, 0}, PsdRgb{0.5f, 0.25f, 1}, PsdRgb{1, 1, 1}, PsdRgb{-1, 2, 0.7f}})
      for (bool grey : {false, true}) (void)psd_adjust_color(a, c, grey, grey ? 1.737f : 2.2f);
  };
  if (const auto a = parse_adjustment(kKeys[data[0] % kKeys.size()], bytes)) apply(*a);
  const LayerAdjustment found = find_layer_adjustment(bytes, (data[0] & 0x80) != 0);
  if (found.adjustment) apply(*found.adjustment);
  return 0;
}
