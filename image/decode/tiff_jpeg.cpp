// JPEG strips and tiles: streams joined with the page's JPEGTables,
// old-style streams patched or built around raw scan data, decoded through
// TurboJPEG, or through its planar YUV output when the page gives its own
// YCbCr reference range or coefficients.
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "image/decode/internal/tiff_buffers.h"
#include "image/decode/internal/turbojpeg.h"
#include "image/decode/tiff_chunk.h"
#include "image/decode/tiff_codecs.h"

namespace velk::image {
namespace tiff_jpeg_detail {

using tiff_detail::zeroed;

// Black and white levels in pairs for luma, Cb and Cr, in the order decode_own_ycbcr indexes them.
// A page whose range and luma weights both equal these defaults exactly is left to TurboJPEG's own
// conversion.
constexpr std::array<float, 6> kDefaultReference{0, 255, 128, 255, 128, 255};
constexpr std::array<float, 3> kDefaultCoefficients{0.299f, 0.587f, 0.114f};

// High byte first, as JPEG segment fields are stored. Bits above the low 16 are dropped, so a
// value must be range-checked before it gets here.
void put_u16(std::vector<uint8_t>& out, uint64_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void put_marker(std::vector<uint8_t>& out, uint8_t marker) {
  out.push_back(0xFF);
  out.push_back(marker);
}

// Ties the handle to a scope, so the early returns of decode_own_ycbcr release it. The handle is
// null when TurboJPEG could not create one, which the user has to test.
struct TjHandle {
  tjhandle handle = tjInitDecompress();
  ~TjHandle() {
    if (handle) tjDestroy(handle);
  }
};

// The chroma block size of a TurboJPEG subsampling level.
bool chroma_factors(int subsamp, int& h, int& v) {
  switch (subsamp) {
    case TJSAMP_444: h = 1, v = 1; return true;
    case TJSAMP_422: h = 2, v = 1; return true;
    case TJSAMP_420: h = 2, v = 2; return true;
    case TJSAMP_440: h = 1, v = 2; return true;
    case TJSAMP_411: h = 4, v = 1; return true;
    default: return false;
  }
}

// Clamps first, then rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 1.2 becomes 255.
uint8_t unit_to_byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Gray sends the caller on to the TurboJPEG path; Failed gives up the chunk.
enum class OwnResult { Done, Gray, Failed };

// Decodes to YUV planes and converts with the page's reference range and
// luma weights into `out` (width x rows x 3).
OwnResult decode_own_ycbcr(const TiffPageInfo& info, uint64_t width, uint64_t rows, std::span<const uint8_t> stream,
                           std::vector<uint8_t>& out) {
  TjHandle tj;
  if (!tj.handle) return OwnResult::Failed;
  int sw = 0, sh = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.handle, stream.data(), static_cast<unsigned long>(stream.size()), &sw, &sh, &subsamp,
                          &colorspace) != 0)
    return OwnResult::Failed;
  // A grey stream has no chroma planes to convert. This returns before anything is written to
  // `out`.
  if (subsamp == TJSAMP_GRAY) return OwnResult::Gray;
  int fh = 1, fv = 1;
  // The stream's own header decides the plane sizes, so it is held to the chunk's dimensions
  // before memory is taken for them. A smaller stream is accepted.
  if (sw <= 0 || sh <= 0 || uint64_t(sw) > info.chunk_width || uint64_t(sh) > info.chunk_height ||
      !chroma_factors(subsamp, fh, fv))
    return OwnResult::Failed;
  std::array<std::vector<uint8_t>, 3> planes;
  std::array<int, 3> strides{}, heights{}, widths{};
  std::array<unsigned char*, 3> pointers{};
  for (int c = 0; c < 3; ++c) {
    widths[size_t(c)] = tjPlaneWidth(c, sw, subsamp);
    heights[size_t(c)] = tjPlaneHeight(c, sh, subsamp);
    if (widths[size_t(c)] <= 0 || heights[size_t(c)] <= 0) return OwnResult::Failed;
    // Rounds the row length up to a multiple of 4: a plane 17 samples wide gets a stride of 20.
    // Later reads must step by the stride, not the width.
    strides[size_t(c)] = (widths[size_t(c)] + 3) & ~3;
    auto plane = zeroed(uint64_t(strides[size_t(c)]) * uint64_t(heights[size_t(c)]));
    if (!plane) return OwnResult::Failed;
    planes[size_t(c)] = std::move(*plane);
    pointers[size_t(c)] = planes[size_t(c)].data();
  }
  if (tjDecompressToYUVPlanes(tj.handle, stream.data(), static_cast<unsigned long>(stream.size()), pointers.data(), sw,
                              strides.data(), sh, 0) != 0)
    return OwnResult::Failed;
  const auto& rbw = info.reference_black_white;
  const float luma_red = info.ycbcr_coefficients[0], luma_green = info.ycbcr_coefficients[1],
              luma_blue = info.ycbcr_coefficients[2];
  // Converts just the overlap of stream and requested area; pixels of `out` beyond it keep the
  // zeros they were allocated with.
  const uint64_t w = std::min<uint64_t>(width, uint64_t(sw)), h = std::min<uint64_t>(rows, uint64_t(sh));
  // Repeats the nearest stored chroma sample without interpolation: with 2x2 blocks, pixel (5, 3)
  // reads sample (2, 1). A position outside the plane gives 128, the neutral value of the default
  // range.
  const auto chroma = [&](int c, uint64_t x, uint64_t y) -> float {
    const uint64_t cx = x / uint64_t(fh), cy = y / uint64_t(fv);
    if (cx >= uint64_t(widths[size_t(c)]) || cy >= uint64_t(heights[size_t(c)])) return 128;
    return planes[size_t(c)][size_t(cy * uint64_t(strides[size_t(c)]) + cx)];
  };
  for (uint64_t y = 0; y < h; ++y) {
    uint8_t* row = out.data() + y * width * 3;
    for (uint64_t x = 0; x < w; ++x) {
      const float luma = planes[0][size_t(y * uint64_t(strides[0]) + x)];
      // Maps the black level to 0 and the white level to 1. Chroma is centred on its black level
      // and scaled so that the white level lands on 127/255; with the default 128 and 255, a
      // sample of 255 gives about 0.498.
      const float yn = (luma - rbw[0]) / (rbw[1] - rbw[0]);
      const float cb = (chroma(1, x, y) - rbw[2]) * 127.0f / (rbw[3] - rbw[2]) / 255.0f;
      const float cr = (chroma(2, x, y) - rbw[4]) * 127.0f / (rbw[5] - rbw[4]) / 255.0f;
      // Inverts luma = red weight x R + green weight x G + blue weight x B. Blue and red come
      // first because green is what remains of the luma. With the default weights the factors are
      // 1.772 for Cb and 1.402 for Cr.
      const float b = yn + cb * (2 - 2 * luma_blue);
      const float r = yn + cr * (2 - 2 * luma_red);
      const float g = (yn - luma_blue * b - luma_red * r) / luma_green;
      row[x * 3] = unit_to_byte(r);
      row[x * 3 + 1] = unit_to_byte(g);
      row[x * 3 + 2] = unit_to_byte(b);
    }
  }
  return OwnResult::Done;
}

// TurboJPEG's own conversion into `out` (width x rows x channels of `pf`).
bool decode_turbojpeg(const TiffPageInfo& info, uint64_t width, uint64_t rows, std::span<const uint8_t> stream,
                      tj::PixelFormat pf, std::vector<uint8_t>& out) {
  auto decoder = tj::Decompressor::init();
  if (!decoder || !decoder->decompress_header(stream)) return false;
  const int sw = decoder->get(tj::Param::JpegWidth), sh = decoder->get(tj::Param::JpegHeight);
  // The stream may not ask for more pixels than its chunk holds.
  if (sw <= 0 || sh <= 0 || uint64_t(sw) > info.chunk_width || uint64_t(sh) > info.chunk_height) return false;
  const uint64_t w = std::min<uint64_t>(width, uint64_t(sw)), h = std::min<uint64_t>(rows, uint64_t(sh));
  // `out` holds width x rows pixels, so a larger stream is cropped to fit: a 256 x 16 stream for a
  // strip with 10 rows left is read as 256 x 10.
  if (h < uint64_t(sh) || w < uint64_t(sw))
    if (!decoder->set_cropping_region({0, 0, uint32_t(w), uint32_t(h)})) return false;
  // The pitch follows the output row, not the stream's width, so a narrower stream still starts
  // its rows in the right place.
  const size_t pitch = static_cast<size_t>(width * tj::pixel_size(pf));
  return decoder->decompress8(stream, out, pitch, pf);
}

}  // namespace tiff_jpeg_detail

