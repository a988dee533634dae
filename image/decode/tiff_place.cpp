/*
 * Writes decoded bands of a TIFF page into a window of a B G R A canvas with premultiplied alpha.
 * Bands in plain 8-bit or 16-bit grey and RGB layouts are copied straight across; the others are
 * unpacked into an intermediate of floats and then converted according to their colour kind. Both
 * routes work on the overlap of band and window alone. The intermediate records which pixels were
 * written, so conversion leaves the rest of the canvas as it was. Unpacking takes a plane number,
 * so several calls can fill one intermediate before it is converted.
 */
#include "image/decode/tiff_place.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "image/decode/linear_srgb.h"
#include "image/half_float.h"

namespace velk::image {
namespace tiff_place_detail {

using namespace tiff_photometric;

// A NaN fails the first comparison and becomes 0, which keeps the cast to a byte in unit_byte well
// defined.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// round(clamp(v, 0, 1) x 255), halves away from zero.
uint8_t unit_byte(float v) { return uint8_t(clamp01(v) * 255.0f + 0.5f); }

// Divides by 255 with rounding to the nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
// With c at 255 the result is exactly a, so a colour byte does not exceed its alpha.
uint8_t premultiply(uint32_t c, uint32_t a) { return uint8_t((c * a + 127) / 255); }

// The alpha index comes from the stored samples, and a codec may deliver fewer. Index 3 with three
// decoded samples counts as no alpha instead of reading into the next pixel.
bool usable_alpha(const TiffPageInfo& info) {
  return info.alpha != TiffAlpha::None && info.alpha_sample < info.decoded_samples;
}

// The overlap [begin, end) of two runs.
struct Run {
  uint64_t begin = 0, end = 0;
  // Runs that do not touch have begin at or past end, so this must be tested before end - begin is
  // used, which would wrap.
  bool empty() const { return begin >= end; }
};
// A band at 256 of length 256 and a window at 300 of length 100 share [300, 400).
Run overlap(uint64_t a, uint64_t a_len, uint64_t b, uint64_t b_len) {
  return {std::max(a, b), std::min(a + a_len, b + b_len)};
}

// Takes at most 8 bytes. In big-endian order the first byte gets the highest shift, 8 x (n - 1).
uint64_t load_bytes(const uint8_t* p, size_t n, bool big_endian) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * (big_endian ? n - 1 - i : i));
  return v;
}

// Reads one stored sample of `bits` bits at a bit offset of a row as a float.
class SampleReader {
 public:
  // The scale maps the largest stored value to 1, so 4-bit samples are multiplied by 1/15. Depth
  // 64 has its own constant because shifting by 64 is undefined, and a depth of 0 must not reach
  // here.
  SampleReader(const TiffPageInfo& info, uint64_t bits)
      : bits_(bits), be_(info.big_endian), format_(info.sample_format),
        scale_(1.0 / (bits >= 64 ? 18446744073709551615.0 : double((uint64_t(1) << bits) - 1))) {}

  float operator()(const uint8_t* row, uint64_t bit) const {
    // Floats are returned as stored, without scaling. They need a byte-aligned position and a
    // depth of 16, 32 or 64; anything else reads as 0.
    if (format_ == TiffSampleFormat::Float) {
      if (bit % 8 != 0) return 0.0f;
      const uint8_t* p = row + bit / 8;
      if (bits_ == 16) return half_to_float(uint16_t(load_bytes(p, 2, be_)));
      if (bits_ == 32) return std::bit_cast<float>(uint32_t(load_bytes(p, 4, be_)));
      if (bits_ == 64) return float(std::bit_cast<double>(load_bytes(p, 8, be_)));
      return 0.0f;
    }
    if (bits_ == 8 && format_ == TiffSampleFormat::Unsigned) return float(row[bit / 8]) / 255.0f;
    uint64_t v = 0;
    // Whole-byte samples follow the file's byte order. The rest are gathered bit by bit from the
    // top of each byte, where byte order plays no part: 4 bits at bit 4 of 0xA7 give 7.
    if (bits_ % 8 == 0 && bit % 8 == 0) {
      v = load_bytes(row + bit / 8, size_t(bits_ / 8), be_);
    } else {
      for (uint64_t k = 0; k < bits_; ++k) {
        const uint64_t at = bit + k;
        v = (v << 1) | ((row[at / 8] >> (7 - at % 8)) & 1u);
      }
    }
    // Flipping the top bit moves the signed range onto the unsigned one: for 8 bits, -128 becomes
    // 0, 0 becomes 128 and 127 becomes 255.
    if (format_ == TiffSampleFormat::Signed) v ^= uint64_t(1) << (bits_ - 1);
    return float(double(v) * scale_);
  }

