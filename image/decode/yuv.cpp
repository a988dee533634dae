/*
 * Converts planes of luma and chroma samples to B G R A pixels in fixed-point arithmetic, and a
 * luma plane to alpha bytes in floating point. convert_yuv_into does the colour work: it clips the
 * region, builds the tables, checks the planes, then runs the row converters over bands of rows.
 * The tables are complete before a worker starts and are only read afterwards, so the workers need
 * no locks. convert_yuv wraps it for a whole packed picture.
 */
#include "image/decode/yuv.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "kit/core/fatal.h"

namespace velk::image {
namespace yuv_detail {

// Nearest, halves away from zero; saturating, NaN as 0.
int64_t round_sat(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The literal is 2^63, the first double too large for int64_t; casting it would be undefined.
  if (r >= 9.2233720368547748e18) return INT64_MAX;
  if (r <= -9.2233720368547758e18) return INT64_MIN;
  return int64_t(r);
}

uint8_t clamp_byte(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// Rounds up, so a width of 5 with a factor of 2 has 3 chroma columns. b must not be 0.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The plane must hold every sample the conversion reads.
void check_plane(const YuvPlane& p, uint64_t columns, uint64_t rows, unsigned sample_bytes, const char* what) {
  // Without this return, rows - 1 would wrap for an empty plane.
  if (rows == 0 || columns == 0) return;
  // The last row needs its samples but not its padding: 3 rows of 5 one-byte samples with a stride
  // of 8 need 2 * 8 + 5 = 21 bytes.
  const uint64_t need = p.stride * (rows - 1) + columns * sample_bytes;
  if (p.data.size() < need || p.stride < columns * sample_bytes) fatal(what);
}

// The two chroma columns to blend for one pixel; wx is the share of x1 in 256ths.
struct ChromaColumn {
  uint32_t x0, x1;
  int64_t wx;
};

struct Tables {
  std::vector<int64_t> luma;  // 16.16 fixed point
  // The factors carry 32 fraction bits and already include the scaling from sample range to
  // 0..255.
  int64_t cR = 0, cGu = 0, cGv = 0, cB = 0, offset = 0;
  bool identity = false;
  std::vector<ChromaColumn> columns;
  uint64_t cw = 0, ch = 0;
  uint32_t max = 255, mid = 128;
};

template <class Sample>
const Sample* row_of(const YuvPlane& p, uint64_t r) {
  return reinterpret_cast<const Sample*>(p.data.data() + r * p.stride);
}

// Rows first_row to first_row + rows of the picture, their first `columns`
// pixels, into rows of `stride` bytes from `out`.
template <class Sample>
void convert_rows(const YuvImage& img, const Tables& t, uint64_t first_row, uint64_t rows, uint64_t columns,
                  uint8_t* out, size_t stride) {
  // Needs a picture with chroma; monochrome ones go to convert_grey.
  const ChromaSubsampling cs = *img.chroma;
  std::vector<int64_t> u_row(t.cw), v_row(t.cw);
  const int64_t max = t.max;
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t y = first_row + r;
    // Places the pixel row between chroma rows, taking their samples as centred. With sy of 2, row
    // 0 falls at -0.25 and is clamped to 0, row 1 at 0.25 (wy 64) and row 2 at 0.75 (wy 192).
    double v = cs.sy == 1 ? double(y) : (double(y) + 0.5) / double(cs.sy) - 0.5;
    v = std::clamp(v, 0.0, double(t.ch - 1));
    const uint64_t r0 = uint64_t(std::floor(v));
    const uint64_t r1 = std::min(r0 + 1, t.ch - 1);
    const int64_t wy = round_sat((v - double(r0)) * 256);
    const Sample* u0 = row_of<Sample>(img.u, r0);
    const Sample* u1 = row_of<Sample>(img.u, r1);
    const Sample* v0 = row_of<Sample>(img.v, r0);
    const Sample* v1 = row_of<Sample>(img.v, r1);
    const int64_t bias = int64_t(t.mid) * 256;
    for (uint64_t i = 0; i < t.cw; ++i) {
      // The two weights add up to 256, so subtracting mid * 256 centres the blend on 0: an 8-bit
      // 128 in both rows gives 128 * 256 - 32768 = 0.
      u_row[i] = std::min<int64_t>(u0[i], max) * (256 - wy) + std::min<int64_t>(u1[i], max) * wy - bias;
      v_row[i] = std::min<int64_t>(v0[i], max) * (256 - wy) + std::min<int64_t>(v1[i], max) * wy - bias;
    }
    const Sample* luma = row_of<Sample>(img.y, y);
    uint8_t* px = out + r * stride;
    for (uint64_t x = 0; x < columns; ++x, px += 4) {
      const ChromaColumn& c = t.columns[x];
      // The second blend brings the scale to 2^16, so the product with a 2^32 factor shifted right
      // by 32 is 16.16 like the luma. With a factor of 1.402, a chroma sample 10 above the middle
      // adds about 14.02.
      const int64_t pu = u_row[c.x0] * (256 - c.wx) + u_row[c.x1] * c.wx;
      const int64_t pv = v_row[c.x0] * (256 - c.wx) + v_row[c.x1] * c.wx;
      // The table has max + 1 entries; a two-byte sample can exceed the bit depth and would index
      // past the end without the min.
      const int64_t l = t.luma[std::min<int64_t>(luma[x], max)];
      const int64_t lc = t.identity ? 0 : l;  // blue and red leave luma out for identity
      // 32768 is one half in 16.16, so the shift rounds to nearest. Clamping comes last because
      // luma and chroma may each lie out of range while their sum does not.
      px[0] = clamp_byte((lc + t.offset + 32768 + ((t.cB * pu) >> 32)) >> 16);
      px[1] = clamp_byte((l + 32768 + ((t.cGu * pu) >> 32) + ((t.cGv * pv) >> 32)) >> 16);
      px[2] = clamp_byte((lc + t.offset + 32768 + ((t.cR * pv) >> 32)) >> 16);
      px[3] = 255;
    }
  }
}

// Reads only the luma plane, so u and v may be empty for monochrome pictures.
template <class Sample>
void convert_grey(const YuvImage& img, const Tables& t, uint64_t first_row, uint64_t rows, uint64_t columns,
                  uint8_t* out, size_t stride) {
  for (uint64_t r = 0; r < rows; ++r) {
    const Sample* luma = row_of<Sample>(img.y, first_row + r);
    uint8_t* px = out + r * stride;
    for (uint64_t x = 0; x < columns; ++x, px += 4) {
      const uint8_t g = clamp_byte((t.luma[std::min<uint32_t>(luma[x], t.max)] + 32768) >> 16);
      px[0] = px[1] = px[2] = g;
      px[3] = 255;
    }
  }
}

struct Matrix {
  double kr, kb;
};

// Returns the red and blue weights of luma; green is what remains to 1. Codes not listed share the
// last pair, and 0 is handled by the caller before it gets here.
Matrix matrix_constants(uint16_t code) {
  if (code == 1) return {0.2126, 0.0722};
  if (code == 9 || code == 10) return {0.2627, 0.0593};
  return {0.299, 0.114};
}

}  // namespace yuv_detail

void convert_yuv_into(const YuvImage& img, uint16_t matrix, bool full_range, unsigned threads,
                      const YuvTarget& target) {
  const uint64_t columns = std::min<uint64_t>(target.columns, img.width);
  const uint64_t height = std::min<uint64_t>(target.rows, img.height);
  if (columns == 0 || height == 0) return;
  // height is at least 1 here, so height - 1 cannot wrap. The last row may end without padding.
  if (target.stride < columns * 4 || target.pixels.size() < target.stride * (height - 1) + columns * 4)
    fatal("convert_yuv_into: a target smaller than its rows");
  const uint32_t d = img.bit_depth;
  const unsigned sample_bytes = d == 8 ? 1 : 2;
  yuv_detail::Tables t;
  t.max = uint32_t((uint64_t(1) << d) - 1);
  t.mid = uint32_t(uint64_t(1) << (d - 1));
  // Scales the 8-bit limits to the bit depth: at 10 bits s is 4, so black is 64 and the luma span
  // is 876.
  const double s = std::ldexp(1.0, int(d) - 8);
  const double ys = full_range ? 1.0 / t.max : 1.0 / (219 * s);
  const double cs = full_range ? 1.0 / t.max : 1.0 / (224 * s);
  const double yoff = full_range ? 0 : 16 * s;
  t.luma.resize(size_t(t.max) + 1);
  // For limited 8-bit input 16 maps to 0 and 235 to 255. Entries outside that range are kept
  // unclamped until chroma has been added.
  for (uint32_t i = 0; i <= t.max; ++i) t.luma[i] = yuv_detail::round_sat((double(i) - yoff) * ys * 255 * 65536);

  yuv_detail::check_plane(img.y, img.width, img.height, sample_bytes,
                          "convert_yuv: a luma plane shorter than its picture");
  if (img.chroma) {
    const double unit = 255 * 4294967296.0;
    // The planes hold the colours themselves: luma is green, u blue and v red. The offset is 127.5
    // in 16.16 and undoes the centring of chroma: a full-range 8-bit 255 becomes 127 + 127.5,
    // which rounds back to 255.
    if (matrix == 0) {
      t.identity = true;
      t.cR = t.cB = yuv_detail::round_sat(cs * unit);
      t.offset = 8355840;
    } else {
      const yuv_detail::Matrix m = yuv_detail::matrix_constants(matrix);
      const double kg = 1 - m.kr - m.kb;
      t.cR = yuv_detail::round_sat(2 * (1 - m.kr) * cs * unit);
      t.cGu = yuv_detail::round_sat(-2 * m.kb * (1 - m.kb) / kg * cs * unit);
      t.cGv = yuv_detail::round_sat(-2 * m.kr * (1 - m.kr) / kg * cs * unit);
      t.cB = yuv_detail::round_sat(2 * (1 - m.kb) * cs * unit);
    }
    const ChromaSubsampling sub = *img.chroma;
    // Must come before ceil_div, which divides by these factors.
    if (sub.sx == 0 || sub.sy == 0) fatal("convert_yuv: a chroma factor of 0");
    t.cw = yuv_detail::ceil_div(img.width, sub.sx);
    t.ch = yuv_detail::ceil_div(img.height, sub.sy);
    yuv_detail::check_plane(img.u, t.cw, t.ch, sample_bytes, "convert_yuv: a chroma plane shorter than its picture");
    yuv_detail::check_plane(img.v, t.cw, t.ch, sample_bytes, "convert_yuv: a chroma plane shorter than its picture");
    t.columns.resize(size_t(columns));
    for (uint64_t x = 0; x < columns; ++x) {
      // With sx of 2, pixel 1 falls at 0.25 (wx 64) when chroma is centred and at 0.5 (wx 128)
      // when it sits on the even columns.
      double u = sub.sx == 1 ? double(x)
                 : img.chroma_centered ? (double(x) + 0.5) / double(sub.sx) - 0.5
                                       : double(x) / double(sub.sx);
      u = std::clamp(u, 0.0, double(t.cw - 1));
      const uint32_t x0 = uint32_t(std::floor(u));
      t.columns[x] = {x0, uint32_t(std::min<uint64_t>(x0 + 1, t.cw - 1)), yuv_detail::round_sat((u - x0) * 256)};
    }
  }

  // Each worker writes its own band of rows straight into the target.
  auto run = [&](uint64_t first_row, uint64_t rows) {
    uint8_t* out = target.pixels.data() + first_row * target.stride;
    if (!img.chroma && sample_bytes == 1) convert_grey<uint8_t>(img, t, first_row, rows, columns, out, target.stride);
    else if (!img.chroma) convert_grey<uint16_t>(img, t, first_row, rows, columns, out, target.stride);
    else if (sample_bytes == 1) convert_rows<uint8_t>(img, t, first_row, rows, columns, out, target.stride);
    else convert_rows<uint16_t>(img, t, first_row, rows, columns, out, target.stride);
  };
  const uint64_t workers = std::max(threads, 1u);
  // Ten rows over 4 workers give bands of 3: the calling thread takes rows 0 to 2, and three
  // threads start at rows 3, 6 and 9, the last with one row.
  const uint64_t rows_per_band = std::max<uint64_t>(1, yuv_detail::ceil_div(height, workers));
  if (workers < 2 || rows_per_band >= height) {
    run(0, height);
    return;
  }
  std::vector<std::thread> pool;
  for (uint64_t row = rows_per_band; row < height; row += rows_per_band)
    pool.emplace_back(run, row, std::min(rows_per_band, height - row));
  run(0, rows_per_band);
  // The threads use the tables and the target by reference, so they must end before this function
  // returns.
  for (auto& th : pool) th.join();
}

PixelBytes convert_yuv(const YuvImage& img, uint16_t matrix, bool full_range, unsigned threads) {
  if (img.width == 0 || img.height == 0) return {};
  PixelBytes out(size_t(img.width * img.height * 4));
  convert_yuv_into(img, matrix, full_range, threads, {out, size_t(img.width) * 4, img.width, img.height});
  return out;
}

PixelBytes convert_yuv_alpha(const YuvImage& img, bool full_range) {
  if (img.width == 0 || img.height == 0) return {};
  const uint32_t d = img.bit_depth;
  const unsigned sample_bytes = d == 8 ? 1 : 2;
  yuv_detail::check_plane(img.y, img.width, img.height, sample_bytes,
                          "convert_yuv_alpha: a plane shorter than its picture");
  const float s = std::ldexp(1.0f, int(d) - 8);
  const float max = float((uint64_t(1) << d) - 1);
  PixelBytes out(size_t(img.width * img.height));
  uint8_t* px = out.data();
  for (uint64_t y = 0; y < img.height; ++y) {
    const uint8_t* row = img.y.data.data() + y * img.y.stride;
    for (uint64_t x = 0; x < img.width; ++x) {
      // Two-byte samples are put together low byte first, so the row needs no alignment.
      const float a_in = sample_bytes == 1 ? float(row[x]) : float(row[2 * x] | row[2 * x + 1] << 8);
      // Limited 10-bit input maps 64 to 0 and 940 to (940 - 64) * 255 / 876 = 255.
      const float a = full_range ? a_in * 255.0f / max : (a_in - 16 * s) * 255.0f / (219 * s);
      *px++ = uint8_t(std::clamp<float>(std::round(a), 0.0f, 255.0f));
    }
  }
  return out;
}

}  // namespace velk::image
