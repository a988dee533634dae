/*
 * Turns the bytes of a BPG file into 8-bit pixels. decode_bpg parses the headers, splits the HEVC
 * data into NAL units for the colour picture and an optional fourth plane, rebuilds a stream for
 * each and passes them to the installed back end. Back ends describe their output as SamplePlanes,
 * which differ in step, offset and shift but are read by one function. That function does no
 * bounds checks, so check_bpg_picture has to run before convert_bpg_picture, which converts bands
 * of rows on parallel threads.
 */
#include "image/decode/bpg_picture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/os.h"

namespace velk::image {
namespace bpg_picture_detail {

using Bytes = std::vector<uint8_t>;

// Atomic, so that one thread may install the back end while another is reading the pointer.
std::atomic<BpgPictureDecoder> g_decoder{nullptr};

ImageError corrupt() { return image_error(ImageMsg::DecodeBpgHeaderCorrupt); }
ImageError truncated() { return image_error(ImageMsg::DecodeBpgFileTruncated); }
ImageError not_as_header_says(std::string_view format) {
  return format_image_message(ImageMsg::DecodeBpgPictureNotAsHeaderSays, {kit::MessageArg{"format", std::string(format)}});
}

// p must not exceed d.size(), or the unsigned subtraction wraps. The two forms cannot be confused,
// since they differ in the third byte. `length` is written on a match and left alone otherwise.
bool start_code_at(std::span<const uint8_t> d, size_t p, size_t& length) {
  if (d.size() - p >= 3 && d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 1) {
    length = 3;
    return true;
  }
  if (d.size() - p >= 4 && d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 0 && d[p + 3] == 1) {
    length = 4;
    return true;
  }
  return false;
}

// The bytes read_plane_row touches for one sample of this kind, which plane_covers adds for the
// last sample.
size_t sample_bytes(uint32_t kind) { return kind == 0 ? 1 : kind == 1 ? 2 : 4; }

// 128-bit arithmetic (a GCC and Clang extension).
__extension__ using Wide = unsigned __int128;

// Every sample of `rows` rows of `count` samples lies inside the plane.
bool plane_covers(const SamplePlane& p, uint64_t count, uint64_t rows) {
  if (p.kind > 2 || count == 0 || rows == 0) return count == 0 || rows == 0;
  // The end of the last sample of the last row. The Cr plane of an 8 x 4 Nv12 picture has offset
  // 1, stride 8, step 2 and 2 rows of 4 samples: 1 + 8 + 6 + 1 = 16, exactly its 16 chroma bytes.
  // The wide type keeps a huge stride from wrapping to a small, passing number.
  const Wide last = static_cast<Wide>(p.offset) + static_cast<Wide>(rows - 1) * p.stride +
                    static_cast<Wide>(count - 1) * p.step + sample_bytes(p.kind);
  return last <= p.data.size();
}

int64_t round_even(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// Factors with 22 fraction bits that take samples of depth d to the range 0 to 255. yoff holds the
// black level and also the half that rounds the final shift, so it must enter each sum exactly
// once.
struct Conversion {
  uint32_t d = 8;
  int32_t max = 255;
  int32_t mid = 128;
  int64_t ymul = 0, yoff = 0, amul = 0, cR = 0, cB = 0, cGb = 0, cGr = 0;
};

// Derives the factors from depth, range and colour space. For 8-bit limited range ymul is 255 *
// 2^22 / 219 = 4883779 after rounding, and yoff takes off 16 times that: sample 16 gives 0 and
// sample 235 gives 255.
Conversion conversion_for(const BpgHeader& h) {
  Conversion c;
  c.d = h.bit_depth;
  c.max = static_cast<int32_t>((1u << c.d) - 1);
  c.mid = static_cast<int32_t>(1u << (c.d - 1));
  const double one = 4194304.0;  // 2^22
  const double s = 255.0 * one / c.max;
  // Limited-range levels grow with the depth: at 10 bits scale is 4, so black is at 64 and the
  // luma span is 876.
  const double scale = std::ldexp(1.0, static_cast<int>(c.d) - 8);
  double cs = s;
  if (h.limited_range) {
    c.ymul = round_even(255.0 * one / (219.0 * scale));
    // Limited-range chroma spans 224 steps where luma spans 219, so the chroma factors need their
    // own scale.
    cs = 255.0 * one / (224.0 * scale);
    c.yoff = (int64_t{1} << 21) - static_cast<int64_t>(16.0 * scale) * c.ymul;
  } else {
    c.ymul = round_even(s);
    c.yoff = int64_t{1} << 21;
  }
  c.amul = round_even(s);
  // Luma weights of red and blue: BT.601 unless the colour space selects BT.2020 (4) or BT.709
  // (3). Spaces 1 and 2 do not use the chroma factors computed from them.
  double kr = 0.299, kb = 0.114;
  if (h.color_space == 4) kr = 0.2627, kb = 0.0593;
  if (h.color_space == 3) kr = 0.2126, kb = 0.0722;
  const double kg = (1.0 - kb) - kr;
  c.cR = round_even(cs * ((1.0 - kr) * 2.0));
  c.cB = round_even(cs * ((1.0 - kb) * 2.0));
  c.cGb = round_even(cs * ((1.0 - kb) * (kb * 2.0) / kg));
  c.cGr = round_even(cs * ((1.0 - kr) * (kr * 2.0) / kg));
  return c;
}

// Anything below 2^22 would shift to 0 or to a negative number, so it returns 0 at once. The upper
// limit is applied in 64 bits, before the cast could cut off high bits.
inline int32_t clamp8(int64_t v) {
  if (v < (int64_t{1} << 22)) return 0;
  return static_cast<int32_t>(std::min<int64_t>(v >> 22, 255));
}

// Vertical filters for the upper and lower output row of a chroma row. Each sums to 64, so a flat
// area keeps its value with 6 extra bits, and one mirrors the other because the chroma row lies
// midway between the two.
constexpr int32_t kTapsEven[7] = {2, -6, 18, 57, -10, 4, -1};
constexpr int32_t kTapsOdd[7] = {-1, 4, -10, 57, 18, -6, 2};

// The rows of a 4:2:0 chroma plane near the current output row: each band
// reads every chroma row once, in order.
class ChromaRing {
 public:
  // The ring keeps a reference to the plane, which must outlive it. A filter position needs at
  // most 7 consecutive rows, and these fall in different slots of the 8: rows 5 to 11 use slots 5,
  // 6, 7, 0, 1, 2 and 3.
  ChromaRing(const SamplePlane& plane, size_t cw) : plane_(plane), cw_(cw), rows_(8 * cw) {}
  // The returned pointer holds until a row a multiple of 8 away takes the slot, so callers use it
  // before moving on.
  const int32_t* row(size_t r) {
    const size_t slot = r % 8;
    if (tag_[slot] != r) {
      read_plane_row(plane_, r, rows_.data() + slot * cw_, cw_);
      tag_[slot] = r;
    }
    return rows_.data() + slot * cw_;
  }

 private:
  const SamplePlane& plane_;
  size_t cw_;
  std::vector<int32_t> rows_;
  // SIZE_MAX marks an empty slot, as no row has that index.
  size_t tag_[8] = {SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
};

// Converts the band's rows to `out`, which points at the band's own first pixel. The row buffers
// and rings are local, so bands share nothing they write. Chroma rows are clamped to the picture
// and not to the band, which makes the result independent of how the rows were split.
void convert_bpg_band(const BpgHeader& h, const Conversion& c, const BpgPlanes& colour, const BpgPlanes* fourth,
                      BpgBand band, uint8_t* out) {
  const size_t w = h.width;
  const size_t cw = (w + 1) / 2;
  const size_t ch = (h.height + 1) / 2;
  const uint32_t d = c.d;
  std::vector<int32_t> y_row(w), k_row(fourth ? w : 0), p_rows[2], half(cw), acc(cw), scratch(cw + 8);
  if (h.chroma_format != 0) p_rows[0].resize(w), p_rows[1].resize(w);
  std::unique_ptr<ChromaRing> rings[2];
  if (h.chroma_format == 1)
    for (int i = 0; i < 2; ++i) rings[i] = std::make_unique<ChromaRing>(colour.planes[i + 1], cw);
  // For 8-bit full range ymul is exactly 2^22, so the multiplication would return the sample
  // unchanged and is skipped.
  const bool raw8 = d == 8 && !h.limited_range;
  // Half of the divisor of the shift by d - 8 further down: at 10 bits 2 is added before a shift
  // by 2. At 8 bits there is no shift and nothing to round.
  const int32_t round420 = d > 8 ? 1 << (d - 9) : 0;

  for (uint32_t y = band.first; y < band.first + band.count; ++y) {
    read_plane_row(colour.planes[0], y, y_row.data(), w);
    for (int i = 0; i < 2 && h.chroma_format != 0; ++i) {
      const SamplePlane& plane = colour.planes[i + 1];
      if (h.chroma_format == 3) {
        read_plane_row(plane, y, p_rows[i].data(), w);
      } else if (h.chroma_format == 2) {
        read_plane_row(plane, y, half.data(), cw);
        // 4:2:2 has a chroma row for each luma row, so no vertical pass ran and the samples carry
        // no extra bits: shift 0 for copied samples, 6 for filtered ones.
        upsample_chroma_row(half.data(), p_rows[i].data(), w, h.chroma_centred, c.max, 0, 6, scratch.data());
      } else {
        const int32_t* taps = (y & 1) ? kTapsOdd : kTapsEven;
        std::fill(acc.begin(), acc.end(), 0);
        for (int t = 0; t < 7; ++t) {
          // Rows outside the plane repeat the edge row. At y = 0 the wanted rows are -3 to 3, so
          // the first four taps all read row 0.
          const int64_t r = std::clamp<int64_t>(int64_t{y >> 1} - 3 + t, 0, static_cast<int64_t>(ch) - 1);
          const int32_t* src = rings[i]->row(static_cast<size_t>(r));
          for (size_t x = 0; x < cw; ++x) acc[x] += taps[t] * src[x];
        }
        // The sum carries 6 extra bits; dropping d - 8 of them leaves 14 - d, a 14-bit
        // intermediate at each depth. The horizontal pass removes the rest: at 10 bits 4 for
        // copied samples, and 10 for filtered ones, whose taps add another 6.
        for (size_t x = 0; x < cw; ++x) acc[x] = (acc[x] + round420) >> (d - 8);
        upsample_chroma_row(acc.data(), p_rows[i].data(), w, h.chroma_centred, c.max, 14 - d, 20 - d,
                            scratch.data());
      }
    }
    if (fourth) read_plane_row(fourth->planes[0], y, k_row.data(), w);

    uint8_t* px = out + size_t{y - band.first} * w * 4;
    for (size_t x = 0; x < w; ++x, px += 4) {
      const int64_t Y = y_row[x];
      int32_t r, g, b;
      if (h.chroma_format == 0) {
        g = raw8 ? static_cast<int32_t>(Y) : clamp8(Y * c.ymul + c.yoff);
        r = b = g;
      } else {
        const int64_t p1 = p_rows[0][x], p2 = p_rows[1][x];
        if (h.color_space == 1) {
          // RGB pictures store their planes in the order G, B, R, so the first plane is green.
          g = raw8 ? static_cast<int32_t>(Y) : clamp8(Y * c.ymul + c.yoff);
          b = raw8 ? static_cast<int32_t>(p1) : clamp8(p1 * c.ymul + c.yoff);
          r = raw8 ? static_cast<int32_t>(p2) : clamp8(p2 * c.ymul + c.yoff);
        } else if (h.color_space == 2) {
          // YCgCo with both chroma planes offset by mid: the offsets cancel in red, leave one mid
          // in green and two in blue.
          r = clamp8((Y - p1 + p2) * c.ymul + c.yoff);
          g = clamp8((Y + p1 - c.mid) * c.ymul + c.yoff);
          b = clamp8((Y - p1 - p2 + 2 * c.mid) * c.ymul + c.yoff);
        } else {
          // The luma term brings the rounding half with it, so the channels below add bare chroma
          // terms and are rounded once.
          const int64_t t = Y * c.ymul + c.yoff;
          r = clamp8(t + (p2 - c.mid) * c.cR);
          g = clamp8(t - (p2 - c.mid) * c.cGr - (p1 - c.mid) * c.cGb);
          b = clamp8(t + (p1 - c.mid) * c.cB);
        }
      }
      int32_t a = 255;
      if (fourth) {
        const int64_t k = k_row[x];
        if (h.cmyk) {
          // The fourth plane scales the colour, and the shift by d brings the product back to 8
          // bits. At 8 bits k = 128 and r = 200 give (25600 + 128) >> 8 = 100. Alpha stays 255.
          r = static_cast<int32_t>((k * r + c.mid) >> d);
          g = static_cast<int32_t>((k * g + c.mid) >> d);
          b = static_cast<int32_t>((k * b + c.mid) >> d);
        } else {
          // Alpha is brought to 8 bits with rounding, and 8-bit alpha is taken as it is. At 10
          // bits 1023 becomes 255.
          a = d == 8 ? static_cast<int32_t>(k) : static_cast<int32_t>((c.amul * k + (int64_t{1} << 21)) >> 22);
          if (h.premultiplied) {
            // q is about 255 / a with 16 fraction bits. With a = 128 it is 130561, and a stored 64
            // becomes 128. For a = 0 the division is avoided, and the channels end as 0 in the
            // multiplication below.
            const int64_t q = a == 0 ? 0 : (16711808 + a / 2) / a;
            // A premultiplied channel should not exceed its alpha; filtering or coding loss can
            // push it over, and such a value becomes 255.
            const auto undo = [&](int32_t v) { return v >= a ? 255 : static_cast<int32_t>((v * q + 32768) >> 16); };
            r = undo(r), g = undo(g), b = undo(b);
          }
          // Both kinds of alpha picture are multiplied here, so they leave with the same rounding.
          // At a = 255 the formula would change nothing.
          if (a < 255) {
            r = (r * a + 127) / 255;
            g = (g * a + 127) / 255;
            b = (b * a + 127) / 255;
          }
        }
      }
      px[0] = static_cast<uint8_t>(b);
      px[1] = static_cast<uint8_t>(g);
      px[2] = static_cast<uint8_t>(r);
      px[3] = static_cast<uint8_t>(a);
    }
  }
}

}  // namespace bpg_picture_detail

void set_bpg_picture_decoder(BpgPictureDecoder decoder) { bpg_picture_detail::g_decoder.store(decoder); }
BpgPictureDecoder bpg_picture_decoder() { return bpg_picture_detail::g_decoder.load(); }

// Walks from start code to start code, sorting units by layer, and stops where a second picture
// begins. Units are copied without their start codes.
Result<BpgNalUnits, ImageError> split_bpg_nal_units(std::span<const uint8_t> data, bool has_fourth_plane) {
  BpgNalUnits units;
  bool colour_started = false;
  // Without a fourth plane this counts as started, so the stop tests below wait for the colour
  // picture alone.
  bool fourth_started = !has_fourth_plane;
  size_t p = 0;
  while (p < data.size()) {
    const size_t r = data.size() - p;
    size_t c = 0;
    if (p != 0) {
      if (r < 3) return Err(bpg_picture_detail::corrupt());
      if (!bpg_picture_detail::start_code_at(data, p, c)) return Err(bpg_picture_detail::corrupt());
    }
    // Past the start code a unit needs its two header bytes and one payload byte, which holds the
    // first-slice flag read below.
    if (r < c + 3) return Err(bpg_picture_detail::truncated());
    const uint8_t b0 = data[p + c], b1 = data[p + c + 1], b2 = data[p + c + 2];
    // The layer number is split over the two header bytes: its top bit is the low bit of b0 and
    // its low five bits are the top of b1. This tests for layer 1.
    const bool fourth = has_fourth_plane && (b0 & 1) == 0 && (b1 >> 3) == 1;
    const uint32_t type = (b0 >> 1) & 63;
    if ((type >= 32 && type <= 35) || type == 39 || type >= 41) {
      // Parameter sets, delimiters and prefix SEI precede a picture's slices. Once both pictures
      // have begun, such a unit belongs to the next one.
      if (colour_started && fourth_started) break;
    } else if ((type <= 9 || (type >= 16 && type <= 21)) && (b2 & 0x80)) {
      // A slice whose first payload bit is set opens a picture. With both already open it opens a
      // further one; otherwise it marks its own as begun.
      if (colour_started && fourth_started) break;
      (fourth ? fourth_started : colour_started) = true;
    }
    // The search for the next start code begins behind the two header bytes, so a header is not
    // itself matched.
    size_t end = p + c + 2;
    size_t code = 0;
    while (end < data.size() && !bpg_picture_detail::start_code_at(data, end, code)) ++end;
    bpg_picture_detail::Bytes unit(data.begin() + static_cast<ptrdiff_t>(p + c),
                                   data.begin() + static_cast<ptrdiff_t>(end));
    if (fourth) {
      // These two masks clear the layer number and keep the unit type and the low three bits of
      // the second byte, so 0x09 becomes 0x01. The fourth plane then reads as an ordinary
      // base-layer stream.
      unit[0] &= 0xFE;
      unit[1] &= 0x07;
      units.fourth.push_back(std::move(unit));
    } else {
      units.colour.push_back(std::move(unit));
    }
    p = end;
  }
  if (!colour_started || !fourth_started) return Err(bpg_picture_detail::truncated());
  return units;
}

BpgVuiColour bpg_vui_colour(const BpgHeader& header) {
  // HEVC matrix codes by BPG colour space: BT.601, RGB, YCgCo, BT.709, BT.2020. A larger number
  // uses the first entry, as conversion_for also falls back to BT.601.
  static constexpr uint8_t kMatrix[5] = {6, 0, 8, 1, 9};
  BpgVuiColour colour;
  colour.matrix_coefficients = kMatrix[header.color_space <= 4 ? header.color_space : 0];
  if (header.chroma_format == 1) colour.chroma_location_centred = header.chroma_centred;
  colour.full_range = !header.limited_range;
  return colour;
}

Result<void, ImageError> check_bpg_picture(const BpgHeader& header, const BpgDecodedPicture& picture,
                                           bool expect_grey) {
  const uint32_t chroma = expect_grey ? 0 : header.chroma_format;
  // Decoders may return a picture padded to whole coding blocks, so a larger size passes; a
  // smaller one would leave pixels without samples.
  if (picture.width < header.width || picture.height < header.height || picture.bit_depth != header.bit_depth ||
      picture.chroma_format != chroma)
    return Err(bpg_picture_detail::not_as_header_says(picture.format));
  const uint64_t w = header.width, h = header.height;
  if (!bpg_picture_detail::plane_covers(picture.planes.planes[0], w, h))
    return Err(bpg_picture_detail::not_as_header_says(picture.format));
  if (chroma != 0) {
    // Halved sides round up: a width of 5 has 3 chroma samples, the last serving a single column.
    const uint64_t cw = chroma == 3 ? w : (w + 1) / 2;
    const uint64_t ch = chroma == 1 ? (h + 1) / 2 : h;
    for (int i = 1; i < 3; ++i)
      if (!bpg_picture_detail::plane_covers(picture.planes.planes[i], cw, ch))
        return Err(bpg_picture_detail::not_as_header_says(picture.format));
  }
  return {};
}

Result<BpgDecodedPicture, ImageError> bpg_planes_from_ffmpeg(const BpgHeader& header, const BpgFfmpegFrame& frame,
                                                             bool expect_grey) {
  const std::string_view n = frame.pixel_format;
  // FFmpeg ends the names of its little-endian formats with more than 8 bits in "le", and
  // read_plane_row expects that byte order.
  const bool le = n.size() >= 2 && n.ends_with("le");
  const bool grey = n.size() > 3 && n.starts_with("gray");
  const bool deep = header.bit_depth > 8;
  if (le != deep || frame.width < header.width || frame.height < header.height || grey != expect_grey)
    return Err(bpg_picture_detail::not_as_header_says(n));
  BpgDecodedPicture picture;
  picture.format = std::string(n);
  picture.width = frame.width;
  picture.height = frame.height;
  picture.bit_depth = header.bit_depth;
  // The decoded chroma layout from the name, so that a stream whose own SPS
  // differs from the header is caught before a plane is read. RGB pictures
  // come as gbrp: G, B, R, the planes' own order.
  picture.chroma_format = grey                                                 ? 0
                          : n.find("420") != n.npos                            ? 1
                          : n.find("422") != n.npos                            ? 2
                          : n.find("444") != n.npos || n.starts_with("gbrp")   ? 3
                                                                               : 99;
  const size_t chroma_rows = n.find("420") != n.npos ? (size_t{frame.height} + 1) / 2 : frame.height;
  for (int i = 0; i < 3; ++i) {
    const auto& src = frame.planes[i];
    SamplePlane& plane = picture.planes.planes[i];
    plane.kind = deep ? 1 : 0;
    plane.step = deep ? 2 : 1;
    // A missing plane keeps an empty span, which plane_covers refuses if the layout needs it. Grey
    // frames do not need planes 1 and 2.
    if (src.data == nullptr || src.linesize <= 0) {
      plane.step = 0;
      continue;
    }
    const size_t rows = i == 0 ? frame.height : chroma_rows;
    plane.data = std::span<const uint8_t>(src.data, static_cast<size_t>(src.linesize) * rows);
    plane.stride = static_cast<size_t>(src.linesize);
  }
  return picture;
}

std::string_view bpg_mf_layout_name(MfPixelLayout layout) {
  // Indexed by the enum's value, so the names, like the rows of kTable below, must stay in the
  // order MfPixelLayout declares.
  static constexpr std::string_view kNames[] = {"Nv12", "P010", "Yuy2", "Y210", "Ayuv", "Y410", "L8"};
  return kNames[static_cast<size_t>(layout)];
}

Result<BpgDecodedPicture, ImageError> bpg_planes_from_mf(const BpgHeader& header, const MfPicture& mf,
                                                         bool expect_grey) {
  using L = MfPixelLayout;
  const uint32_t d = header.bit_depth;
  // Stays empty when no layout fits the depth and chroma format, such as 12 bits or grey at 10
  // bits, and the picture is then refused.
  std::optional<L> expected;
  uint32_t chroma = 0;
  if (expect_grey) {
    if (d == 8) expected = L::L8;
  } else {
    chroma = header.chroma_format;
    static constexpr L k8[4] = {L::L8, L::Nv12, L::Yuy2, L::Ayuv};
    static constexpr L k10[4] = {L::L8, L::P010, L::Y210, L::Y410};
    if (chroma >= 1 && chroma <= 3 && (d == 8 || d == 10)) expected = d == 8 ? k8[chroma] : k10[chroma];
  }
  if (!expected || mf.layout != *expected || mf.width < header.width || mf.height < header.height ||
      mf.width > UINT32_MAX || mf.height > UINT32_MAX)
    return Err(bpg_picture_detail::not_as_header_says(bpg_mf_layout_name(mf.layout)));

  // Where each of the three components lies within a row. Offsets and steps are in bytes: in Yuy2
  // two pixels are the bytes Y Cb Y Cr, so luma steps by 2 and chroma by 4.
  struct Row {
    uint32_t kind;
    uint32_t shift[3];
    uint32_t stride_per_pixel;
    size_t offset[3];
    size_t step[3];
  };
  static constexpr Row kTable[] = {
      {0, {0, 0, 0}, 1, {0, 0, 1}, {1, 2, 2}},     // Nv12
      {1, {6, 6, 6}, 2, {0, 0, 2}, {2, 4, 4}},     // P010
      {0, {0, 0, 0}, 2, {0, 1, 3}, {2, 4, 4}},     // Yuy2
      {1, {6, 6, 6}, 4, {0, 2, 6}, {4, 8, 8}},     // Y210
      {0, {0, 0, 0}, 4, {2, 1, 0}, {4, 4, 4}},     // Ayuv
      {2, {10, 0, 20}, 4, {0, 0, 0}, {4, 4, 4}},   // Y410
      {0, {0, 0, 0}, 1, {0, 0, 0}, {1, 1, 1}},     // L8
  };
  const Row& row = kTable[static_cast<size_t>(mf.layout)];
  BpgDecodedPicture picture;
  picture.format = std::string(bpg_mf_layout_name(mf.layout));
  picture.width = static_cast<uint32_t>(mf.width);
  picture.height = static_cast<uint32_t>(mf.height);
  picture.bit_depth = d;
  picture.chroma_format = chroma;
  const std::span<const uint8_t> bytes = mf.bytes;
  // Rows are taken as packed with no padding: a P010 picture 64 wide has a stride of 128 bytes.
  const size_t stride = size_t{row.stride_per_pixel} * mf.width;
  // Both sides are below 2^32, so the luma area fits in 64 bits.
  const size_t luma = mf.layout == L::Nv12   ? size_t(mf.width * mf.height)
                      : mf.layout == L::P010 ? size_t(2 * mf.width * mf.height)
                                             : 0;
  for (int i = 0; i < 3; ++i) {
    SamplePlane& plane = picture.planes.planes[i];
    plane.kind = row.kind;
    plane.shift = row.shift[i];
    plane.stride = stride;
    plane.offset = row.offset[i];
    plane.step = row.step[i];
    // Nv12 and P010 keep chroma behind the whole luma area; other layouts interleave it. subspan
    // must not start past the end, so a short buffer gives an empty span, which check_bpg_picture
    // then refuses.
    plane.data = i == 0 || luma == 0 ? bytes : bytes.subspan(std::min(luma, bytes.size()));
  }
  return picture;
}

// Reads without bounds checks, so the plane must have passed plane_covers for this row and count.
// Values are assembled byte by byte, which needs no alignment.
void read_plane_row(const SamplePlane& plane, size_t y, int32_t* out, size_t count) {
  const uint8_t* p = plane.data.data() + plane.offset + y * plane.stride;
  switch (plane.kind) {
    case 0:
      for (size_t x = 0; x < count; ++x, p += plane.step) out[x] = *p;
      break;
    case 1:
      for (size_t x = 0; x < count; ++x, p += plane.step) out[x] = (p[0] | p[1] << 8) >> (plane.shift & 15);
      break;
    default:
      for (size_t x = 0; x < count; ++x, p += plane.step) {
        const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        out[x] = static_cast<int32_t>((v >> (plane.shift & 31)) & 0x3FF);
      }
  }
}

// Doubles a chroma row horizontally. Centred chroma lies between two output pixels, so both get
// mirrored 7-tap filters; otherwise the even pixel sits on the sample and is copied, and the odd
// one is filtered from 8 neighbours. The last of these reaches q[4], hence four copies behind.
void upsample_chroma_row(const int32_t* source, int32_t* out, size_t w, bool centred, int32_t max,
                         uint32_t even_shift, uint32_t filter_shift, int32_t* scratch) {
  const size_t n = (w + 1) / 2;
  // Three copies of the first sample in front, four of the last behind.
  int32_t* s = scratch + 3;
  for (int i = 1; i <= 3; ++i) s[-i] = source[0];
  std::copy(source, source + n, s);
  for (size_t i = 0; i < 4; ++i) s[n + i] = source[n - 1];
  const int32_t o = 1 << (filter_shift - 1);
  // Gives 0 for a shift of 0, where 1 << (even_shift - 1) would be undefined.
  const int32_t even_round = (1 << even_shift) >> 1;
  // Negative taps overshoot at edges: five samples of 255 followed by three of 0 give (72 * 255 +
  // 32) >> 6 = 287 for the odd pixel.
  const auto clip = [max](int32_t v) { return std::clamp(v, 0, max); };
  for (size_t k = 0; k < n; ++k) {
    const int32_t* q = s + k;
    int32_t even, odd;
    if (centred) {
      even = (o + 2 * q[-3] - 6 * q[-2] + 18 * q[-1] + 57 * q[0] - 10 * q[1] + 4 * q[2] - q[3]) >> filter_shift;
      odd = (o - q[-3] + 4 * q[-2] - 10 * q[-1] + 57 * q[0] + 18 * q[1] - 6 * q[2] + 2 * q[3]) >> filter_shift;
    } else {
      even = (q[0] + even_round) >> even_shift;
      odd = (o - q[-3] + 4 * q[-2] - 11 * q[-1] + 40 * q[0] + 40 * q[1] - 11 * q[2] + 4 * q[3] - q[4]) >>
            filter_shift;
    }
    out[2 * k] = clip(even);
    // An odd width has no pixel for the last odd value: w = 5 gives n = 3 and outputs 0 to 4.
    if (2 * k + 1 < w) out[2 * k + 1] = clip(odd);
  }
}

// 1080 rows on 16 processors give fifteen bands of 68 rows and a last one of 60. Zero processors
// count as one, and a height of 0 gives no bands.
std::vector<BpgBand> bpg_bands(uint32_t height, uint32_t processors) {
  const uint32_t p = std::max(processors, 1u);
  const uint32_t n = std::max(1u, std::min(p, (height + 15) / 16));
  const uint32_t rows = (height + n - 1) / n;
  std::vector<BpgBand> bands;
  for (uint32_t first = 0; first < height; first += rows) bands.push_back({first, std::min(rows, height - first)});
  return bands;
}

PixelBytes convert_bpg_picture(const BpgHeader& header, const BpgPlanes& colour, const BpgPlanes* fourth) {
  PixelBytes pixels(size_t{header.width} * header.height * 4);
  const bpg_picture_detail::Conversion c = bpg_picture_detail::conversion_for(header);
  const std::vector<BpgBand> bands = bpg_bands(header.height, os::processor_count());
  std::vector<std::jthread> workers;
  workers.reserve(bands.size());
  for (const BpgBand& band : bands)
    workers.emplace_back([&, band] {
      // `band` is captured by value because the loop variable changes while threads run. Bands
      // cover separate rows of `pixels`, so no lock is needed.
      convert_bpg_band(header, c, colour, fourth, band, pixels.data() + size_t{band.first} * header.width * 4);
    });
  // Must come before the return: the threads write into `pixels` and read this function's locals.
  workers.clear();  // joins
  return pixels;
}

Result<DecodedImage, ImageError> decode_bpg(std::span<const uint8_t> bytes) {
  VELK_TRY_ASSIGN(const BpgHeader header, parse_bpg_header(bytes));
  // Refuses a bad size before any pixel memory is allocated from the header's numbers.
  VELK_TRY(check_image_size(header.width, header.height));
  const bool has_fourth = header.alpha || header.cmyk;
  ByteReader reader(bytes);
  reader.seek(header.hevc_header_pos);
  BpgHevcHeader fourth_hevc;
  if (has_fourth) {
    // The fourth plane's HEVC header comes first in the file, so the order of these two reads
    // matters.
    VELK_TRY_ASSIGN(fourth_hevc, read_bpg_hevc_header(reader));
  }
  VELK_TRY_ASSIGN(const BpgHevcHeader colour_hevc, read_bpg_hevc_header(reader));
  if (reader.at_end()) return Err(bpg_picture_detail::truncated());
  VELK_TRY_ASSIGN(BpgNalUnits units, split_bpg_nal_units(reader.rest(), has_fourth));

  std::vector<BpgHevcStream> streams;
  if (has_fourth) {
    // The fourth plane is coded as a grey, full-range stream whatever the range of the colour
    // picture.
    const BpgVuiColour grey{.matrix_coefficients = 6, .chroma_location_centred = {}, .full_range = true};
    streams.push_back(build_bpg_hevc_stream(header, fourth_hevc, 0, grey, std::move(units.fourth)));
  }
  streams.push_back(build_bpg_hevc_stream(header, colour_hevc, header.chroma_format, bpg_vui_colour(header),
                                          std::move(units.colour)));

  const BpgPictureDecoder decoder = bpg_picture_decoder();
  if (!decoder) return Err(format_image_message(ImageMsg::DecodeBpgInstallHevc, {image_app_arg()}));
  VELK_TRY_ASSIGN(const std::vector<BpgDecodedPicture> pictures, decoder(header, streams));
  // The indexing below depends on one picture per stream: the first is the fourth plane when there
  // is one, and the last is the colour picture.
  if (pictures.size() != streams.size()) return Err(bpg_picture_detail::not_as_header_says(""));
  for (size_t i = 0; i < pictures.size(); ++i)
    VELK_TRY(check_bpg_picture(header, pictures[i], has_fourth && i == 0 ? true : header.chroma_format == 0));

  DecodedImage image;
  image.pixels = convert_bpg_picture(header, pictures.back().planes, has_fourth ? &pictures[0].planes : nullptr);
  image.full_width = image.stored_width = header.width;
  image.full_height = image.stored_height = header.height;
  image.opaque = true;
  for (size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) {
      image.opaque = false;
      break;
    }
  return image;
}

}  // namespace velk::image