 private:
  uint64_t bits_;
  bool be_;
  TiffSampleFormat format_;
  double scale_;
};

// Pixel (x, y) of the page in the intermediate, or -1.
int64_t sample_index(const TiffSamples& s, uint64_t x, uint64_t y) {
  // The lower bounds are tested first, because the unsigned subtractions after them would wrap for
  // a pixel to the left of or above the intermediate.
  if (x < s.x || y < s.y || x - s.x >= s.width || y - s.y >= s.rows) return -1;
  return int64_t((y - s.y) * s.width + (x - s.x));
}

void unpack_packed(const TiffPageInfo& info, const TiffBand& band, TiffSamples& out, uint64_t plane, uint64_t bits) {
  // A row of a separate plane holds one sample per pixel; an interleaved row holds all of them.
  const uint64_t s = info.planar_separate ? 1 : info.samples;
  const uint64_t row_bytes = tiff_row_bytes(info);
  const SampleReader read(info, bits);
  const Run cols = overlap(band.x, band.width, out.x, out.width);
  const Run rows = overlap(band.y, band.rows, out.y, out.rows);
  if (cols.empty() || rows.empty()) return;
  const uint64_t row_bits = row_bytes * 8;
  for (uint64_t y = rows.begin; y < rows.end; ++y) {
    const uint64_t r = y - band.y;
    // Stops at the first row that is not wholly present. Its pixels stay unmarked, so the canvas
    // keeps what it had there.
    if ((r + 1) * row_bytes > band.data.size()) break;
    const uint8_t* row = band.data.data() + r * row_bytes;
    float* dst = out.values.data() + ((y - out.y) * out.width) * out.samples;
    uint8_t* mark = out.written.data() + (y - out.y) * out.width;
    for (uint64_t x = cols.begin; x < cols.end; ++x) {
      const uint64_t i = x - band.x;
      const uint64_t o = x - out.x;
      for (uint64_t j = 0; j < s; ++j) {
        const uint64_t bit = (i * s + j) * bits;
        // A sample that would run past the row's bytes keeps the value it had, 0 in a new
        // intermediate, yet the pixel still counts as written.
        if (bit + bits > row_bits) break;
        // A separate plane fills one sample slot of each pixel, so the calls for the other planes
        // complete the same pixels.
        const uint64_t to = info.planar_separate ? plane : j;
        if (to < out.samples) dst[o * out.samples + to] = read(row, bit);
      }
      mark[o] = 1;
    }
  }
}

// Each block stores its luma bytes, then one Cb and one Cr shared by the whole block. With 2 x 2
// subsampling that is 4 + 2 = 6 bytes, with Cb at offset 4 and Cr at 5. False means the depth is
// not 8; data that ends early still returns true with the complete blocks placed.
bool unpack_subsampled(const TiffBand& band, const TiffPageInfo& info, TiffSamples& out, uint64_t bits) {
  if (bits != 8 || info.bits != 8) return false;
  const uint64_t h = info.subsampling_h, v = info.subsampling_v;
  const uint64_t block_bytes = h * v + 2;
  // Blocks cover the full chunk width, rounded up, even where the band is narrower: a width of 5
  // with h = 2 takes 3 blocks per row.
  const uint64_t per_row = (info.chunk_width + h - 1) / h;
  const uint64_t block_rows = (band.rows + v - 1) / v;
  const uint8_t* d = band.data.data();
  for (uint64_t br = 0; br < block_rows; ++br) {
    for (uint64_t bc = 0; bc < per_row; ++bc) {
      const uint64_t at = (br * per_row + bc) * block_bytes;
      if (at + block_bytes > band.data.size()) return true;
      const float cb = float(d[at + h * v]) / 255.0f, cr = float(d[at + h * v + 1]) / 255.0f;
      for (uint64_t ly = 0; ly < v; ++ly) {
        for (uint64_t lx = 0; lx < h; ++lx) {
          const uint64_t px = bc * h + lx, py = br * v + ly;
          // Blocks at the right and bottom edges carry padding pixels beyond the band, which must
          // not spill into a neighbouring chunk's area.
          if (px >= band.width || py >= band.rows) continue;
          const int64_t k = sample_index(out, band.x + px, band.y + py);
          if (k < 0) continue;
          float* dst = out.values.data() + uint64_t(k) * out.samples;
          const float ycc[3] = {float(d[at + ly * h + lx]) / 255.0f, cb, cr};
          for (uint64_t j = 0; j < std::min<uint64_t>(3, out.samples); ++j) dst[j] = ycc[j];
          out.written[size_t(k)] = 1;
        }
      }
    }
  }
  return true;
}

