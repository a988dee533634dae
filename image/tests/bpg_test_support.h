// BPG files put together in tests, a fake HEVC back end that hands out
// planes the test chose, and the conversion formulas worked out in floating
// point as the reference.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/decode/bpg_picture.h"

namespace velk::image::bpg_test {

using Bytes = std::vector<uint8_t>;

// Writes v in groups of seven bits, highest group first, with the top bit set on every byte but
// the last. 300 is 2 * 128 + 44 and becomes 0x82 0x2C. The do loop runs at least once, so 0 still
// takes one byte; five groups are enough for 32 bits.
inline void put_ue7(Bytes& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = v & 0x7F;
    v >>= 7;
  } while (v != 0);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

// Header fields as bpg_file writes them, without checks. depth must be at least 8, as only the
// excess over 8 is stored. alpha1 alone is plain alpha, both flags together mean premultiplied
// alpha, and alpha2 alone marks the fourth plane of a CMYK file.
struct FileSpec {
  uint32_t pixel_format = 1;  // 0 grey .. 5
  uint32_t depth = 8;
  uint32_t color_space = 0;
  bool alpha1 = false;
  bool alpha2 = false;
  bool limited = false;
  uint32_t width = 1;
  uint32_t height = 1;
};

// Compact header: all ue values 0 (8x8 blocks), no SAO, no PCM.
inline const Bytes kMinimalHevcHeader = {0x02, 0xF8, 0x00};

// A BPG file with the given HEVC data behind its compact headers.
inline Bytes bpg_file(const FileSpec& s, const Bytes& hevc_data) {
  // pixel_format takes the top three bits of its byte and depth - 8 the low ones. Format 4 at 10
  // bits in limited range gives 0x80 | 2 = 0x82, then 0x02.
  Bytes out = {0x42, 0x50, 0x47, 0xFB,
               static_cast<uint8_t>(s.pixel_format << 5 | (s.alpha1 ? 0x10 : 0) | (s.depth - 8)),
               static_cast<uint8_t>(s.color_space << 4 | (s.alpha2 ? 0x04 : 0) | (s.limited ? 0x02 : 0))};
  put_ue7(out, s.width);
  put_ue7(out, s.height);
  put_ue7(out, static_cast<uint32_t>(hevc_data.size()));
  // The fourth plane's header comes before the colour's, the same order as their data in
  // one_picture.
  if (s.alpha1 || s.alpha2) out.insert(out.end(), kMinimalHevcHeader.begin(), kMinimalHevcHeader.end());
  out.insert(out.end(), kMinimalHevcHeader.begin(), kMinimalHevcHeader.end());
  out.insert(out.end(), hevc_data.begin(), hevc_data.end());
  return out;
}

// NAL units: the first bare, the others behind 4-byte start codes.
inline Bytes nal_data(const std::vector<Bytes>& units) {
  Bytes out;
  for (size_t i = 0; i < units.size(); ++i) {
    if (i) out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), units[i].begin(), units[i].end());
  }
  return out;
}

// The first byte is the NAL unit type shifted left by one: 34, a PPS, gives 0x44. The second holds
// the layer id above a field that is 1 here, so layer 1 gives 0x09.
inline Bytes pps(uint8_t layer = 0) { return {0x44, static_cast<uint8_t>(layer << 3 | 1), 0xC1, 0x72}; }
// Type 19, an IDR picture, gives 0x26. The top bit of the third byte marks the first slice segment
// of a picture.
inline Bytes idr_slice(uint8_t layer = 0, bool first = true) {
  return {0x26, static_cast<uint8_t>(layer << 3 | 1), static_cast<uint8_t>(first ? 0xAF : 0x2F), 0x55};
}
// One colour picture, and a fourth plane in layer 1 when asked.
inline Bytes one_picture(bool fourth) {
  std::vector<Bytes> units;
  if (fourth) units.push_back(pps(1)), units.push_back(idr_slice(1));
  units.push_back(pps());
  units.push_back(idr_slice());
  return nal_data(units);
}

// A tightly packed plane of samples, one or two bytes each.
struct PlaneData {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<int32_t> samples;
};

struct FakePicture {
  std::vector<PlaneData> planes;  // 1 or 3
  uint32_t chroma_format = 0;
  uint32_t bit_depth = 8;
  uint32_t width = 0, height = 0;
};

