// The JPEG 2000 decoder on arbitrary bytes: whole, reduced, cancellable and
// area decodes.
#include <algorithm>
#include <atomic>

#include "fuzz/image/codec_check.h"
#include "image/decode/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  const std::span<const uint8_t> file(data, size);
  const auto probe = probe_jpeg2000_size(file);
  if (!probe || uint64_t(probe->width) * probe->height > (1u << 16)) return 0;
  // Pictures within the product's limits may still need more memory than
  // the fuzzer grants: few components only.
  const uint8_t soc_siz[] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto siz = std::search(file.begin(), file.end(), std::begin(soc_siz), std::end(soc_siz));
  if (siz == file.end() || file.end() - siz < 42) return 0;
  if ((uint32_t(siz[40]) << 8 | siz[41]) > 4) return 0;
  for (const DecodeTarget target : {DecodeTarget{}, DecodeTarget{1, 3, 3}}) {
    const auto img = decode_jpeg2000(file, DecodeCall{0, target});
    if (img) fuzz::check_image(*img);
  }
  // A cancellable decode reads a tile-part at a time, walking the tile-parts first.
  std::atomic<bool> never{false};
  (void)decode_jpeg2000_image(file, 1, std::nullopt, CancelPoll{&never});
  auto area = decode_jpeg2000_image(file, 1, Jpeg2000Area{1, 1, 9, 7});
  if (area) (void)jpeg2000_to_rgba(**area, 0, 0);
  return 0;
}