template <class T>
void unpack_decoded(const TiffPageInfo& info, const TiffBand& band, TiffSamples& out, float scale) {
  const uint64_t n = info.decoded_samples;
  // Rows are spaced by the chunk width and not by the band's. A 256-wide tile with 3 samples has
  // 768 values per row even if only 100 pixels of it lie on the page.
  const uint64_t stride = n * info.chunk_width;
  const size_t count = band.data.size() / sizeof(T);
  const Run cols = overlap(band.x, band.width, out.x, out.width);
  const Run rows = overlap(band.y, band.rows, out.y, out.rows);
  if (cols.empty() || rows.empty()) return;
  for (uint64_t y = rows.begin; y < rows.end; ++y) {
    const uint64_t r = y - band.y;
    for (uint64_t x = cols.begin; x < cols.end; ++x) {
      const uint64_t from = r * stride + (x - band.x) * n;
      // Positions only grow from here on, so the first pixel that does not fit ends the whole
      // band.
      if (from + n > count) return;
      const uint64_t o = (y - out.y) * out.width + (x - out.x);
      for (uint64_t j = 0; j < std::min(n, out.samples); ++j) {
        T value;
        // The band is a plain byte buffer that may not be aligned for T, hence a copy instead of a
        // cast pointer.
        std::memcpy(&value, band.data.data() + (from + j) * sizeof(T), sizeof(T));
        out.values[o * out.samples + j] = float(value) * scale;
      }
      out.written[o] = 1;
    }
  }
}

bool subsampled_ycbcr(const TiffPageInfo& info) {
  return (info.subsampling_h != 1 || info.subsampling_v != 1) && !info.planar_separate &&
         info.photometric == kYcbcr;
}

// The 8-bit layouts copied without the intermediate.
enum class Direct : uint8_t { None, Grey, GreyAlpha, Rgb, Rgba };

Direct direct_layout(const TiffPageInfo& info, const TiffTarget& target, const TiffBand& band) {
  // The half-float plane is filled in convert_tiff_samples alone, so a target that has one must
  // take the float route.
  if ((info.decoded_bits != 8 && info.decoded_bits != 16) || info.planar_separate || !target.half_plane.empty())
    return Direct::None;
  // Packed bytes can be copied only where they already are the decoded samples: unsigned, without
  // shared chroma and with the same number per pixel.
  const bool packed_ok = band.form == TiffBandForm::Packed && info.subsampling_h == 1 && info.subsampling_v == 1 &&
                         info.sample_format == TiffSampleFormat::Unsigned && info.samples == info.decoded_samples;
  if (band.form != TiffBandForm::Bytes && !packed_ok) return Direct::None;
  const bool alpha = usable_alpha(info);
  // 16-bit samples take the bytes the float route makes of them, from a
  // table; associated alpha divides in floats there, so it stays there.
  if (info.decoded_bits == 16 && (info.bits != 16 || band.form != TiffBandForm::Packed ||
                                  (alpha && info.alpha == TiffAlpha::Associated)))
    return Direct::None;
  const uint64_t n = info.decoded_samples, p = info.decoded_photometric;
  const bool grey = p == kWhiteIsZero || p == kBlackIsZero;
  // Sample counts must match exactly. RGB with a fourth sample that is not alpha falls through to
  // None and takes the float route.
  if (n == 1 && !alpha && grey) return Direct::Grey;
  if (n == 2 && alpha && info.alpha_sample == 1 && grey) return Direct::GreyAlpha;
  if (n == 3 && !alpha && p == kRgb) return Direct::Rgb;
  if (n == 4 && alpha && info.alpha_sample == 3 && p == kRgb) return Direct::Rgba;
  return Direct::None;
}

