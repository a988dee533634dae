/*
 * Reads portable anymaps P1 to P7 and PFM float maps from a byte span into four-byte pixels, with
 * PFM also yielding a half-float plane. Each of the two families has a header parser shared by its
 * probe and its decoder, so both see the same size; the parser also sets raster_offset, from which
 * the decoders find the samples. The decoders compare the bytes left with the declared size before
 * allocating, then convert pixel by pixel. Header parsing drives a single ByteReader through small
 * helpers, each starting where the last one stopped, so their order matters. The two rows at the
 * end hand these functions to the registry.
 */
#include "image/decode/pnm.h"

#include <bit>
#include "image/decode/info_facts.h"
#include <charconv>
#include <cmath>
#include <cstring>

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/linear_srgb.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/messages.h"

namespace velk::image {
namespace {

constexpr bool is_space(uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// Moves past whitespace and comments; a comment running to the end fails.
Result<void, ImageError> skip_space_and_comments(ByteReader& r) {
  // Running out of bytes on plain whitespace succeeds, so callers test at_end() themselves before
  // taking a token.
  const auto b = r.bytes();
  size_t p = r.position();
  while (p < b.size()) {
    if (is_space(b[p])) {
      ++p;
    } else if (b[p] == '#') {
      while (p < b.size() && b[p] != '\n') ++p;
      // The newline is left in place; the next pass skips it as whitespace.
      if (p == b.size()) return Err(msg_decode_pnm_file_truncated());
    } else {
      break;
    }
  }
  r.seek(p);
  return {};
}

// The bytes up to the next whitespace or the end.
std::string_view take_token(ByteReader& r) {
  // The delimiter stays unread, which lets callers compute the raster offset from the position. A
  // '#' does not end a token, so "12#x" comes back whole and parse_u32 refuses it. The view points
  // into the input bytes and must not outlive them.
  const auto b = r.bytes();
  const size_t start = r.position();
  size_t p = start;
  while (p < b.size() && !is_space(b[p])) ++p;
  r.seek(p);
  return std::string_view(reinterpret_cast<const char*>(b.data()) + start, p - start);
}

// A decimal number 0..4294967295 with an optional "+".
std::optional<uint32_t> parse_u32(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    // v is at most 4294967295 before each step, so the 64-bit product cannot wrap; "4294967296" is
    // refused on its last digit.
    v = v * 10 + uint64_t(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(v);
}

ImageError pam_depth_error(uint32_t depth, uint32_t max) {
  return format_image_message(ImageMsg::DecodePnmUnsupportedPamDepth, {{"depth", double(depth)}, {"max", double(max)}});
}

Result<PnmHeader, ImageError> parse_pam(ByteReader& r, PnmHeader h) {
  uint32_t depth = 0;
  // Keys may come in any order and a repeated one overwrites the earlier value. ENDHDR is the sole
  // successful way out; an unknown key fails.
  for (;;) {
    VELK_TRY(skip_space_and_comments(r));
    if (r.at_end()) return Err(msg_decode_pnm_file_truncated());
    const std::string_view key = take_token(r);
    if (key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL") {
      auto v = read_pnm_header_number(r);
      if (!v) return Err(std::move(v).error());
      (key == "WIDTH" ? h.width : key == "HEIGHT" ? h.height : key == "DEPTH" ? depth : h.max_value) = *v;
    } else if (key == "TUPLTYPE") {
      VELK_TRY(skip_space_and_comments(r));
      if (r.at_end()) return Err(msg_decode_pnm_file_truncated());
      // The value is read and dropped: how samples are interpreted follows from DEPTH alone.
      take_token(r);
    } else if (key == "ENDHDR") {
      // A missing DEPTH or MAXVAL is still 0 here and fails. A missing WIDTH or HEIGHT passes and
      // is left to check_declared_size. The upper depth bound matches the four-element sample
      // array in decode_pnm.
      if (depth < 1 || depth > 4 || h.max_value < 1 || h.max_value > 65535)
        return Err(pam_depth_error(depth, h.max_value));
      h.channels = depth;
      // One byte separates header and raster; skipping more could swallow samples that look like
      // whitespace. If the file ends with the header, this is one past the end, so the offset must
      // be checked before use.
      h.raster_offset = r.position() + 1;
      return h;
    } else {
      return Err(image_error(ImageMsg::DecodePnmCannotReadPam));
    }
  }
}

// Scales a sample 0..m to a byte.
struct SampleScale {
  uint32_t m;
  // Adding half of m rounds to nearest: v = 1 with m = 4 gives (255 + 2) / 4 = 64. Needs m > 0 and
  // v <= m; at m = 65535 the sum still fits 32 bits.
  uint8_t operator()(uint32_t v) const { return uint8_t((v * 255 + m / 2) / m); }
};

// Whether the binary raster of width x height x channels samples fits.
bool raster_fits(const PnmHeader& h, uint64_t sample_bytes, std::span<const uint8_t> bytes) {
  uint64_t need = 0;
  // Both factors come from the file, so a wrapped product could pass as a small raster; overflow
  // counts as not fitting.
  if (__builtin_mul_overflow(uint64_t(h.width), uint64_t(h.height), &need) ||
      __builtin_mul_overflow(need, uint64_t(h.channels) * sample_bytes, &need))
    return false;
  // The offset is compared first because, one past the end, the subtraction would wrap to a huge
  // remainder.
  return h.raster_offset <= bytes.size() && need <= bytes.size() - h.raster_offset;
}

Result<void, ImageError> decode_plain(const PnmHeader& h, std::span<const uint8_t> bytes, uint8_t* out,
                                              size_t pixel_count) {
  ByteReader r(bytes);
  // Steps back to the end of the last header token, since text samples skip their own separators.
  r.seek(std::min(h.raster_offset - 1, bytes.size()));
  uint32_t s[4] = {0, 0, 0, 0};
  const uint32_t per_pixel = h.kind == 3 ? 3 : 1;
  for (size_t i = 0; i < pixel_count; ++i) {
    if (h.kind == 1) {
      // P1 digits need no separators, so one byte is taken per pixel: "0110" is four pixels.
      VELK_TRY(skip_space_and_comments(r));
      if (r.at_end()) return Err(msg_decode_pnm_file_truncated());
      const uint8_t c = r.u8();
      if (c != '0' && c != '1') return Err(image_error(ImageMsg::DecodePnmInvalidPixelValue));
      s[0] = c - '0';
    } else {
      for (uint32_t k = 0; k < per_pixel; ++k) {
        auto v = read_pnm_header_number(r);
        if (!v) return Err(std::move(v).error());
        // Without the clamp, 200 under a maximum of 100 would scale to 510 and be cut to 254;
        // clamped it gives 255.
        s[k] = std::min(*v, h.max_value);
      }
    }
    pnm_store_pixel(h.bitmap, h.max_value, out + i * 4, s, per_pixel);
  }
  return {};
}

}  // namespace

Result<uint32_t, ImageError> read_pnm_header_number(ByteReader& r) {
  VELK_TRY(skip_space_and_comments(r));
  if (r.at_end()) return Err(msg_decode_pnm_file_truncated());
  const auto v = parse_u32(take_token(r));
  if (!v) return Err(image_error(ImageMsg::DecodePnmInvalidNumberHeader));
  return *v;
}

Result<PnmHeader, ImageError> parse_pnm_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7')
    return Err(msg_decode_pnm_file_truncated());
  PnmHeader h;
  h.kind = uint8_t(bytes[1] - '0');
  ByteReader r(bytes);
  r.seek(2);
  // P7 names its fields by keyword, while the other kinds list them by position, as read below.
  if (h.kind == 7) return parse_pam(r, h);
  h.bitmap = h.kind == 1 || h.kind == 4;
  h.channels = (h.kind == 3 || h.kind == 6) ? 3 : 1;
  auto w = read_pnm_header_number(r);
  if (!w) return Err(std::move(w).error());
  auto ht = read_pnm_header_number(r);
  if (!ht) return Err(std::move(ht).error());
  h.width = *w;
  h.height = *ht;
  if (h.bitmap) {
    // Bitmap headers carry no maximum; trying to read one would consume pixel data.
    h.max_value = 1;
  } else {
    auto m = read_pnm_header_number(r);
    if (!m) return Err(std::move(m).error());
    // Zero would make SampleScale divide by zero, and 65535 is the most a two-byte sample holds.
    if (*m < 1 || *m > 65535)
      return Err(format_image_message(ImageMsg::DecodePnmInvalidMaximumValue, {{"max", double(*m)}}));
    h.max_value = *m;
  }
  h.raster_offset = r.position() + 1;
  return h;
}

void pnm_store_pixel(bool bitmap, uint32_t max_value, uint8_t* out, const uint32_t* s, uint32_t channels) {
  const SampleScale scale{max_value};
  switch (channels) {
    case 1:
      if (bitmap) {
        // In bitmaps a set sample is black and a clear one white, the reverse of the grey scale
        // below.
        const uint8_t v = s[0] ? 0 : 255;
        detail::store_rgba(out, v, v, v, 255);
      } else {
        const uint8_t g = scale(s[0]);
        detail::store_rgba(out, g, g, g, 255);
      }
      break;
    case 2: {
      const uint8_t g = scale(s[0]);
      detail::store_rgba(out, g, g, g, scale(s[1]));
      break;
    }
    case 3:
      detail::store_rgba(out, scale(s[0]), scale(s[1]), scale(s[2]), 255);
      break;
    default:
      detail::store_rgba(out, scale(s[0]), scale(s[1]), scale(s[2]), scale(s[3]));
      break;
  }
}

Result<StoredSize, ImageError> probe_pnm(std::span<const uint8_t> bytes, uint64_t) {
  auto h = parse_pnm_header(bytes);
  if (!h) return Err(std::move(h).error());
  VELK_TRY(check_declared_size(h->width, h->height));
  return StoredSize{h->width, h->height};
}

Result<DecodedImage, ImageError> decode_pnm(std::span<const uint8_t> bytes, const DecodeCall& call) {
  auto parsed = parse_pnm_header(bytes);
  if (!parsed) return Err(std::move(parsed).error());
  const PnmHeader h = *parsed;
  // The probe's check again: a decoder never hands out an empty picture.
  VELK_TRY(check_declared_size(h.width, h.height));
  // A binary raster too short for its header is refused before any allocation.
  const uint32_t sample_bytes = h.max_value <= 255 ? 1 : 2;
  // P4 rows start on a byte boundary: width 10 takes (10 + 7) / 8 = 2 bytes, leaving six padding
  // bits. Multiplied by a 32-bit height this stays within 64 bits.
  const uint64_t row_bytes = (uint64_t(h.width) + 7) / 8;
  if (h.kind == 4 && (h.raster_offset > bytes.size() || row_bytes * h.height > bytes.size() - h.raster_offset))
    return Err(msg_decode_pnm_file_truncated());
  if (h.kind >= 5 && !raster_fits(h, sample_bytes, bytes)) return Err(msg_decode_pnm_file_truncated());
  // A plain raster needs a byte per P1 pixel and two per P2 or P3 sample
  // (one for the last).
  if (h.kind <= 3) {
    // Cannot wrap: raster_offset - 1 is a reader position, which is at most the file size.
    const uint64_t left = bytes.size() - (h.raster_offset - 1);
    const uint64_t samples = uint64_t(h.width) * h.height * (h.kind == 3 ? 3 : 1);  // may wrap only past 2^64 / 3
    // Width times height always fits 64 bits, but the factor 3 may not. Dividing back exposes a
    // wrap, and the width test avoids a zero divisor.
    const bool overflow = h.kind == 3 && h.width != 0 && samples / 3 / h.width != h.height;
    // Five bytes left admit (5 + 1) / 2 = 3 samples, as in "1 2 3". This is only a lower bound;
    // decode_plain still reports text that runs out early.
    if (overflow || samples > (h.kind == 1 ? left : (left + 1) / 2)) return Err(msg_decode_pnm_file_truncated());
  }
  const uint64_t pixel_count = uint64_t(h.width) * h.height;
  std::optional<uint64_t> byte_count;
  // A byte count that would overflow is passed on as an empty optional instead of a wrapped
  // number.
  if (pixel_count <= UINT64_MAX / 4) byte_count = pixel_count * 4;
  auto canvas = allocate_canvas(call.context, byte_count, h.width, h.height);
  if (!canvas) return Err(std::move(canvas).error());
  uint8_t* out = canvas->bytes().data();
  const size_t pixels = canvas->bytes().size() / 4;

  if (h.kind <= 3) {
    VELK_TRY(decode_plain(h, bytes, out, pixels));
  } else if (h.kind == 4) {
    const uint8_t* row = bytes.data() + h.raster_offset;
    for (uint32_t y = 0; y < h.height; ++y, row += row_bytes) {
      uint8_t* o = out + size_t(y) * h.width * 4;
      for (uint32_t x = 0; x < h.width; ++x, o += 4) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
        const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
        o[0] = o[1] = o[2] = v;
        o[3] = 255;
      }
    }
  } else {
    const uint8_t* in = bytes.data() + h.raster_offset;
    const uint32_t c = h.channels;
    if (sample_bytes == 1 && h.max_value == 255 && (c == 1 || c == 3)) {
      // The common 8-bit grey and RGB rasters need no scaling.
      for (size_t i = 0; i < pixels; ++i, in += c) {
        uint8_t* o = out + i * 4;
        if (c == 1) {
          o[0] = o[1] = o[2] = in[0];
        } else {
          // The file stores red first, while the output bytes are written blue first.
          o[0] = in[2], o[1] = in[1], o[2] = in[0];
        }
        o[3] = 255;
      }
    } else {
      uint32_t s[4] = {0, 0, 0, 0};
      for (size_t i = 0; i < pixels; ++i) {
        for (uint32_t k = 0; k < c; ++k, in += sample_bytes) {
          // Two-byte samples have the high byte first: 0x01 0x2C reads as 300. The same width
          // applies to each channel, as it depends only on the maximum.
          const uint32_t v = sample_bytes == 1 ? in[0] : uint32_t(in[0]) << 8 | in[1];
          s[k] = std::min(v, h.max_value);
        }
        pnm_store_pixel(false, h.max_value, out + i * 4, s, c);
      }
    }
  }
  return finish_canvas(call.context, std::move(*canvas), h.width, h.height);
}

// ---- PFM ----

Result<std::string_view, ImageError> read_pfm_header_token(ByteReader& r) {
  // Unlike the anymap reader this knows no comments, so a '#' becomes part of the token.
  const auto b = r.bytes();
  size_t p = r.position();
  while (p < b.size() && is_space(b[p])) ++p;
  r.seek(p);
  if (r.at_end()) return Err(msg_decode_pfm_file_truncated());
  return take_token(r);
}

Result<PfmHeader, ImageError> parse_pfm_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != 'F' && bytes[1] != 'f'))
    return Err(msg_decode_pfm_header_corrupt());
  PfmHeader h;
  h.channels = bytes[1] == 'F' ? 3 : 1;
  ByteReader r(bytes);
  r.seek(2);
  uint32_t dims[2] = {0, 0};
  for (uint32_t& d : dims) {
    auto t = read_pfm_header_token(r);
    if (!t) return Err(std::move(t).error());
    const auto v = parse_u32(*t);
    if (!v) return Err(msg_decode_pfm_header_corrupt());
    d = *v;
  }
  auto t = read_pfm_header_token(r);
  if (!t) return Err(std::move(t).error());
  std::string_view s = *t;
  // std::from_chars does not accept a leading plus sign.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  float scale = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scale);
  // Requiring end to reach the token's end rejects trailing characters, and isfinite rejects "inf"
  // and "nan", which from_chars parses.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(scale))
    return Err(msg_decode_pfm_header_corrupt());
  const size_t p = r.position();
  // A CR LF pair after the scale counts as one line end; otherwise a single byte is skipped.
  const bool crlf = p + 1 < bytes.size() && bytes[p] == '\r' && bytes[p + 1] == '\n';
  h.raster_offset = p + (crlf ? 2 : 1);
  // Only the sign of the scale is used: negative means little-endian samples. Its magnitude does
  // not change the values.
  h.little_endian = scale < 0;
  h.width = dims[0];
  h.height = dims[1];
  auto size = check_image_size(h.width, h.height);
  if (!size) return Err(std::move(size).error());
  return h;
}

