/*
 * Converts rows of PQ or HLG samples to linear light and writes each pixel twice, as premultiplied
 * half floats and as 8-bit sRGB. Samples become linear through a table indexed by the raw code
 * value, then pass the HLG display gain and the primaries matrix where the signal asks for them.
 * Rows are independent, so bands run on several threads that share the read-only tables and write
 * separate parts of the outputs. The opacity scan needs all bands finished.
 */
#include "image/decode/coded.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <thread>

#include "image/decode/canvas.h"
#include "image/decode/linear_srgb.h"
#include "image/half_float.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

// Code 0 gives 0 and code 1 gives 10000 / 203, about 49.26.
float pq_to_linear(float v) {
  const float e = std::pow(std::max(v, 0.0f), 0.012683313f);  // 1 / 78.84375
  // The inner clamp matters because a negative base with a fractional exponent would give NaN.
  const float y = std::pow(std::max(e - 0.8359375f, 0.0f) / (18.8515625f - 18.6875f * e), 6.277395f);  // 1 / m1
  return 10000.0f * y / 203.0f;
}

// The two branches meet at 0.5, where both give 1/12; an input of 1 gives about 1.
float hlg_to_linear(float v) {
  if (v <= 0.5f) return v * v / 3.0f;
  return (std::exp((v - 0.55991073f) / 0.17883277f) + 0.28466892f) / 12.0f;
}

std::vector<float> make_table(HdrTransfer transfer, uint32_t bits) {
  const uint32_t max = (1u << bits) - 1;
  std::vector<float> t(size_t(max) + 1);
  for (uint32_t i = 0; i <= max; ++i) {
    const float v = float(i) / float(max);
    t[i] = transfer == HdrTransfer::Pq ? pq_to_linear(v) : hlg_to_linear(v);
  }
  return t;
}

uint8_t alpha_byte(float alpha) { return uint8_t(std::lround(std::clamp(alpha * 255.0f, 0.0f, 255.0f))); }

}  // namespace

// Each of the four tables has its own flag, so only those asked for are built. The span stays
// usable afterwards, as a built table is not changed.
std::span<const float> coded_transfer_table(HdrTransfer transfer, uint32_t bits) {
  if (bits != 8 && bits != 16) fatal("coded_transfer_table: bits not 8 or 16");
  static std::once_flag once[2][2];
  static std::vector<float> tables[2][2];
  const size_t t = transfer == HdrTransfer::Pq ? 0 : 1, b = bits == 8 ? 0 : 1;
  std::call_once(once[t][b], [&] { tables[t][b] = make_table(transfer, bits); });
  return tables[t][b];
}