// One row of a direct layout: n source bytes to one B G R A pixel each.
template <Direct L>
void copy_row(const uint8_t* src, uint8_t* dst, uint64_t count, bool invert, bool associated) {
  constexpr size_t n = L == Direct::Grey ? 1 : L == Direct::GreyAlpha ? 2 : L == Direct::Rgb ? 3 : 4;
  constexpr bool alpha = L == Direct::GreyAlpha || L == Direct::Rgba;
  // XOR with 255 equals 255 minus the value, so a white-is-zero 10 becomes 245, and XOR with 0
  // leaves it alone.
  const uint8_t flip = invert ? 255 : 0;
  for (uint64_t i = 0; i < count; ++i, src += n, dst += 4) {
    uint8_t red, green, blue;
    if constexpr (L == Direct::Grey || L == Direct::GreyAlpha) {
      red = green = blue = uint8_t(src[0] ^ flip);
    } else {
      red = src[0], green = src[1], blue = src[2];
    }
    const uint8_t a = alpha ? src[n - 1] : 255;
    if (alpha && a != 255) {
      if (associated) {
        // Associated colour is already multiplied by alpha, so it is only capped: 200 at alpha 100
        // becomes 100. The float route agrees, since it divides to 2.0, clamps to 1 and multiplies
        // back to 100.
        red = std::min(red, a), green = std::min(green, a), blue = std::min(blue, a);
      } else {
        red = premultiply(red, a), green = premultiply(green, a), blue = premultiply(blue, a);
      }
    }
    dst[0] = blue, dst[1] = green, dst[2] = red, dst[3] = a;
  }
}

// What the float route makes of each 16-bit unsigned sample: its byte, and
// the byte of its inverse for white-is-zero grey.
struct SixteenBitBytes {
  std::array<uint8_t, 65536> plain, inverted;
};

// Built once, on first use, through the same SampleReader and unit_byte as the float route. A
// change to either of them therefore reaches both routes.
const SixteenBitBytes& sixteen_bit_bytes() {
  static const SixteenBitBytes table = [] {
    SixteenBitBytes t;
    TiffPageInfo info;
    info.sample_format = TiffSampleFormat::Unsigned;
    // Must match the byte pairs made in the loop, high byte first. The table is indexed by value,
    // so it serves files of either byte order.
    info.big_endian = true;
    const SampleReader read(info, 16);
    for (uint32_t v = 0; v < 65536; ++v) {
      const uint8_t be[2] = {uint8_t(v >> 8), uint8_t(v)};
      const float unit = read(be, 0);
      // Sample 32768 is just over one half and gives 128 here, while its inverse, just under one
      // half, gives 127.
      t.plain[v] = unit_byte(unit);
      t.inverted[v] = unit_byte(1.0f - unit);
    }
    return t;
  }();
  return table;
}

// One row of a direct layout of 16-bit samples.
template <Direct L>
void copy_row16(const uint8_t* src, uint8_t* dst, uint64_t count, bool invert, bool big_endian) {
  constexpr size_t n = L == Direct::Grey ? 1 : L == Direct::GreyAlpha ? 2 : L == Direct::Rgb ? 3 : 4;
  constexpr bool alpha = L == Direct::GreyAlpha || L == Direct::Rgba;
  const SixteenBitBytes& t = sixteen_bit_bytes();
  // Inversion applies to grey alone; the alpha sample below is read from the plain table even for
  // white-is-zero.
  const auto& colour = invert ? t.inverted : t.plain;
  const auto sample = [big_endian](const uint8_t* p) {
    return big_endian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
  };
  for (uint64_t i = 0; i < count; ++i, src += 2 * n, dst += 4) {
    uint8_t red, green, blue;
    if constexpr (L == Direct::Grey || L == Direct::GreyAlpha) {
      red = green = blue = colour[sample(src)];
    } else {
      red = colour[sample(src)], green = colour[sample(src + 2)], blue = colour[sample(src + 4)];
    }
    const uint8_t a = alpha ? t.plain[sample(src + 2 * (n - 1))] : 255;
    if (alpha && a != 255) red = premultiply(red, a), green = premultiply(green, a), blue = premultiply(blue, a);
    dst[0] = blue, dst[1] = green, dst[2] = red, dst[3] = a;
  }
}