Result<StoredSize, ImageError> probe_pfm(std::span<const uint8_t> bytes, uint64_t) {
  auto h = parse_pfm_header(bytes);
  if (!h) return Err(std::move(h).error());
  return StoredSize{h->width, h->height};
}

Result<DecodedImage, ImageError> decode_pfm(std::span<const uint8_t> bytes, const DecodeCall&) {
  auto parsed = parse_pfm_header(bytes);
  if (!parsed) return Err(std::move(parsed).error());
  const PfmHeader h = *parsed;
  // check_image_size bounds the product to 2^28 pixels.
  const size_t pixels = size_t(h.width) * h.height;
  const size_t need = pixels * 4 * h.channels;
  if (h.raster_offset > bytes.size() || need > bytes.size() - h.raster_offset)
    return Err(msg_decode_pfm_file_truncated());

  DecodedImage img;
  img.pixels = zeroed_byte_buffer(pixels * 4);
  // Prefilled with 1.0 because the per-pixel store below is handed three colour values and no
  // alpha.
  HalfPlane plane(pixels * 4, float_to_half(1.0f));
  const auto& table = linear_srgb_table();
  const uint8_t* in = bytes.data() + h.raster_offset;
  // Swap only when file and machine differ in byte order.
  const bool swap = h.little_endian != (std::endian::native == std::endian::little);
  const size_t row_values = size_t(h.width) * h.channels;
  for (uint32_t r = 0; r < h.height; ++r) {
    const uint8_t* src = in + size_t(r) * row_values * 4;
    // PFM stores the bottom row first: with height 3, file row 0 lands in output row 2.
    const size_t y = h.height - 1 - r;
    for (uint32_t x = 0; x < h.width; ++x) {
      float c[3] = {0, 0, 0};
      for (uint32_t k = 0; k < h.channels; ++k, src += 4) {
        uint32_t u;
        // The raster can start at any offset, so the value is copied out rather than read through
        // a possibly misaligned pointer.
        std::memcpy(&u, src, 4);
        if (swap) u = __builtin_bswap32(u);
        float f;
        std::memcpy(&f, &u, 4);
        c[k] = f > 0.0f ? f : 0.0f;  // negatives and NaN read 0
      }
      // Grey maps carry one value per pixel, repeated here for all three colours.
      if (h.channels == 1) c[1] = c[2] = c[0];
      const size_t i = (y * h.width + x) * 4;
      detail::store_linear_rgb(&plane[i], &img.pixels[i], table, c[0], c[1], c[2]);
    }
  }
  img.half_plane = std::move(plane);
  img.full_width = img.stored_width = h.width;
  img.full_height = img.stored_height = h.height;
  img.opaque = true;
  return img;
}

// Constant initialization makes the row usable by other files' static initializers. Both functions
// named here call check_declared_size themselves; keep that so while checks_own_size is set.
constinit const FormatRow kPnmRow{.format = ImageFormat::Pnm,
                                  .checks_own_size = true,
                                  .probe = probe_pnm,
                                  .decode = decode_pnm,
                                  .region = RegionRoute::Canvas};
// The size limit for PFM sits in parse_pfm_header, so both functions here apply it.
constinit const FormatRow kPfmRow{.format = ImageFormat::Pfm,
                                  .probe = probe_pfm,
                                  .decode = decode_pfm,
                                  .renders_sdr_from_plane = true,
                                  .hdr_kind = linear_hdr_kind};

}  // namespace velk::image
