/*
 * Finds the image-resources section by stepping over the header and the length-prefixed
 * colour-mode data, then walks its blocks until an id matches, returning views into the given
 * bytes.
 */
#include "image/decode/psd_resources.h"

#include "kit/core/byte_reader.h"

namespace velk::image {

std::optional<std::span<const uint8_t>> psd_image_resources(std::span<const uint8_t> file) {
  if (file.size() < 30) return std::nullopt;
  ByteReader r(file);
  r.seek(26);
  const uint32_t color_mode_length = r.u32be();
  if (!r.skip(color_mode_length)) return std::nullopt;
  const uint32_t length = r.u32be();
  const auto section = r.take(length);
  if (!r) return std::nullopt;
  return section;
}

std::optional<std::span<const uint8_t>> psd_find_resource(std::span<const uint8_t> resources, uint16_t id) {
  ByteReader r(resources);
  while (r.remaining() >= 12) {
    if (!r.match("8BIM")) return std::nullopt;
    const uint16_t block_id = r.u16be();
    const uint8_t name_length = r.u8();
    // The name field (length byte and name) is padded to an even size.
    const size_t name_rest = name_length + ((1 + name_length) % 2);
    // An empty name still has one pad byte; a name of 4 skips 5.
    if (!r.skip(name_rest)) return std::nullopt;
    const uint32_t size = r.u32be();
    const auto data = r.take(size);
    if (!r) return std::nullopt;
    if (block_id == id) return data;
    // The pad is skipped only after a mismatch, so a matching last block may lack it.
    if (size % 2 == 1 && !r.skip(1)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velk::image