// False, placing nothing, for a band wider than its rows' bytes, which the
// float route reads as far as they go.
bool place_direct16(const TiffPageInfo& info, TiffTarget& target, const TiffBand& band, Direct layout, Run rows,
                    Run cols) {
  const uint64_t pixel = info.decoded_samples * 2;
  const uint64_t stride = tiff_row_bytes(info);
  if ((cols.end - band.x) * pixel > stride) return false;
  const bool invert = info.decoded_photometric == kWhiteIsZero;
  // The layout is chosen once per band, so the loop over pixels carries no branch on it.
  const auto copy = layout == Direct::Grey        ? copy_row16<Direct::Grey>
                    : layout == Direct::GreyAlpha ? copy_row16<Direct::GreyAlpha>
                    : layout == Direct::Rgb       ? copy_row16<Direct::Rgb>
                                                  : copy_row16<Direct::Rgba>;
  for (uint64_t y = rows.begin; y < rows.end; ++y) {
    const uint64_t r = y - band.y;
    // Whole rows only, as the float route unpacks them.
    if ((r + 1) * stride > band.data.size()) break;
    const uint8_t* src = band.data.data() + r * stride + (cols.begin - band.x) * pixel;
    // The canvas holds the window alone, with rows of window_width pixels at 4 bytes each, so page
    // coordinates are first made relative to the window's corner.
    uint8_t* dst = target.canvas.data() +
                   ((y - target.window_y) * target.window_width + (cols.begin - target.window_x)) * 4;
    copy(src, dst, cols.end - cols.begin, invert, info.big_endian);
  }
  return true;
}

void place_direct(const TiffPageInfo& info, TiffTarget& target, const TiffBand& band, Direct layout, Run rows,
                  Run cols) {
  const uint64_t n = info.decoded_samples;
  // Packed rows have the length tiff_row_bytes gives, while decoded bytes are spaced by the full
  // chunk width.
  const uint64_t stride = band.form == TiffBandForm::Packed ? tiff_row_bytes(info) : n * info.chunk_width;
  const bool invert = info.decoded_photometric == kWhiteIsZero;
  const bool associated = info.alpha == TiffAlpha::Associated;
  const auto copy = layout == Direct::Grey        ? copy_row<Direct::Grey>
                    : layout == Direct::GreyAlpha ? copy_row<Direct::GreyAlpha>
                    : layout == Direct::Rgb       ? copy_row<Direct::Rgb>
                                                  : copy_row<Direct::Rgba>;
  for (uint64_t y = rows.begin; y < rows.end; ++y) {
    const uint64_t r = y - band.y;
    // Asks only for the bytes up to the last copied column, not for the whole row. With 3 samples,
    // a stride of 768 and 100 columns, row 2 needs 1536 + 300 = 1836 bytes.
    const uint64_t need = r * stride + (cols.end - band.x) * n;
    if (need > band.data.size()) break;
    const uint8_t* src = band.data.data() + r * stride + (cols.begin - band.x) * n;
    uint8_t* dst = target.canvas.data() +
                   ((y - target.window_y) * target.window_width + (cols.begin - target.window_x)) * 4;
    copy(src, dst, cols.end - cols.begin, invert, associated);
  }
}

// CIE L*a*b* (D50) to linear sRGB.
void lab_to_linear(float l, float a, float b, float rgb[3]) {
  const float fy = (l + 16.0f) / 116.0f, fx = fy + a / 500.0f, fz = fy - b / 200.0f;
  // The inverse of the CIE curve: a cube above 6/29 and a straight line below it. The factors on
  // the next line are the D50 white point, so L = 100 with a = b = 0 comes out close to 1 in all
  // three channels. Colours outside sRGB can fall below 0 or above 1.
  const auto inv = [](float t) { return t > 0.20689656f ? t * t * t : (t - 0.13793103f) * 0.12841856f; };
  const float x = inv(fx) * 0.9642f, y = inv(fy), z = inv(fz) * 0.8249f;
  rgb[0] = 3.133856f * x - 1.6168667f * y - 0.4906146f * z;
  rgb[1] = -0.9787684f * x + 1.9161415f * y + 0.033454f * z;
  rgb[2] = 0.0719453f * x - 0.2289914f * y + 1.4052427f * z;
}

// Returns the encoded byte to the 0 to 1 scale, so that log and Lab colours can share the final
// clamp and alpha steps; unit_byte then gives the same byte back.
float srgb_unit(const std::array<uint8_t, kLinearSrgbEntries>& table, float v) {
  return float(linear_to_srgb_byte(table, v)) / 255.0f;
}

}  // namespace tiff_place_detail