// Owns the bytes of a fake decoded picture.
inline BpgDecodedPicture make_picture(const FakePicture& fake) {
  auto storage = std::make_shared<std::vector<Bytes>>();
  BpgDecodedPicture picture;
  picture.format = "fake";
  picture.width = fake.width;
  picture.height = fake.height;
  picture.chroma_format = fake.chroma_format;
  picture.bit_depth = fake.bit_depth;
  const bool wide = fake.bit_depth > 8;
  for (const PlaneData& p : fake.planes) {
    Bytes bytes;
    for (int32_t v : p.samples) {
      // Low byte first, the order in which raw_planes reads: 564 becomes 0x34 0x02.
      bytes.push_back(static_cast<uint8_t>(v));
      if (wide) bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    storage->push_back(std::move(bytes));
  }
  for (size_t i = 0; i < fake.planes.size(); ++i) {
    SamplePlane& plane = picture.planes.planes[i];
    // step and stride count bytes, so a 10-bit plane 19 samples wide has step 2 and stride 38.
    plane.kind = wide ? 1 : 0;
    plane.step = wide ? 2 : 1;
    plane.stride = size_t{fake.planes[i].width} * plane.step;
    plane.data = (*storage)[i];
  }
  picture.storage = storage;
  return picture;
}

// What the fake back end returns, and what it was given.
struct FakeBackend {
  // Static because the hook is a plain function with no object to keep state in. Each decode
  // returns these same pictures, whatever streams it is given.
  static inline std::vector<BpgDecodedPicture> pictures;
  static inline std::vector<BpgHevcStream> streams;
  static Result<std::vector<BpgDecodedPicture>, ImageError> decode(const BpgHeader&, std::span<const BpgHevcStream> s) {
    streams.assign(s.begin(), s.end());
    return pictures;
  }
};

// Installs the fake back end for one test.
struct ScopedFakeBackend {
  explicit ScopedFakeBackend(std::vector<BpgDecodedPicture> pictures) {
    FakeBackend::pictures = std::move(pictures);
    FakeBackend::streams.clear();
    set_bpg_picture_decoder(&FakeBackend::decode);
  }
  // Leaves streams readable. Only one instance may be alive at a time, as they all share
  // FakeBackend.
  ~ScopedFakeBackend() {
    set_bpg_picture_decoder(nullptr);
    FakeBackend::pictures.clear();
  }
};

// The chroma filters written out per output sample.
inline int32_t reference_chroma(const PlaneData& c, uint32_t chroma_format, bool centred, uint32_t d, uint32_t x,
                                uint32_t y) {
  if (chroma_format == 3) return c.samples[size_t{y} * c.width + x];
  const int32_t max = (1 << d) - 1;
  const int64_t cw = c.width, ch = c.height;
  const bool v420 = chroma_format == 1;
  // Shifts that bring a result back to d bits. The taps add up to 64, which is six bits. In 4:2:0
  // the vertical pass keeps 14 bits, so at depth 10 e is 4 and f, which also undoes the horizontal
  // gain, is 10. 4:2:2 has no vertical pass and needs only the 6.
  const uint32_t e = v420 ? 14 - d : 0, f = v420 ? 20 - d : 6;
  auto column = [&](int64_t xx) -> int64_t {  // vertically filtered chroma column xx at row y
    xx = std::clamp<int64_t>(xx, 0, cw - 1);
    if (!v420) return c.samples[size_t(y * cw + xx)];
    static constexpr int taps[7] = {2, -6, 18, 57, -10, 4, -1};
    int64_t acc = 0;
    for (int i = 0; i < 7; ++i) {
      // Rows past an edge repeat the edge row. Weight 57 falls on chroma row y / 2 and 18 on the
      // nearer neighbour: y = 4 takes that from row 1, while y = 5 reverses the taps and takes it
      // from row 3.
      const int64_t row = std::clamp<int64_t>(int64_t(y / 2) - 3 + i, 0, ch - 1);
      acc += taps[(y & 1) ? 6 - i : i] * c.samples[size_t(row * cw + xx)];
    }
    // r is half the divisor. A flat plane of 512 at depth 10 gives (32768 + 2) >> 2 = 8192, and
    // the later shift by 4 makes it 512 again.
    const int64_t r = d > 8 ? 1 << (d - 9) : 0;
    return (acc + r) >> (d - 8);
  };
  const int64_t k = x / 2, o = int64_t{1} << (f - 1);
  int64_t v;
  if (x % 2 == 0) {
    if (centred) {
      static constexpr int t[7] = {2, -6, 18, 57, -10, 4, -1};
      v = o;
      for (int i = 0; i < 7; ++i) v += t[i] * column(k - 3 + i);
      v >>= f;
    } else {
      // Chroma that is not centred lies on the even columns, so it is only scaled back. With e = 0
      // the rounding term is 0 too.
      v = (column(k) + ((int64_t{1} << e) >> 1)) >> e;
    }
  } else {
    v = o;
    if (centred) {
      static constexpr int t[7] = {-1, 4, -10, 57, 18, -6, 2};
      for (int i = 0; i < 7; ++i) v += t[i] * column(k - 3 + i);
    } else {
      // An odd column lies halfway between chroma columns k and k + 1, hence the symmetrical taps.
      static constexpr int t[8] = {-1, 4, -11, 40, 40, -11, 4, -1};
      for (int i = 0; i < 8; ++i) v += t[i] * column(k - 3 + i);
    }
    v >>= f;
  }
  // The negative taps can overshoot in either direction beside a sharp edge.
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, max));
}

