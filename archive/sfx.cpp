/*
 * Locates an archive appended to a Windows executable. The section table gives the end of the PE
 * image, a window of the source is read from there, and each byte that could begin a 7z or RAR
 * signature is tested in place. A signature alone is not enough: the header behind it must also
 * pass its CRC, so a chance match in other data is passed over and the scan goes on.
 */
#include "archive/sfx.h"

#include <algorithm>
#include <array>
#include <vector>

#include "archive/crc32.h"
#include "kit/core/byte_reader.h"

namespace velk::archive {
namespace sfx_detail {

constexpr std::array<uint8_t, 6> k7zSignature = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::array<uint8_t, 6> kRarSignature = {'R', 'a', 'r', '!', 0x1A, 0x07};

bool read_exactly(const SourceReader& source, std::span<uint8_t> out, uint64_t offset) {
  auto n = read_full_at(source, out, offset);
  return n && *n == out.size();
}

// The end of the PE image: the furthest end of a section's raw data.
std::optional<uint64_t> image_end(const SourceReader& source, std::span<const uint8_t> prefix) {
  const uint64_t total = source.total_len();
  if (prefix.size() < 64 || prefix[0] != 'M' || prefix[1] != 'Z') return std::nullopt;
  const uint64_t pe = load_u32le(prefix, 0x3C);
  // pe is held in 64 bits, so adding to a 32-bit value from the file cannot wrap here or in the
  // table offset below.
  if (total < pe + 24) return std::nullopt;
  std::array<uint8_t, 24> header;
  if (!read_exactly(source, header, pe)) return std::nullopt;
  ByteReader h(header);
  if (!h.match(std::string_view("PE\0\0", 4))) return std::nullopt;
  h.skip(2);  // machine
  const uint16_t sections = h.u16le();
  h.seek(20);
  const uint16_t optional_header = h.u16le();
  if (sections < 1 || sections > 96) return std::nullopt;

  // The section table follows the optional header: with pe = 128 and an optional header of 240
  // bytes it starts at 128 + 24 + 240 = 392.
  const uint64_t table = pe + 24 + optional_header;
  const size_t table_size = size_t{40} * sections;
  if (total < table + table_size) return std::nullopt;
  std::vector<uint8_t> bytes(table_size);
  if (!read_exactly(source, bytes, table)) return std::nullopt;
  uint64_t end = 0;
  for (size_t i = 0; i < sections; ++i) {
    ByteReader s(std::span<const uint8_t>(bytes).subspan(i * 40, 40));
    s.seek(16);
    const uint64_t size_of_raw_data = s.u32le();
    const uint64_t pointer_to_raw_data = s.u32le();
    end = std::max(end, pointer_to_raw_data + size_of_raw_data);
  }
  // Also guarantees end <= total, which the subtraction total - *end in find_sfx_payload relies
  // on.
  if (total < end) return std::nullopt;
  return end;
}

// A 7z signature header whose CRC holds and whose next header lies inside
// the source.
bool is_7z_header(const SourceReader& source, uint64_t at) {
  const uint64_t total = source.total_len();
  if (at > total || total - at < 32) return false;
  std::array<uint8_t, 32> header;
  if (!read_exactly(source, header, at)) return false;
  ByteReader r(header);
  r.seek(8);
  const uint32_t start_header_crc = r.u32le();
  const uint64_t next_header_offset = r.u64le();
  const uint64_t next_header_size = r.u64le();
  // The CRC covers the 20 bytes from offset 12, among them the offset and size just read, so
  // neither is used before it has been checked.
  if (crc32(std::span<const uint8_t>(header).subspan(12)) != start_header_crc) return false;
  const uint64_t base = at + 32;
  if (next_header_offset > UINT64_MAX - base) return false;
  const uint64_t next = base + next_header_offset;
  if (next_header_size > UINT64_MAX - next) return false;
  return next + next_header_size <= total;
}

// A RAR archive header that checks out; `rest` runs from the signature to
// the end of the window.
bool is_rar_header(std::span<const uint8_t> rest) {
  if (rest.size() < 7) return false;
  if (rest[6] == 0) {  // RAR 1.5 to 4
    if (rest.size() < 20) return false;
    const size_t head_size = load_u16le(rest, 12);
    // head_size counts from offset 7, just past the signature. For 13, the header ends at 20 and
    // the CRC below runs over the 11 bytes from offset 9.
    if (head_size < 7 || rest.size() < head_size + 7) return false;
    if (rest[9] != 0x73) return false;
    const uint32_t crc = crc32(rest.subspan(9, head_size - 2));
    return (crc & 0xFFFF) == load_u16le(rest, 7);
  }
  if (rest[6] == 1 && rest.size() >= 8 && rest[7] == 0) {  // RAR 5
    uint64_t size = 0;
    size_t length = 0;
    // The size is stored seven bits a byte, lowest first, with the top bit meaning that more
    // follow: 0x8D 0x01 gives 13 + (1 << 7) = 141. Stopping after ten bytes keeps the shift at 63
    // or less.
    for (;;) {
      if (length == 10 || 12 + length >= rest.size()) return false;
      const uint8_t b = rest[12 + length];
      size |= uint64_t(b & 0x7F) << (7 * length);
      ++length;
      if (!(b & 0x80)) break;
    }
    const uint64_t room = rest.size() - 12 - length;
    if (size > room) return false;
    const uint32_t crc = crc32(rest.subspan(12, length + static_cast<size_t>(size)));
    return crc == load_u32le(rest, 8);
  }
  return false;
}

}  // namespace sfx_detail

SfxPayload find_sfx_payload(const SourceReader& source, std::span<const uint8_t> prefix) {
  const auto end = sfx_detail::image_end(source, prefix);
  if (!end) return {};
  const uint64_t total = source.total_len();
  // The window is cut at the end of the source: with 500,000 bytes left after the image it holds
  // 500,000, not the full MiB. With nothing left it is empty and the loop never runs.
  const uint64_t window_end = std::min(total, *end + std::min(kSfxSearchWindow, total - *end));
  std::vector<uint8_t> window(static_cast<size_t>(window_end - *end));
  if (!sfx_detail::read_exactly(source, window, *end)) return {};

  const std::span<const uint8_t> w(window);
  for (size_t i = 0; i + 6 <= w.size(); ++i) {
    // Both signatures begin with a byte that is rare enough to skip to.
    if (w[i] != sfx_detail::k7zSignature[0] && w[i] != sfx_detail::kRarSignature[0]) continue;
    const auto rest = w.subspan(i);
    if (has_at(rest, 0, sfx_detail::k7zSignature) && sfx_detail::is_7z_header(source, *end + i))
      return {SfxKind::SevenZip, *end + i};
    if (has_at(rest, 0, sfx_detail::kRarSignature) && sfx_detail::is_rar_header(rest)) return {SfxKind::Rar, *end + i};
  }
  return {};
}

}  // namespace velk::archive