TiffSamples new_tiff_samples(uint64_t x, uint64_t y, uint64_t width, uint64_t rows, uint64_t samples) {
  TiffSamples s;
  s.x = x, s.y = y;
  const uint64_t pixels = width * rows;
  // The zero tests come first because the next one divides by rows. That division exposes a
  // product that wrapped, and the cap of 2^36 floats is written as a quotient so that it cannot
  // overflow itself.
  if (width == 0 || rows == 0 || samples == 0 || pixels / rows != width || pixels > (uint64_t(1) << 36) / samples)
    return s;
  try {
    s.values.assign(size_t(pixels * samples), 0.0f);
    s.written.assign(size_t(pixels), 0);
  } catch (const std::bad_alloc&) {
    // The first buffer may exist when the second fails, so both are cleared; an empty `written` is
    // how callers recognise failure.
    s.values.clear();
    s.written.clear();
    return s;
  }
  // Set last, so a non-zero size means that both buffers are ready.
  s.width = width, s.rows = rows, s.samples = samples;
  return s;
}

bool unpack_tiff_band(const TiffPageInfo& info, const TiffBand& band, TiffSamples& samples, uint64_t plane,
                      uint64_t bits) {
  // With no intermediate there is nothing to fill, and that counts as success. A caller that cares
  // about a failed allocation has to test for it first, as place_tiff_band does.
  if (samples.written.empty()) return true;
  switch (band.form) {
    case TiffBandForm::Bytes:
      tiff_place_detail::unpack_decoded<uint8_t>(info, band, samples, 1.0f / 255.0f);
      return true;
    case TiffBandForm::Floats:
      tiff_place_detail::unpack_decoded<float>(info, band, samples, 1.0f);
      return true;
    case TiffBandForm::Packed:
      if (tiff_place_detail::subsampled_ycbcr(info))
        return tiff_place_detail::unpack_subsampled(band, info, samples, bits);
      // SampleReader needs a depth from 1 to 64. Others return true with no pixel marked, so
      // conversion later skips them all.
      if (bits == 0 || bits > 64) return true;
      tiff_place_detail::unpack_packed(info, band, samples, plane, bits);
      return true;
  }
  return true;
}

