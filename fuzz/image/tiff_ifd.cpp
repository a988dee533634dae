// The TIFF directory layer over arbitrary bytes: every walk ends, every
// position it yields lies in the file, and every value read is bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/tiff_ifd.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto layout = tiff_layout(bytes);
  if (!layout) {
    if (tiff_open_page(bytes, 0).ok() || !tiff_list_pages(bytes).empty()) std::abort();
    return 0;
  }
  const auto chain = tiff_ifd_offsets(*layout);
  if (chain.size() > kTiffMaxIfds) std::abort();
  size_t budget = 1 << 16;  // keep one input's work small
  for (uint64_t offset : chain) {
    if (offset >= size) std::abort();
    for (const auto& entry : tiff_read_ifd(*layout, offset)) {
      const auto values = tiff_entry_values(*layout, entry);
      if (values.size() > entry.count || values.size() > size) std::abort();
      if (values.size() > budget) return 0;
      budget -= values.size();
    }
  }
  const auto pages = tiff_list_pages(bytes);
  for (const auto& page : pages)
    if (page.ifd_index >= chain.size()) std::abort();
  (void)tiff_open_page(bytes, chain.size());
  return 0;
}