struct Rgba {
  double r, g, b, a;
};

// The colour of one pixel from its samples, in floating point.
inline Rgba reference_pixel(const BpgHeader& h, int32_t y, int32_t p1, int32_t p2, std::optional<int32_t> k) {
  const double max = (1 << h.bit_depth) - 1, mid = 1 << (h.bit_depth - 1);
  const double scale = std::ldexp(1.0, int(h.bit_depth) - 8);
  // Limited range maps 16 to 235, times 4 at 10 bits, onto 0 to 255: 940 gives (940 - 64) * 255 /
  // 876 = 255.
  const auto luma = [&](double v) { return h.limited_range ? (v - 16 * scale) * 255 / (219 * scale) : v * 255 / max; };
  const double cs = h.limited_range ? 255 / (224 * scale) : 255 / max;
  const auto clip = [](double v) { return std::clamp(v, 0.0, 255.0); };
  Rgba out{};
  if (h.chroma_format == 0) {
    out.r = out.g = out.b = clip(luma(y));
  } else if (h.color_space == 1) {
    out.g = clip(luma(y)), out.b = clip(luma(p1)), out.r = clip(luma(p2));
  } else if (h.color_space == 2) {
    // YCgCo with p1 as Cg and p2 as Co. Their mid offsets are removed in sample units before
    // scaling; in red the two cancel.
    out.r = clip(luma(y - p1 + p2)), out.g = clip(luma(y + p1 - mid)), out.b = clip(luma(y - p1 - p2 + 2 * mid));
  } else {
    // BT.601 weights unless color_space selects BT.709 (3) or BT.2020 (4).
    double kr = 0.299, kb = 0.114;
    if (h.color_space == 3) kr = 0.2126, kb = 0.0722;
    if (h.color_space == 4) kr = 0.2627, kb = 0.0593;
    const double kg = 1 - kb - kr, yy = luma(y), cb = (p1 - mid) * cs, cr = (p2 - mid) * cs;
    out.r = clip(yy + 2 * (1 - kr) * cr);
    out.b = clip(yy + 2 * (1 - kb) * cb);
    out.g = clip(yy - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr);
  }
  out.a = 255;
  if (k) {
    if (h.cmyk) {
      // Divides by 2^depth and not by max, so an 8-bit 255 scales white to about 254. Alpha stays
      // 255.
      const double f = *k / std::ldexp(1.0, int(h.bit_depth));
      out.r *= f, out.g *= f, out.b *= f;
    } else {
      // Rounded before use, so colour is scaled by the alpha that is output: 512 at 10 bits is
      // 127.6 and counts as 128.
      out.a = std::round(*k * 255 / max);
      if (h.premultiplied) {
        // Colour already multiplied by alpha is capped at it; the other branch multiplies, so both
        // kinds end up premultiplied.
        out.r = std::min(out.r, out.a), out.g = std::min(out.g, out.a), out.b = std::min(out.b, out.a);
      } else {
        out.r = out.r * out.a / 255, out.g = out.g * out.a / 255, out.b = out.b * out.a / 255;
      }
    }
  }
  return out;
}

// Largest difference between the decoded pixels and the reference.
inline double reference_distance(const BpgHeader& h, const std::vector<PlaneData>& colour, const PlaneData* fourth,
                                 std::span<const uint8_t> pixels) {
  double worst = 0;
  for (uint32_t y = 0; y < h.height; ++y)
    for (uint32_t x = 0; x < h.width; ++x) {
      const int32_t luma = colour[0].samples[size_t{y} * colour[0].width + x];
      int32_t p1 = 0, p2 = 0;
      if (h.chroma_format != 0) {
        p1 = reference_chroma(colour[1], h.chroma_format, h.chroma_centred, h.bit_depth, x, y);
        p2 = reference_chroma(colour[2], h.chroma_format, h.chroma_centred, h.bit_depth, x, y);
      }
      std::optional<int32_t> k;
      if (fourth) k = fourth->samples[size_t{y} * fourth->width + x];
      const Rgba want = reference_pixel(h, luma, p1, p2, k);
      // Four bytes a pixel in the order B, G, R, A, with no padding between rows.
      const uint8_t* px = &pixels[(size_t{y} * h.width + x) * 4];
      worst = std::max({worst, std::abs(px[0] - want.b), std::abs(px[1] - want.g), std::abs(px[2] - want.r),
                        std::abs(px[3] - want.a)});
    }
  return worst;
}

}  // namespace velk::image::bpg_test