// Calls whose row ranges do not overlap may run at the same time.
void expand_u16_rows_to_hdr(const CodedSamples& s, const HdrSignal& signal, uint32_t first_row, uint32_t row_count,
                            std::span<uint8_t> pixels, std::span<uint16_t> half_plane) {
  if (s.channels < 1 || s.channels > 4) fatal("expand_u16_rows_to_hdr: channels not 1 to 4");
  const std::span<const float> table = coded_transfer_table(signal.transfer, s.bits);
  const auto& srgb = linear_srgb_table();
  const uint32_t bytes_per_sample = s.bits / 8;
  const float maxval = s.bits == 16 ? 65535.0f : 255.0f;
  const bool colour = s.channels >= 3;
  const bool has_alpha = s.channels == 2 || s.channels == 4;
  const size_t pixel_bytes = size_t(s.channels) * bytes_per_sample;
  const bool hlg = signal.transfer == HdrTransfer::Hlg;
  const bool matrix = signal.matrix_state == 1;
  const auto& m = signal.matrix;

  const auto code = [&](const uint8_t* p) -> uint32_t {
    if (bytes_per_sample == 1) return p[0];
    return s.big_endian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
  };

  // The sum is taken in 64 bits so it cannot wrap, and the last band may reach past the height.
  const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(first_row) + row_count, s.height));
  for (uint32_t y = first_row; y < end; ++y) {
    const size_t row_at = size_t(y) * s.row_stride;
    const size_t out_at = size_t(y) * s.width * 4;
    if (out_at + size_t(s.width) * 4 > pixels.size() || out_at + size_t(s.width) * 4 > half_plane.size()) return;
    for (uint32_t x = 0; x < s.width; ++x) {
      const size_t at = row_at + size_t(x) * pixel_bytes;
      float r = 0, g = 0, b = 0, a = 0;
      // Subtracting first keeps the test free of overflow. A pixel that is not wholly present
      // stays at zero, alpha included, even in layouts without alpha.
      if (at <= s.bytes.size() && s.bytes.size() - at >= pixel_bytes) {
        const uint8_t* p = s.bytes.data() + at;
        if (colour) {
          r = table[code(p)];
          g = table[code(p + bytes_per_sample)];
          b = table[code(p + 2 * bytes_per_sample)];
        } else {
          r = g = b = table[code(p)];
        }
        // Alpha is already linear, so it bypasses the transfer table.
        a = has_alpha ? float(code(p + (s.channels - 1) * bytes_per_sample)) / maxval : 1.0f;
      }
      if (hlg) {
        const float luma = signal.luma[0] * r + signal.luma[1] * g + signal.luma[2] * b;
        // One gain for all three channels keeps their ratios. The brightness is taken before the
        // matrix, in the signal's own primaries.
        const float gain = std::pow(std::max(luma, 0.0f), 0.20000005f) * 4.9261084f;
        r *= gain, g *= gain, b *= gain;
      }
      if (matrix) {
        const float r2 = m[0] * r + m[1] * g + m[2] * b;
        const float g2 = m[3] * r + m[4] * g + m[5] * b;
        const float b2 = m[6] * r + m[7] * g + m[8] * b;
        r = r2, g = g2, b = b2;
      }
      uint16_t* h = &half_plane[out_at + size_t(x) * 4];
      const auto halves = pack_rgba_f32_to_f16(r * a, g * a, b * a, a);
      std::copy(halves.begin(), halves.end(), h);

      uint8_t* o = &pixels[out_at + size_t(x) * 4];
      const uint32_t alpha = alpha_byte(a);
      uint32_t cr = linear_to_srgb_byte(srgb, r), cg = linear_to_srgb_byte(srgb, g), cb = linear_to_srgb_byte(srgb, b);
      // The encoded byte is multiplied, not the linear value: 200 at alpha 128 gives 25727 / 255 =
      // 100.
      if (alpha < 255) cr = (cr * alpha + 127) / 255, cg = (cg * alpha + 127) / 255, cb = (cb * alpha + 127) / 255;
      o[0] = uint8_t(cb), o[1] = uint8_t(cg), o[2] = uint8_t(cr), o[3] = uint8_t(alpha);
    }
  }
}

CodedHdrImage convert_coded_hdr(const CodedSamples& samples, const HdrSignal& signal) {
  CodedHdrImage out;
  const size_t n = size_t(samples.width) * samples.height * 4;
  out.pixels = zeroed_byte_buffer(n);
  out.half_plane.resize(n);
  const uint32_t height = samples.height;
  const unsigned parallel = std::max(os::processor_count(), 1u);
  const uint32_t workers = std::min<uint32_t>(std::max<uint32_t>(height, 1), parallel);
  // Rounded up, so the bands cover every row: 1080 rows on 16 processors give bands of 68 and a
  // last one of 60.
  const uint32_t band = (height + workers - 1) / workers;
  if (workers <= 1) {
    expand_u16_rows_to_hdr(samples, signal, 0, height, out.pixels, out.half_plane);
  } else {
    // Leaving this block joins the threads, which must happen before the alpha scan below.
    std::vector<std::jthread> threads;
    for (uint32_t first = 0; first < height; first += band)
      threads.emplace_back([&, first] { expand_u16_rows_to_hdr(samples, signal, first, band, out.pixels, out.half_plane); });
  }
  for (size_t i = 3; i < n; i += 4)
    if (out.pixels[i] != 255) {
      out.opaque = false;
      break;
    }
  return out;
}

}  // namespace velk::image
