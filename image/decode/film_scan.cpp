/*
 * Decodes DPX and Cineon scans to 8-bit pixels, plus a half-float plane when log data goes above
 * white. parse_dpx_header supplies one header form for both formats; the decoder then checks
 * sizes, unpacks packed samples to 16-bit codes and lets Converter look each code up in tables
 * built once per image. The probe and the orientation reader parse the same header on their own,
 * without touching the pixel data. Row size and unpacking both depend on depth and packing, so the
 * two switches have to stay in step.
 */
#include "image/decode/film_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/linear_srgb.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

// A size read as 64 bits: one beyond 32 bits is refused by the size check.
uint32_t narrowed(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

Orientation film_scan_orientation(std::span<const uint8_t> bytes, uint64_t) {
  const auto h = parse_dpx_header(bytes);
  if (!h) return 1;
  // Maps the header's code to an Orientation: code 2, for example, becomes 4. A header that can't
  // be parsed gives 1, not an error.
  constexpr Orientation kByCode[8] = {1, 2, 4, 3, 5, 6, 8, 7};
  return kByCode[std::min<uint8_t>(h->orientation, 7)];
}

size_t samples_per_pixel(FilmScanLayout layout) {
  switch (layout) {
    case FilmScanLayout::Rgb: return 3;
    case FilmScanLayout::Rgba: case FilmScanLayout::Abgr: return 4;
    case FilmScanLayout::Single: return 1;
  }
  return 1;
}

// Every code of the depth as linear light, its 8-bit colour and, for the
// half plane, its half; codes above the depth's maximum are clamped first.
struct TransferTables {
  uint32_t max = 0;
  std::vector<float> linear;
  std::vector<uint8_t> colour;  // sRGB bytes for log data, plain for linear
  std::vector<uint8_t> alpha;   // round(code / max x 255)
  std::vector<uint16_t> half;
};

uint8_t unit_byte(double v) { return uint8_t(std::clamp(std::round(v * 255.0), 0.0, 255.0)); }

TransferTables transfer_tables(const FilmScanHeader& h) {
  TransferTables t;
  // parse_dpx_header admits depths of 8, 10, 12 and 16 bits, so the tables hold at most 65536
  // entries.
  t.max = uint32_t((uint64_t(1) << h.bit_depth) - 1);
  const size_t n = size_t(t.max) + 1;
  t.linear.resize(n);
  t.colour.resize(n);
  t.alpha.resize(n);
  t.half.resize(n);
  const double max = t.max;
  const bool log = h.encoding == FilmScanEncoding::Logarithmic;
  // The log curve is defined on a 10-bit scale, so codes of other depths are stretched by 1023 /
  // max first. For 10 bits one code step is 0.002 / 0.6 of a decade.
  const double scale = 1023.0 / max * 0.002 / 0.6;
  // The light at the black code, subtracted below so that black lands on 0. Linear headers have
  // black and white both 0, which makes toe 1 and 1 - toe 0; only the log branch divides by it.
  const double toe = std::pow(10.0, (double(h.black) - double(h.white)) * scale);
  const auto& srgb = linear_srgb_table();
  for (size_t i = 0; i < n; ++i) {
    // With 10 bits, black 95 and white 685, code 95 gives 0, code 685 gives 1 and code 1023 gives
    // about 13.5. Codes below black come out slightly negative.
    const double v = log ? (std::pow(10.0, (double(i) - double(h.white)) * scale) - toe) / (1.0 - toe) : double(i) / max;
    t.linear[i] = float(v);
    t.colour[i] = log ? linear_to_srgb_byte(srgb, float(v)) : unit_byte(v);
    t.alpha[i] = unit_byte(double(i) / max);
    t.half[i] = float_to_half(float(v));
  }
  return t;
}

// Turns unpacked samples into pixels, and into half floats when `half` is set, while gathering the
// two flags over the rows it is given. It borrows the header, the tables and both buffers, so they
// must outlive it.
struct Converter {
  const FilmScanHeader& h;
  const TransferTables& t;
  uint8_t* pixels;
  uint16_t* half;  // null for linear data
  size_t width;
  bool above_white = false;
  bool opaque = true;

  // `count` rows from `row` on, their samples packed one after another.
  void rows(size_t row, const uint16_t* s, size_t count) {
    const size_t spp = samples_per_pixel(h.layout);
    const uint32_t max = t.max;
    for (size_t i = 0; i < width * count; ++i, s += spp) {
      uint32_t r, g, b, a = max;
      switch (h.layout) {
        case FilmScanLayout::Rgb: r = s[0], g = s[1], b = s[2]; break;
        case FilmScanLayout::Rgba: r = s[0], g = s[1], b = s[2], a = s[3]; break;
        case FilmScanLayout::Abgr: a = s[0], b = s[1], g = s[2], r = s[3]; break;
        default: r = g = b = s[0]; break;
      }
      // The tables have max + 1 entries; the clamp keeps each index inside them.
      r = std::min(r, max), g = std::min(g, max), b = std::min(b, max), a = std::min(a, max);
      const size_t o = (row * width + i) * 4;
      const uint8_t alpha = t.alpha[a];
      detail::store_rgba(pixels + o, t.colour[r], t.colour[g], t.colour[b], alpha);
      // Judged on the rounded byte: the 16-bit code 65407 gives 254.5 and rounds to 255, so it
      // counts as opaque. Layouts without alpha keep a = max and stay opaque.
      opaque = opaque && alpha == 255;
      if (!half) continue;
      const float lr = t.linear[r], lg = t.linear[g], lb = t.linear[b];
      above_white = above_white || lr > 1.0f || lg > 1.0f || lb > 1.0f;
      // Full alpha can copy the ready-made halves. Otherwise the colour is multiplied by alpha in
      // linear light before packing, so the half plane holds premultiplied colour.
      if (a == max) {
        half[o] = t.half[r], half[o + 1] = t.half[g], half[o + 2] = t.half[b], half[o + 3] = 0x3C00;
      } else {
        const float fa = float(a) / float(max);
        const auto p = pack_rgba_f32_to_f16(lr * fa, lg * fa, lb * fa, fa);
        std::copy(p.begin(), p.end(), half + o);
      }
    }
  }
};

}  // namespace

