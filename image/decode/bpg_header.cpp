/*
 * Reads the BPG header and looks up extension records in it. Sizes and lengths are ue7 numbers
 * read in file order, so one reader position leads from the fixed bytes to the extension area and
 * on to the HEVC data. A lookup parses the header again and walks the records inside the range
 * found there.
 */
#include "image/decode/bpg_header.h"

#include "image/messages.h"

namespace velk::image {
namespace bpg_header_detail {

constexpr uint32_t kLimit30 = 1u << 30;

ImageError corrupt() { return image_error(ImageMsg::DecodeBpgHeaderCorrupt); }
ImageError truncated() { return image_error(ImageMsg::DecodeBpgFileTruncated); }

}  // namespace bpg_header_detail

Result<uint32_t, ImageError> read_bpg_ue7_limited(ByteReader& reader) {
  auto value = read_bpg_ue7(reader);
  if (value.ok() && *value >= bpg_header_detail::kLimit30) return Err(bpg_header_detail::corrupt());
  return value;
}

Result<uint32_t, ImageError> read_bpg_ue7(ByteReader& reader) {
  if (reader.remaining() == 0) return Err(bpg_header_detail::truncated());
  const uint8_t first = reader.u8();
  // Otherwise one number would have several spellings: 80 05 would also mean 5.
  if (first == 0x80) return Err(bpg_header_detail::corrupt());  // a leading zero group
  uint32_t value = first & 0x7F;
  uint8_t byte = first;
  for (int count = 1; byte & 0x80; ++count) {
    if (reader.remaining() == 0) return Err(bpg_header_detail::truncated());
    byte = reader.u8();
    // Five groups hold 35 bits, so the first may add just 4 and the fifth must end the number: 8F
    // FF FF FF 7F is 2^32 - 1. A short case is 87 68: 7 * 128 + 104 = 1000.
    if (count == 4 && ((first & 0x7F) > 15 || (byte & 0x80))) return Err(bpg_header_detail::corrupt());
    value = value << 7 | (byte & 0x7F);
  }
  return value;
}

Result<BpgHeader, ImageError> parse_bpg_header(std::span<const uint8_t> file) {
  ByteReader reader(file);
  if (!reader.match("\x42\x50\x47\xFB")) return Err(bpg_header_detail::corrupt());
  if (file.size() <= 5) return Err(bpg_header_detail::truncated());
  const uint8_t b4 = reader.u8();
  const uint8_t b5 = reader.u8();
  // The top three bits are the format, then one alpha bit and four depth bits: 0x32 gives format
  // 1, alpha1 set and depth 10.
  const uint8_t pixel_format = b4 >> 5;
  const bool alpha1 = (b4 & 0x10) != 0;
  const uint32_t depth_minus_8 = b4 & 0x0F;
  const uint8_t color_space = b5 >> 4;
  const bool has_extension = (b5 & 0x08) != 0;
  const bool alpha2 = (b5 & 0x04) != 0;
  if (pixel_format > 5 || depth_minus_8 > 6 || color_space > 4) return Err(bpg_header_detail::corrupt());
  if (pixel_format == 0 && (color_space != 0 || (alpha2 && !alpha1))) return Err(bpg_header_detail::corrupt());

  BpgHeader h;
  // Formats 4 and 5 repeat the 4:2:0 and 4:2:2 subsampling of 1 and 2, but without centred chroma.
  static constexpr uint8_t kChroma[6] = {0, 1, 2, 3, 1, 2};
  h.chroma_format = kChroma[pixel_format];
  h.chroma_centred = pixel_format == 1 || pixel_format == 2;
  h.bit_depth = depth_minus_8 + 8;
  h.color_space = color_space;
  h.alpha = alpha1;
  // The two bits are read together: both set means premultiplied alpha, alpha2 alone means CMYK.
  h.premultiplied = alpha1 && alpha2;
  h.cmyk = alpha2 && !alpha1;
  h.limited_range = (b5 & 0x02) != 0;

  auto width = read_bpg_ue7_limited(reader);
  if (!width) return Err(std::move(width).error());
  auto height = read_bpg_ue7_limited(reader);
  if (!height) return Err(std::move(height).error());
  if (*width == 0 || *height == 0) return Err(bpg_header_detail::corrupt());
  h.width = *width;
  h.height = *height;
  // The read also moves the reader to the extension length or the HEVC data.
  VELK_TRY(read_bpg_ue7_limited(reader));  // picture data length: checked, not used

  h.extension_start = h.extension_end = reader.position();
  if (has_extension) {
    auto length = read_bpg_ue7_limited(reader);
    if (!length) return Err(std::move(length).error());
    h.extension_start = reader.position();
    // This check keeps the extension range inside the file, which bpg_find_extension's subspan
    // relies on.
    if (*length > reader.remaining()) return Err(bpg_header_detail::truncated());
    h.extension_end = h.extension_start + *length;
  }
  h.hevc_header_pos = h.extension_end;
  return h;
}

std::optional<std::span<const uint8_t>> bpg_find_extension(std::span<const uint8_t> file, uint32_t tag) {
  auto header = parse_bpg_header(file);
  if (!header) return std::nullopt;
  ByteReader records(file.subspan(header->extension_start, header->extension_end - header->extension_start));
  while (!records.at_end()) {
    auto record_tag = read_bpg_ue7(records);
    if (!record_tag) return std::nullopt;
    auto length = read_bpg_ue7(records);
    // Tags may use the full 32 bits; lengths must stay below 2^30. Damage ends the search, but a
    // match found before it is still returned.
    if (!length || *length >= bpg_header_detail::kLimit30) return std::nullopt;
    auto data = records.take(*length);
    if (!data) return std::nullopt;
    if (*record_tag == tag) return *data;
  }
  return std::nullopt;
}

}  // namespace velk::image