void convert_tiff_samples(const TiffPageInfo& info, const TiffSamples& s, uint64_t photometric, uint64_t bits,
                          TiffTarget& target) {
  const tiff_place_detail::Run rows = tiff_place_detail::overlap(s.y, s.rows, target.window_y, target.window_height);
  const tiff_place_detail::Run cols = tiff_place_detail::overlap(s.x, s.width, target.window_x, target.window_width);
  if (rows.empty() || cols.empty()) return;
  const uint64_t n = s.samples;
  const bool half = !target.half_plane.empty();
  // A target with a half-float plane is written opaque, whatever alpha the page declares.
  const bool has_alpha = !half && info.alpha != TiffAlpha::None && info.alpha_sample < n;
  const bool associated = has_alpha && info.alpha == TiffAlpha::Associated;
  const auto& table = linear_srgb_table();
  const uint64_t map_n = info.color_map.size() / 3;
  const bool icc = n >= 4 && photometric == tiff_photometric::kSeparated && target.cmyk_transform;
  // Undoes the scaling done when the sample was read, so that a palette index can be recovered;
  // for 4-bit samples it is 15.
  const double index_scale = double((uint64_t(1) << std::min<uint64_t>(bits, 16)) - 1);
  const bool wide_lab = bits > 8;
  // Wide Lab samples use 256 steps per unit where 8-bit ones use 1, so 12800 in 16 bits and 50 in
  // 8 bits are the same a or b.
  const float lab_scale = wide_lab ? 65535.0f : 255.0f, lab_half = wide_lab ? 32768.0f : 128.0f,
              lab_unit = wide_lab ? 256.0f : 1.0f;
  const auto& rbw = info.reference_black_white;
  const auto& k = info.ycbcr_coefficients;
  std::vector<uint8_t> cmyk, rgb;
  if (icc) {
    cmyk.resize(size_t(cols.end - cols.begin) * 4);
    rgb.resize(size_t(cols.end - cols.begin) * 3);
  }
  for (uint64_t y = rows.begin; y < rows.end; ++y) {
    const float* row = s.values.data() + (y - s.y) * s.width * n;
    const uint8_t* mark = s.written.data() + (y - s.y) * s.width;
    // The transform takes a whole row per call. Unwritten pixels are converted along with the rest
    // and dropped by the mark test below.
    if (icc) {
      for (uint64_t x = cols.begin; x < cols.end; ++x)
        for (int j = 0; j < 4; ++j)
          cmyk[size_t((x - cols.begin) * 4 + j)] = tiff_place_detail::unit_byte(row[(x - s.x) * n + j]);
      target.cmyk_transform->convert(cmyk, rgb);
    }
    for (uint64_t x = cols.begin; x < cols.end; ++x) {
      if (!mark[x - s.x]) continue;
      const float* v = row + (x - s.x) * n;
      const uint64_t at = (y - target.window_y) * target.window_width + (x - target.window_x);
      const float a = has_alpha ? tiff_place_detail::clamp01(v[info.alpha_sample]) : 1.0f;
      float c[3];
      const auto grey = [&](float g) { c[0] = c[1] = c[2] = g; };
      const bool three = n >= 3;
      switch (photometric) {
        case tiff_photometric::kWhiteIsZero:
          grey(1.0f - v[0]);
          break;
        case tiff_photometric::kRgb:
          if (three) c[0] = v[0], c[1] = v[1], c[2] = v[2];
          else grey(v[0]);
          break;
        case tiff_photometric::kPalette: {
          if (map_n == 0) {
            grey(v[0]);
            break;
          }
          // Rounding matters because 7/15 held as a float may come back slightly under 7. Negative
          // and NaN values fall to entry 0, and values past the map take its last entry.
          const double raw = std::floor(double(v[0]) * index_scale + 0.5);
          const uint64_t i = raw > 0 ? uint64_t(std::min(raw, double(map_n - 1))) : 0;
          // The map holds all reds, then all greens, then all blues. With 256 entries, index 5
          // reads positions 5, 261 and 517, each scaled from 16 bits.
          for (int j = 0; j < 3; ++j) c[j] = float(info.color_map[size_t(j * map_n + i)]) / 65535.0f;
          break;
        }
        case tiff_photometric::kSeparated: {
          if (n < 4) {
            grey(v[0]);
          } else if (icc) {
            const uint8_t* p = rgb.data() + (x - cols.begin) * 3;
            for (int j = 0; j < 3; ++j) c[j] = float(p[j]) / 255.0f;
          } else {
            // Without a transform, each ink is inverted and darkened by black: ink 55 with black
            // 51 gives 200 x 204 / 255 = 160.
            const uint32_t kk = tiff_place_detail::unit_byte(v[3]);
            for (int j = 0; j < 3; ++j)
              c[j] = float((255 - tiff_place_detail::unit_byte(v[j])) * (255 - kk) / 255) / 255.0f;
          }
          break;
        }
        case tiff_photometric::kYcbcr: {
          if (!three) {
            grey(v[0]);
            break;
          }
          // The reference pairs stretch the stored range. With the defaults luma passes through
          // unchanged, and a chroma byte of 128 gives 0.
          const float luma = (v[0] * 255.0f - rbw[0]) / (rbw[1] - rbw[0]);
          const float cb = (v[1] * 255.0f - rbw[2]) * 127.0f / (rbw[3] - rbw[2]) / 255.0f;
          const float cr = (v[2] * 255.0f - rbw[4]) * 127.0f / (rbw[5] - rbw[4]) / 255.0f;
          c[0] = luma + cr * (2.0f - 2.0f * k[0]);
          c[2] = luma + cb * (2.0f - 2.0f * k[2]);
          // Green comes last because it is solved from the luma equation using the red and blue
          // just found. With the default coefficients, cr is weighted by 1.402 and cb by 1.772.
          c[1] = (luma - k[0] * c[0] - k[2] * c[2]) / k[1];
          break;
        }
        case 8:
        case 9: {
          if (!three) {
            grey(v[0]);
            break;
          }
          const float l = v[0] * 100.0f;
          float aa = v[1] * lab_scale, bb = v[2] * lab_scale;
          // Kind 8 stores a and b as two's complement, so byte 200 means 200 - 256 = -56. Kind 9
          // stores them with an offset, so the same byte means 200 - 128 = 72.
          if (photometric == 8) {
            if (aa >= lab_half) aa -= 2.0f * lab_half;
            if (bb >= lab_half) bb -= 2.0f * lab_half;
          } else {
            aa -= lab_half, bb -= lab_half;
          }
          float lin[3];
          tiff_place_detail::lab_to_linear(l, aa / lab_unit, bb / lab_unit, lin);
          for (int j = 0; j < 3; ++j) c[j] = tiff_place_detail::srgb_unit(table, lin[j]);
          break;
        }
        case tiff_photometric::kLogL:
          // The half-float plane receives the linear value before any clamping to 0 to 1, while
          // the canvas still gets an ordinary sRGB version of the same pixel.
          if (half) {
            const auto h = pack_rgba_f32_to_f16(v[0], v[0], v[0], 1.0f);
            std::copy(h.begin(), h.end(), target.half_plane.begin() + ptrdiff_t(at * 4));
          }
          grey(tiff_place_detail::srgb_unit(table, v[0]));
          break;
        case tiff_photometric::kLogLuv: {
          if (!three) {
            grey(v[0]);
            break;
          }
          // The usual matrix from CIE XYZ with a D65 white to linear sRGB, so the three samples
          // are treated as X, Y and Z.
          const float lin[3] = {3.2404542f * v[0] - 1.5371385f * v[1] - 0.4985314f * v[2],
                                -0.969266f * v[0] + 1.8760108f * v[1] + 0.041556f * v[2],
                                0.0556434f * v[0] - 0.2040259f * v[1] + 1.0572252f * v[2]};
          if (half) {
            const auto h = pack_rgba_f32_to_f16(lin[0], lin[1], lin[2], 1.0f);
            std::copy(h.begin(), h.end(), target.half_plane.begin() + ptrdiff_t(at * 4));
          }
          for (int j = 0; j < 3; ++j) c[j] = tiff_place_detail::srgb_unit(table, lin[j]);
          break;
        }
        // Black-is-zero and any kind not listed show their first sample as grey.
        default: grey(v[0]); break;
      }
      // Restores the unmultiplied colour, 0.25 at alpha 0.5 becoming 0.5, because the byte step
      // below multiplies by alpha again. Zero alpha skips the division, and that multiplication
      // then makes the pixel 0.
      if (associated && a > 0.0f)
        for (float& ch : c) ch /= a;
      const uint8_t alpha = uint8_t(a * 255.0f + 0.5f);
      uint8_t out[3];
      for (int j = 0; j < 3; ++j) {
        // Clamping before the multiplication keeps each colour byte at or below the alpha byte.
        out[j] = tiff_place_detail::unit_byte(c[j]);
        if (alpha != 255) out[j] = tiff_place_detail::premultiply(out[j], alpha);
      }
      uint8_t* dst = target.canvas.data() + at * 4;
      dst[0] = out[2], dst[1] = out[1], dst[2] = out[0], dst[3] = alpha;
    }
  }
}

