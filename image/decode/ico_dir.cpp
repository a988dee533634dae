#include "image/decode/ico_dir.h"

#include "kit/core/byte_reader.h"

namespace velk::image {

std::optional<std::vector<IcoDirEntry>> read_ico_directory(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  const uint16_t reserved = r.u16le();
  const uint16_t type = r.u16le();
  const uint16_t count = r.u16le();
  if (!r || reserved != 0 || (type != 1 && type != 2) || count == 0 || bytes.size() < 22) return std::nullopt;
  std::vector<IcoDirEntry> entries;
  entries.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    if (!r.skip(8)) return std::nullopt;
    const uint64_t size = r.u32le();
    const uint64_t offset = r.u32le();
    if (!r || offset + size > bytes.size()) return std::nullopt;
    entries.push_back({offset, size});
  }
  return entries;
}

}  // namespace velk::image
