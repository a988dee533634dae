/*
 * Walks a JPEG's marker segments up to the first scan and returns matching payloads as views into
 * the caller's bytes, which must outlive them.
 */
#include "image/decode/jpeg_segments.h"

#include "kit/core/byte_reader.h"

namespace velk::image {

std::vector<std::span<const uint8_t>> jpeg_find_segments(std::span<const uint8_t> file, uint8_t marker,
                                                         std::string_view identifier) {
  std::vector<std::span<const uint8_t>> found;
  if (file.size() < 6) return found;
  size_t pos = 2;  // behind the start-of-image marker
  // Each step is checked against the bytes left, so pos never passes the end and this subtraction
  // cannot wrap.
  while (file.size() - pos >= 4) {
    if (file[pos] != 0xFF) break;
    const uint8_t m = file[pos + 1];
    if (m == 0xD9 || m == 0xDA) break;  // end of image, start of scan
    if (m == 0xFF) {                    // fill byte
      pos += 1;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    const size_t length = load_u16be(file, pos + 2);
    if (length < 2 || length > file.size() - pos - 2) break;
    // The length counts its own two bytes: 16 leaves a payload of 14.
    const auto payload = file.subspan(pos + 4, length - 2);
    if (m == marker && has_at(payload, 0, identifier)) found.push_back(payload.subspan(identifier.size()));
    pos += 2 + length;
  }
  return found;
}

bool jpeg_has_adobe_segment(std::span<const uint8_t> file) {
  return !jpeg_find_segments(file, kJpegApp14, kJpegAdobeId).empty();
}

}  // namespace velk::image