ImageError msg_decode_film_scan_truncated(std::string_view format) {
  return format_image_message(ImageMsg::DecodeFilmScanTruncated, {{"format", std::string(format)}});
}

Result<uint64_t, ImageError> film_scan_row_bytes(const FilmScanHeader& h, uint64_t samples) {
  // The cases here must agree with depth_and_packing_supported and with the unpacker; a depth and
  // packing pair that is in none of them ends in the error below.
  switch (h.bit_depth) {
    case 8: return samples;
    case 16: return samples * 2;
    case 12:
      if (h.packing == 1 || h.packing == 2) return samples * 2;
      // Packed 12-bit samples run on across 32-bit words, and the total is rounded up to a whole
      // word: 5 samples are 60 bits, so 2 words or 8 bytes.
      if (h.packing == 0) return 4 * ((samples * 12 + 31) / 32);
      break;
    case 10:
      // Three samples share a word, so 4 samples take (4 + 2) / 3 = 2 words, or 8 bytes.
      if (h.packing == 1 || h.packing == 2) return 4 * ((samples + 2) / 3);
      break;
    default: break;
  }
  return Err(msg_decode_film_scan_not_supported(h.format, fmt::format("{} bits with packing {}", h.bit_depth, h.packing)));
}

void unpack_film_scan_samples(const FilmScanHeader& h, std::span<const uint8_t> bytes, uint16_t* out, size_t count) {
  const bool be = h.big_endian;
  const auto u16 = [&](size_t at) { return be ? load_u16be(bytes, at) : load_u16le(bytes, at); };
  const auto u32 = [&](size_t at) { return be ? load_u32be(bytes, at) : load_u32le(bytes, at); };
  switch (h.bit_depth) {
    case 8:
      for (size_t j = 0; j < count; ++j) out[j] = j < bytes.size() ? bytes[j] : 0;
      return;
    case 16:
      for (size_t j = 0; j < count; ++j) out[j] = u16(2 * j);
      return;
    case 12:
      if (h.packing == 0) {
        for (size_t j = 0; j < count; ++j) {
          const size_t bit = 12 * j, word = bit / 32;
          // A sample can straddle two words, so both are joined with the later one on top. Sample
          // 2 starts at bit 24: its low 8 bits come from word 0 and its high 4 from word 1.
          const uint64_t pair = uint64_t(u32(4 * word)) | uint64_t(u32(4 * word + 4)) << 32;
          out[j] = uint16_t(pair >> (bit % 32) & 0xFFF);
        }
      } else {
        // Packing 1 keeps the sample in the upper 12 bits of its 16-bit word, so 0xABC0 gives
        // 0xABC; packing 2 keeps it in the lower 12.
        const int shift = h.packing == 1 ? 4 : 0;
        for (size_t j = 0; j < count; ++j) out[j] = uint16_t(u16(2 * j) >> shift & 0xFFF);
      }
      return;
    case 10: {
      // Three samples a word: from the high end, or from the low end for one channel.
      const bool low_first = h.layout == FilmScanLayout::Single;
      // Packing 1 leaves the two spare bits at the bottom of the word, giving shifts of 22, 12 and
      // 2; packing 2 leaves them at the top, giving 20, 10 and 0. A single channel uses the same
      // shifts in reverse.
      const int base = h.packing == 1 ? 2 : 0;
      size_t j = 0;
      for (size_t word = 0; j < count; ++word) {
        const uint32_t w = u32(4 * word);
        for (int k = 0; k < 3 && j < count; ++k, ++j) {
          const int shift = low_first ? base + 10 * k : base + 20 - 10 * k;
          out[j] = uint16_t(w >> shift & 0x3FF);
        }
      }
      return;
    }
    default:
      std::fill_n(out, count, 0);
  }
}