// Plain concatenation, `a` before `b`; markers at the seam stay in the result.
std::vector<uint8_t> join_byte_slices(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  std::vector<uint8_t> out;
  out.reserve(a.size() + b.size());
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Grows pixels from n to m bytes in place, filling the added samples with 255, which is opaque
// where the sample is alpha. With m not above n the buffer is left as it is.
void widen_samples(std::vector<uint8_t>& pixels, size_t n, size_t m) {
  if (m <= n || n == 0) return;
  const size_t count = pixels.size() / n;
  pixels.resize(count * m, 255);
  // Runs from the last pixel to the first so that no unread pixel is overwritten. Going from 3 to
  // 4 bytes, pixel 1 moves from offset 3 to 4 before pixel 0 puts its fill at offset 3. Source and
  // destination can overlap, hence memmove.
  for (size_t i = count; i-- > 0;) {
    uint8_t* dst = pixels.data() + i * m;
    std::memmove(dst, pixels.data() + i * n, n);
    std::memset(dst + n, 255, m - n);
  }
}

// Walks the segments after the two-byte start marker up to the first scan header, and sets its
// last three bytes to the values a baseline scan must have: spectral range 0 to 63, no successive
// approximation. Without a preceding baseline frame header the copy is returned unchanged, since
// in progressive streams those bytes carry meaning.
std::vector<uint8_t> patch_old_jpeg_scan_header(std::span<const uint8_t> stream) {
  std::vector<uint8_t> out(stream.begin(), stream.end());
  if (out.size() < 6) return out;
  bool baseline = false;
  size_t at = 2;
  while (at + 4 <= out.size() && out[at] == 0xFF) {
    const uint8_t marker = out[at + 1];
    const size_t length = size_t(out[at + 2]) << 8 | out[at + 3];
    if (marker == 0xC0) baseline = true;
    if (marker == 0xDA) {
      // The length counts its own two bytes but not the marker. For a header at 100 with length
      // 12, `end` is 114 and bytes 111 to 113 are rewritten. A length above 5 keeps the three
      // bytes clear of the length field and the component count.
      if (baseline && length > 5 && at + 2 + length <= out.size()) {
        const size_t end = at + 2 + length;
        out[end - 3] = 0x00;
        out[end - 2] = 0x3F;
        out[end - 1] = 0x00;
      }
      break;
    }
    // A length below 2 cannot cover its own field, so the walk stops there.
    if (length < 2) break;
    at += 2 + length;
  }
  return out;
}

std::optional<std::vector<uint8_t>> synthesize_old_jpeg_stream(const TiffPageInfo& info,
                                                               std::span<const uint8_t> chunk, uint64_t rows) {
  const auto& q = info.jpeg_q_tables;
  const auto& dc = info.jpeg_dc_tables;
  const auto& ac = info.jpeg_ac_tables;
  // Needs at least one table of each kind, because the component entries below fall back to the
  // last one. Height and width must fit the 16-bit frame header fields.
  if (q.empty() || dc.empty() || ac.empty() || rows > 0xFFFF || info.chunk_width > 0xFFFF) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(chunk.size() + 1024);
  tiff_jpeg_detail::put_marker(out, 0xD8);
  for (size_t i = 0; i < q.size(); ++i) {
    tiff_jpeg_detail::put_marker(out, 0xDB);
    // Two length bytes and one id byte besides the table: 64 entries give 67.
    tiff_jpeg_detail::put_u16(out, q[i].size() + 3);
    out.push_back(uint8_t(i));
    out.insert(out.end(), q[i].begin(), q[i].end());
  }
  for (int kind = 0; kind < 2; ++kind) {
    const auto& tables = kind == 0 ? dc : ac;
    for (size_t i = 0; i < tables.size(); ++i) {
      tiff_jpeg_detail::put_marker(out, 0xC4);
      tiff_jpeg_detail::put_u16(out, tables[i].size() + 3);
      // The high half of the byte is the table class, 0 for DC and 1 for AC, and the low half its
      // index: AC table 1 is written as 0x11.
      out.push_back(uint8_t((kind == 0 ? 0x00 : 0x10) | i));
      out.insert(out.end(), tables[i].begin(), tables[i].end());
    }
  }
  if (info.jpeg_restart_interval != 0) {
    tiff_jpeg_detail::put_marker(out, 0xDD);
    tiff_jpeg_detail::put_u16(out, 4);
    tiff_jpeg_detail::put_u16(out, info.jpeg_restart_interval);
  }
  const size_t n = static_cast<size_t>(std::min<uint64_t>(info.samples, 4));
  tiff_jpeg_detail::put_marker(out, 0xC0);
  tiff_jpeg_detail::put_u16(out, 8 + 3 * n);
  out.push_back(8);
  tiff_jpeg_detail::put_u16(out, rows);
  tiff_jpeg_detail::put_u16(out, info.chunk_width);
  out.push_back(uint8_t(n));
  for (size_t k = 0; k < n; ++k) {
    out.push_back(uint8_t(k + 1));
    const bool ycbcr = info.photometric == tiff_photometric::kYcbcr;
    // The first YCbCr component carries the page's subsampling, 2 x 2 as 0x22; the rest are 1 x 1.
    out.push_back(k == 0 && ycbcr ? uint8_t(info.subsampling_h << 4 | info.subsampling_v) : uint8_t(0x11));
    // With fewer tables than components the last table is shared: given two, component index 2
    // uses table 1.
    out.push_back(uint8_t(std::min(k, q.size() - 1)));
  }
  tiff_jpeg_detail::put_marker(out, 0xDA);
  tiff_jpeg_detail::put_u16(out, 6 + 2 * n);
  out.push_back(uint8_t(n));
  for (size_t k = 0; k < n; ++k) {
    out.push_back(uint8_t(k + 1));
    out.push_back(uint8_t(std::min(k, dc.size() - 1) << 4 | std::min(k, ac.size() - 1)));
  }
  out.insert(out.end(), {0x00, 0x3F, 0x00});
  out.insert(out.end(), chunk.begin(), chunk.end());
  tiff_jpeg_detail::put_marker(out, 0xD9);
  return out;
}

// Yields width x rows pixels of `samples` bytes, or nothing on failure. Whichever path decodes,
// samples the stream does not supply are filled by widen_samples.
std::optional<std::vector<uint8_t>> tiff_decode_jpeg_chunk(const TiffPageInfo& info, uint64_t width, uint64_t rows,
                                                           std::span<const uint8_t> stream) {
  const size_t samples = static_cast<size_t>(info.samples);
  if (width == 0 || rows == 0 || width * rows * std::max<size_t>(samples, 3) > kTiffMaxWholeChunkBytes)
    return std::nullopt;
  const bool own = info.photometric == tiff_photometric::kYcbcr && samples >= 3 &&
                   (info.reference_black_white != tiff_jpeg_detail::kDefaultReference ||
                    info.ycbcr_coefficients != tiff_jpeg_detail::kDefaultCoefficients);
  if (own) {
    auto out = tiff_detail::zeroed(width * rows * 3);
    if (!out) return std::nullopt;
    const tiff_jpeg_detail::OwnResult r = tiff_jpeg_detail::decode_own_ycbcr(info, width, rows, stream, *out);
    if (r == tiff_jpeg_detail::OwnResult::Failed) return std::nullopt;
    // A Gray result falls through to TurboJPEG, which expands the grey stream to RGB.
    if (r == tiff_jpeg_detail::OwnResult::Done) {
      widen_samples(*out, 3, samples);
      return out;
    }
  }
  // Two samples are grey and alpha: the grey comes from the stream.
  const tj::PixelFormat pf = samples == 4 && info.photometric == tiff_photometric::kSeparated ? tj::PixelFormat::Cmyk
                             : samples <= 2                                                  ? tj::PixelFormat::Gray
                                                                                             : tj::PixelFormat::Rgb;
  const size_t channels = tj::pixel_size(pf);
  auto out = tiff_detail::zeroed(width * rows * channels);
  if (!out || !tiff_jpeg_detail::decode_turbojpeg(info, width, rows, stream, pf, *out)) return std::nullopt;
  widen_samples(*out, channels, samples);
  return out;
}

}  // namespace velk::image
