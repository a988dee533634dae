// BPG header and extension records from arbitrary bytes: no crash, and what
// is found lies inside the file, within the header's extension range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/bpg_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  auto header = velk::image::parse_bpg_header(file);
  for (uint32_t tag : {1u, 2u, 5u}) {
    const auto found = velk::image::bpg_find_extension(file, tag);
    if (!found) continue;
    if (!header) std::abort();
    const auto start = static_cast<size_t>(found->data() - data);
    if (start < header->extension_start || start + found->size() > header->extension_end) std::abort();
  }
  if (header && (header->extension_start > header->extension_end || header->extension_end > size ||
                 header->width == 0 || header->height == 0 || header->width >= (1u << 30)))
    std::abort();
  return 0;
}
