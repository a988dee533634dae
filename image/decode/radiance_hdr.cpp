/*
 * Decodes scanlines of pixels with three mantissa bytes and a shared exponent into a half-float
 * plane and 8-bit pixels side by side. parse_radiance_header reads text lines up to an empty one,
 * then the resolution line, which sets the size, the scanline direction and where the data starts;
 * the probe needs no more. decode_radiance then unpacks one scanline at a time into a reused
 * buffer, through read_channel when it is run-length encoded, and places each pixel by the
 * header's directions.
 */
#include "image/decode/radiance_hdr.h"

#include <algorithm>
#include "image/decode/info_facts.h"
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/linear_srgb.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace radiance_hdr_detail {

// The line from `pos` to the next line feed (without it), or none.
std::optional<std::string_view> next_line(std::span<const uint8_t> b, size_t& pos) {
  // `pos` moves past the line feed only on success. A carriage return stays in the line; trim and
  // split treat it as whitespace.
  for (size_t p = pos; p < b.size(); ++p) {
    if (b[p] == '\n') {
      std::string_view line(reinterpret_cast<const char*>(b.data()) + pos, p - pos);
      pos = p + 1;
      return line;
    }
  }
  return std::nullopt;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// Tokens split on whitespace; non-ASCII whitespace never occurs in a valid
// resolution line, whose tokens are ASCII signs, letters and digits.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ascii_space(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !is_ascii_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::optional<uint64_t> parse_u64(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    // Tested before multiplying, so that v * 10 + d cannot wrap.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Fills one channel of an encoded scanline (every fourth byte of `line`).
Result<void, ImageError> read_channel(std::span<const uint8_t> b, size_t& pos, uint8_t* line, size_t length) {
  // A code above 128 repeats the next byte code - 128 times; 1 to 128 copies that many bytes. So
  // 131, 7 gives 7, 7, 7, and 2, 5, 9 gives 5, 9. `i` counts the channel's values, and a count
  // that would pass the end of the scanline is refused before anything of it is written.
  size_t i = 0;
  while (i < length) {
    if (pos >= b.size()) return Err(msg_decode_hdr_file_truncated());
    const uint32_t code = b[pos++];
    if (code == 0) return Err(image_error(ImageMsg::DecodeHdrScanlineCorrupt));
    if (code > 128) {
      const size_t count = code - 128;
      if (count > length - i) return Err(msg_decode_hdr_scanline_overflows());
      if (pos >= b.size()) return Err(msg_decode_hdr_file_truncated());
      const uint8_t v = b[pos++];
      for (size_t k = 0; k < count; ++k) line[4 * (i++)] = v;
    } else {
      const size_t count = code;
      if (count > length - i) return Err(msg_decode_hdr_scanline_overflows());
      if (b.size() - pos < count) return Err(msg_decode_hdr_file_truncated());
      for (size_t k = 0; k < count; ++k) line[4 * (i++)] = b[pos++];
    }
  }
  return {};
}

}  // namespace radiance_hdr_detail

Result<RadianceHeader, ImageError> parse_radiance_header(std::span<const uint8_t> bytes) {
  size_t pos = 0;
  for (;;) {
    const auto line = radiance_hdr_detail::next_line(bytes, pos);
    if (!line) return Err(msg_decode_hdr_file_truncated());
    if (line->empty()) break;
    // A header without this line is accepted; when it appears more than once, each is checked.
    if (line->starts_with("FORMAT=")) {
      // Read as UTF-8, invalid sequences replaced.
      const std::string value = utf16_to_utf8(utf8_to_utf16(line->substr(7)));
      const std::string_view v = radiance_hdr_detail::trim(value);
      if (v != "32-bit_rle_rgbe")
        return Err(format_image_message(ImageMsg::DecodeHdrFormatNotSupported, {{"value", std::string(v)}}));
    }
  }
  const auto res = radiance_hdr_detail::next_line(bytes, pos);
  if (!res) return Err(msg_decode_hdr_file_truncated());
  const auto tokens = radiance_hdr_detail::split(*res);
  const auto corrupt = [] { return Err(msg_decode_hdr_resolution_line_corrupt()); };
  if (tokens.size() != 4) return corrupt();
  const auto axis = [](std::string_view t) -> int {  // 0 bad; bit 1: X; bit 2: plus
    if (t.size() != 2 || (t[0] != '-' && t[0] != '+') || (t[1] != 'X' && t[1] != 'Y')) return 0;
    // Bit 0 marks a valid token, so that "-Y" gives 1 and not the 0 of a bad one; "+X" gives 7.
    return 1 | (t[1] == 'X' ? 2 : 0) | (t[0] == '+' ? 4 : 0);
  };
  const int a0 = axis(tokens[0]), a1 = axis(tokens[2]);
  const auto n0 = radiance_hdr_detail::parse_u64(tokens[1]), n1 = radiance_hdr_detail::parse_u64(tokens[3]);
  // The xor demands one X and one Y axis; two of the same are refused.
  if (!a0 || !a1 || ((a0 ^ a1) & 2) == 0 || !n0 || !n1) return corrupt();
  RadianceHeader h;
  // The axis named first runs from scanline to scanline. "-Y 480 +X 640" means 480 rows from the
  // top down, each of 640 pixels from the left; with X first, each scanline is a column.
  h.x_major = a0 & 2;
  const int x = h.x_major ? a0 : a1, y = h.x_major ? a1 : a0;
  h.width = h.x_major ? *n0 : *n1;
  h.height = h.x_major ? *n1 : *n0;
  h.left_to_right = x & 4;
  h.top_down = !(y & 4);
  h.data_offset = pos;
  // A side too large goes to the check as 0 instead of being cut to 32 bits: 4294967297 would
  // otherwise pass as 1.
  const auto side = [](uint64_t v) { return v > UINT32_MAX ? 0u : uint32_t(v); };
  auto size = check_image_size(side(h.width), side(h.height));
  if (!size) return Err(std::move(size).error());
  return h;
}

Result<StoredSize, ImageError> probe_radiance(std::span<const uint8_t> bytes, uint64_t) {
  auto h = parse_radiance_header(bytes);
  if (!h) return Err(std::move(h).error());
  return StoredSize{uint32_t(h->width), uint32_t(h->height)};
}

Result<DecodedImage, ImageError> decode_radiance(std::span<const uint8_t> bytes, const DecodeCall&) {
  auto parsed = parse_radiance_header(bytes);
  if (!parsed) return Err(std::move(parsed).error());
  const RadianceHeader h = *parsed;
  const size_t width = size_t(h.width), height = size_t(h.height);  // checked to 2^28 pixels
  const size_t length = h.x_major ? height : width;
  const size_t count = h.x_major ? width : height;
  // Every scanline takes at least four bytes.
  if (count > (bytes.size() - h.data_offset) / 4) return Err(msg_decode_hdr_file_truncated());

  PixelBytes line = zeroed_byte_buffer(length * 4);
  DecodedImage img;
  img.pixels = zeroed_byte_buffer(width * height * 4);
  // Filled with 1.0 for the alpha, as store_linear_rgb is given only red, green and blue.
  HalfPlane plane(width * height * 4, float_to_half(1.0f));
  const auto& table = linear_srgb_table();
  size_t pos = h.data_offset;
  for (size_t s = 0; s < count; ++s) {
    if (bytes.size() - pos < 4) return Err(msg_decode_hdr_file_truncated());
    const uint8_t* p = bytes.data() + pos;
    // Two bytes of 2 and a big-endian length below 32768 open an encoded scanline: 640 is written
    // 2, 2, 2, 128. Anything else is read as plain pixels of four bytes, and the choice is made
    // anew for each scanline.
    if (length >= 8 && length <= 32767 && p[0] == 2 && p[1] == 2 && p[2] < 128) {
      if ((size_t(p[2]) << 8 | p[3]) != length) return Err(image_error(ImageMsg::DecodeHdrScanlineLengthMismatch));
      pos += 4;
      // The channels follow one another, each for the whole scanline; starting at byte c
      // interleaves them back into pixels.
      for (size_t c = 0; c < 4; ++c) VELK_TRY(radiance_hdr_detail::read_channel(bytes, pos, line.data() + c, length));
    } else {
      if ((bytes.size() - pos) / 4 < length) return Err(msg_decode_hdr_file_truncated());
      std::copy_n(p, length * 4, line.begin());
      pos += length * 4;
    }
    for (size_t i = 0; i < length; ++i) {
      const uint8_t* px = &line[i * 4];
      float rgb[3] = {0, 0, 0};
      if (px[3] != 0) {
        // 136 is the exponent's bias of 128 plus 8, which divides the mantissa by 256: exponent
        // 129 and mantissa 128 give 128 x 2^-7 = 1.0. Exponent 0 means black and skips this.
        const float f = std::ldexp(1.0f, int(px[3]) - 136);
        for (int k = 0; k < 3; ++k) rgb[k] = float(px[k]) * f;
      }
      // Turns scanline and position into a place in a top-down, left-to-right picture, mirroring
      // an axis that is stored the other way.
      size_t col = h.x_major ? s : i, row = h.x_major ? i : s;
      if (!h.left_to_right) col = width - 1 - col;
      if (!h.top_down) row = height - 1 - row;
      const size_t o = (row * width + col) * 4;
      detail::store_linear_rgb(&plane[o], &img.pixels[o], table, rgb[0], rgb[1], rgb[2]);
    }
  }
  img.half_plane = std::move(plane);
  img.full_width = img.stored_width = uint32_t(width);
  img.full_height = img.stored_height = uint32_t(height);
  img.opaque = true;
  return img;
}

constinit const FormatRow kRadianceHdrRow{.format = ImageFormat::RadianceHdr,
                                          .probe = probe_radiance,
                                          .decode = decode_radiance,
                                          .renders_sdr_from_plane = true,
                                          .hdr_kind = linear_hdr_kind};

}  // namespace velk::image
