// Fill blocks of PSD layers on arbitrary bytes, as a "SoCo" or "GdFl"
// block (first byte) and as a run of tagged blocks; each fill read is
// evaluated over a small document and at its corners.
#include <vector>

#include "image/decode/psd_fill.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  if (size < 1) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  std::vector<uint8_t> block = {'8', 'B', 'I', 'M'};
  const char* key = data[0] & 1 ? "GdFl" : "SoCo";
  block.insert(block.end(), key, key + 4);
  for (int s = 24; s >= 0; s -= 8) block.push_back(uint8_t(rest.size() >> s));
  block.insert(block.end(), rest.begin(), rest.end());
  const auto evaluate = [](const PsdFill& fill) {
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) (void)psd_fill_at(fill, x, y, 4, 4, (x ^ y) & 1);
    (void)psd_fill_at(fill, 0, 0, 1, 1, false);
    (void)psd_fill_at(fill, 299999, 299999, 300000, 300000, false);
  };
  if (const auto fill = read_psd_fill(block, false)) evaluate(*fill);
  if (const auto fill = read_psd_fill(rest, (data[0] & 2) != 0)) evaluate(*fill);
  return 0;
}
