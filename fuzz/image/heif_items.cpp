// HEIF item preparation on arbitrary bytes: bitstreams, grids and alpha.
#include <cstdlib>

#include "image/decode/heif_items.h"

// Aborts when a prepared picture's primary or alpha item breaks the tile rules; refused input just
// ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  auto prepared = prepare_heif_image({data, size});
  if (!prepared) return 0;
  auto check = [](const CodedItem& item) {
    if (item.tiles.empty() || item.tile_sizes.size() != item.tiles.size()) std::abort();
    // A grid of 2 rows and 3 columns needs exactly 6 tiles.
    if (item.grid && uint64_t(item.grid->rows) * item.grid->columns != item.tiles.size()) std::abort();
    uint64_t total = 0;
    for (const auto& t : item.tiles) total += t.size();
    // The limit holds for each item's tiles together, so primary and alpha are summed separately.
    if (total > kMaxCodedBytes) std::abort();
  };
  check(prepared->primary);
  if (prepared->alpha) check(*prepared->alpha);
  return 0;
}