bool place_tiff_band(const TiffPageInfo& info, TiffTarget& target, const TiffBand& band) {
  const tiff_place_detail::Run rows =
      tiff_place_detail::overlap(band.y, band.rows, target.window_y, target.window_height);
  // A band with no rows in the window returns false, while one that shares rows but no columns
  // returns true. False also reports a failed allocation or a band that could not be unpacked.
  if (rows.empty()) return false;
  const tiff_place_detail::Run cols =
      tiff_place_detail::overlap(band.x, band.width, target.window_x, target.window_width);
  if (cols.empty()) return true;
  const tiff_place_detail::Direct layout = tiff_place_detail::direct_layout(info, target, band);
  if (layout != tiff_place_detail::Direct::None && info.decoded_bits == 16) {
    // The 16-bit copy may decline before it writes anything, and control then falls through to the
    // float route below.
    if (place_direct16(info, target, band, layout, rows, cols)) return true;
  } else if (layout != tiff_place_detail::Direct::None) {
    place_direct(info, target, band, layout, rows, cols);
    return true;
  }
  // Only the part of the band inside the window is unpacked, in groups of
  // rows whose floats stay within a whole chunk's buffer.
  const uint64_t width = cols.end - cols.begin;
  // The floats of one pixel plus its byte in `written`: 4 samples take 4 x 4 + 1 = 17 bytes.
  const uint64_t pixel_bytes = std::max<uint64_t>(info.decoded_samples, 1) * sizeof(float) + 1;
  // At least one row is taken even if it exceeds the limit by itself; otherwise the loop would not
  // advance.
  const uint64_t group = std::max<uint64_t>(1, kTiffMaxWholeChunkBytes / (width * pixel_bytes));
  for (uint64_t y = rows.begin; y < rows.end; y += group) {
    TiffSamples samples = new_tiff_samples(cols.begin, y, width, std::min(group, rows.end - y), info.decoded_samples);
    // Rows placed by earlier groups stay on the canvas when a later group fails.
    if (samples.written.empty()) return false;
    if (!unpack_tiff_band(info, band, samples, 0, info.decoded_bits)) return false;
    convert_tiff_samples(info, samples, info.decoded_photometric, info.decoded_bits, target);
  }
  return true;
}

}  // namespace velk::image
