/*
 * Reads the table at the head of an icon or cursor file and picks the one image to show. probe_ico
 * drives the rest: read_ico_directory proves that each entry's range lies inside the file,
 * ico_entry_size takes the size from the image data itself rather than from the table, and the
 * candidates are then ranked. The chosen entry's data is a view into the caller's bytes, which
 * must outlive it.
 */
#include "image/decode/ico_dir.h"

#include <algorithm>

#include "image/decode/internal/embedded_codecs.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace ico_dir_detail {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// |v| of a stored 32-bit side; -2^31 gives 2^31.
uint32_t magnitude(uint32_t stored) {
  const int32_t v = int32_t(stored);
  // Unsigned negation wraps by definition, where -v would overflow for -2^31. A stored 0xFFFFFFF0
  // (-16) gives 16.
  return v < 0 ? uint32_t(0) - stored : stored;
}

}  // namespace ico_dir_detail

std::optional<std::vector<IcoDirEntry>> read_ico_directory(std::span<const uint8_t> bytes) {
  return read_ico_directory(bytes, bytes.size());
}

std::optional<std::vector<IcoDirEntry>> read_ico_directory(std::span<const uint8_t> bytes, uint64_t file_size) {
  ByteReader r(bytes);
  const uint16_t reserved = r.u16le();
  const uint16_t type = r.u16le();
  const uint16_t count = r.u16le();
  // 22 bytes is the smallest possible file: 6 of header and one 16-byte entry.
  if (!r || reserved != 0 || (type != 1 && type != 2) || count == 0 || file_size < 22) return std::nullopt;
  std::vector<IcoDirEntry> entries;
  entries.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    if (!r.skip(8)) return std::nullopt;
    const uint64_t size = r.u32le();
    const uint64_t offset = r.u32le();
    // Both values come from 32-bit fields, so their 64-bit sum cannot wrap.
    if (!r || offset + size > file_size) return std::nullopt;
    entries.push_back({offset, size});
  }
  return entries;
}

bool ico_entry_is_png(std::span<const uint8_t> data) {
  return data.size() >= sizeof ico_dir_detail::kPngSignature &&
         std::equal(std::begin(ico_dir_detail::kPngSignature), std::end(ico_dir_detail::kPngSignature), data.begin());
}

std::optional<IcoEntryChoice> ico_entry_size(std::span<const uint8_t> data) {
  if (ico_entry_is_png(data)) {
    auto size = detail::probe_embedded_png(data);
    if (!size) return std::nullopt;
    return IcoEntryChoice{data, size->width, size->height, 32};
  }
  if (data.size() < 16) return std::nullopt;
  // The stored height counts the colour rows and the mask rows together, so a 32-pixel icon stores
  // 64.
  return IcoEntryChoice{data, ico_dir_detail::magnitude(load_u32le(data, 4)),
                        ico_dir_detail::magnitude(load_u32le(data, 8)) / 2, load_u16le(data, 14)};
}

Result<IcoEntryChoice, ImageError> probe_ico(std::span<const uint8_t> bytes) {
  const auto dir = read_ico_directory(bytes);
  if (!dir) return Err(msg_decode_ico_file_truncated());
  std::optional<IcoEntryChoice> best;
  for (const IcoDirEntry& e : *dir) {
    const auto data = bytes.subspan(size_t(e.start), size_t(e.length));
    // A bitmap needs its full 40-byte info header. An entry that is too short is passed over, so
    // the others can still be chosen.
    if (data.size() < 8 || (data.size() <= 39 && !ico_entry_is_png(data))) continue;
    const auto entry = ico_entry_size(data);
    if (!entry) continue;
    const uint64_t area = uint64_t(entry->width) * entry->height;
    const uint64_t best_area = best ? uint64_t(best->width) * best->height : 0;
    if (!best || area > best_area || (area == best_area && entry->bit_count >= best->bit_count)) best = entry;
  }
  if (!best) return Err(image_error(ImageMsg::DecodeIcoNoImageOpened));
  return *best;
}

}  // namespace velk::image