Result<StoredSize, ImageError> probe_film_scan(std::span<const uint8_t> bytes, uint64_t) {
  VELK_TRY_ASSIGN(const FilmScanHeader h, parse_dpx_header(bytes));
  return StoredSize{narrowed(h.width), narrowed(h.height)};
}

Result<DecodedImage, ImageError> decode_film_scan(std::span<const uint8_t> bytes, const DecodeCall&) {
  VELK_TRY_ASSIGN(const FilmScanHeader h, parse_dpx_header(bytes));
  VELK_TRY(check_image_size(narrowed(h.width), narrowed(h.height)));
  const size_t width = size_t(h.width), height = size_t(h.height);  // within the canvas limits
  const auto truncated = [&] { return Err(msg_decode_film_scan_truncated(h.format)); };
  if (bytes.size() < h.data_offset) return truncated();
  const std::span<const uint8_t> data = bytes.subspan(size_t(h.data_offset));
  const uint64_t row_samples = uint64_t(width) * samples_per_pixel(h.layout);
  // Keeps row_samples * height from wrapping further down. The division is valid because
  // parse_dpx_header refuses a zero height.
  if (row_samples > UINT64_MAX / height) return truncated();
  VELK_TRY_ASSIGN(const uint64_t row_bytes, film_scan_row_bytes(h, row_samples));

  // Every size is checked against the data before anything is allocated.
  uint64_t stride = 0;
  if (h.continuous_rows) {
    VELK_TRY_ASSIGN(const uint64_t run_bytes, film_scan_row_bytes(h, row_samples * height));
    if (data.size() < run_bytes) return truncated();
  } else {
    // Rows count as padded to 4 bytes if the data can hold `height` of them, and as unpadded
    // otherwise. An 8-bit RGB row of 5 pixels has 15 bytes and a stride of 16; two rows in 30
    // bytes give 30 / 16 = 1, so the stride drops to 15.
    stride = (row_bytes + 3) / 4 * 4;
    if (data.size() / stride < height) stride = row_bytes;
    if (data.size() / stride < height) return truncated();
  }

  const TransferTables tables = transfer_tables(h);
  const bool log = h.encoding == FilmScanEncoding::Logarithmic;
  DecodedImage img;
  img.pixels = zeroed_byte_buffer(width * height * 4);
  HalfPlane plane;
  if (log) plane.assign(width * height * 4, 0x3C00);
  Converter convert{h, tables, img.pixels.data(), log ? plane.data() : nullptr, width};
  if (h.continuous_rows) {
    // A continuous row can begin in the middle of a word, so the image is unpacked in one run and
    // cut into rows afterwards. With 4 single-channel samples a row, row 1 starts at the second
    // sample of word 1.
    std::vector<uint16_t> samples(size_t(row_samples * height));
    unpack_film_scan_samples(h, data, samples.data(), samples.size());
    for (size_t y = 0; y < height; ++y) convert.rows(y, samples.data() + y * row_samples, 1);
  } else {
    std::vector<uint16_t> samples{};
    samples.resize(size_t(row_samples));
    for (size_t y = 0; y < height; ++y) {
      // The stride check above guarantees that this slice lies inside the data. One row's buffer
      // is reused for all rows.
      unpack_film_scan_samples(h, data.subspan(size_t(y * stride), size_t(row_bytes)), samples.data(), samples.size());
      convert.rows(y, samples.data(), 1);
    }
  }
  // The plane is kept only if some colour exceeded 1.0. The converter writes into its storage, so
  // the move must follow the last rows call.
  if (log && convert.above_white) img.half_plane = std::move(plane);
  img.full_width = img.stored_width = uint32_t(width);
  img.full_height = img.stored_height = uint32_t(height);
  img.opaque = convert.opaque;
  return img;
}

// Both formats share the same functions, since parse_dpx_header tells them apart by their first
// bytes. constinit fixes the row at compile time, so it doesn't depend on the start-up order of
// other globals.
constinit const FormatRow kDpxRow{.format = ImageFormat::Dpx,
                                  .probe = probe_film_scan,
                                  .decode = decode_film_scan,
                                  .orientation = film_scan_orientation,
                                  .renders_sdr_from_plane = true};
constinit const FormatRow kCineonRow{.format = ImageFormat::Cineon,
                                     .probe = probe_film_scan,
                                     .decode = decode_film_scan,
                                     .orientation = film_scan_orientation,
                                     .renders_sdr_from_plane = true};

}  // namespace velk::image
