/*
 * Splits the system video decoder's contiguous output into Y, U and V planes and translates its
 * subtype, matrix and range values into the codes used here. unpack_mf_picture bounds the sides,
 * checks the buffer against mf_picture_bytes, and only then copies by layout and describes the
 * planes in a YuvImage that borrows them. run_mf_output_loop is separate: it asks an output source
 * for the picture a bounded number of times, renegotiating the output type whenever the stream
 * changes.
 */
#include "image/decode/mf_picture.h"

#include "image/messages.h"

namespace velk::image {

ImageError mf_codec_message(ImageMsg id, uint8_t codec) {
  // Any codec value but 1 is reported as HEVC.
  return format_image_message(id, {{"codec", std::string(codec == 1 ? "H.264" : "HEVC")}});
}

namespace mf_picture_detail {

ImageError no_output(uint8_t codec) { return mf_codec_message(ImageMsg::DecodeWindowsDecoderNoOutput, codec); }

// Chroma sides round up, so an odd last column or row still has its sample: 5 pixels need 3.
uint64_t half_up(uint64_t v) { return (v + 1) / 2; }

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// `i` counts samples, not bytes; the low byte is stored first whatever the host's order.
void put16(std::vector<uint8_t>& v, size_t i, uint32_t s) {
  v[2 * i] = uint8_t(s);
  v[2 * i + 1] = uint8_t(s >> 8);
}

}  // namespace mf_picture_detail

// Sizes include the padding odd sides need: 5 x 3 in Nv12 takes 15 + 2 * 3 * 2 = 27 bytes. The
// products are unchecked, so callers bound the sides first.
uint64_t mf_picture_bytes(MfPixelLayout layout, uint64_t w, uint64_t h) {
  const uint64_t cw = mf_picture_detail::half_up(w), ch = mf_picture_detail::half_up(h);
  switch (layout) {
    case MfPixelLayout::Nv12: return w * h + 2 * cw * ch;
    case MfPixelLayout::P010: return 2 * w * h + 4 * cw * ch;
    case MfPixelLayout::Yuy2: return 4 * cw * h;
    case MfPixelLayout::Y210: return 8 * cw * h;
    case MfPixelLayout::Ayuv:
    case MfPixelLayout::Y410: return 4 * w * h;
    case MfPixelLayout::L8: return w * h;
  }
  // A value outside the enum asks for more bytes than a buffer can hold, which makes the size
  // check refuse it.
  return UINT64_MAX;
}

Result<std::unique_ptr<UnpackedPicture>, ImageError> unpack_mf_picture(const MfPicture& pic, uint8_t codec) {
  const uint64_t w = pic.width, h = pic.height;
  // Both sides come from the system decoder: hold them to the canvas limit.
  if (w == 0 || h == 0 || w > (1u << 20) || h > (1u << 20) || w * h > (uint64_t(1) << 32))
    return Err(mf_picture_detail::no_output(codec));
  // Every read below relies on this check. A longer buffer is accepted and its tail ignored.
  if (pic.bytes.size() < mf_picture_bytes(pic.layout, w, h)) return Err(mf_picture_detail::no_output(codec));
  auto out = std::make_unique<UnpackedPicture>();
  YuvImage& img = out->image;
  img.width = w;
  img.height = h;
  img.chroma_centered = false;
  const uint8_t* s = pic.bytes.data();
  const uint64_t cw = mf_picture_detail::half_up(w), ch = mf_picture_detail::half_up(h);
  auto& Y = out->y;
  auto& U = out->u;
  auto& V = out->v;
  // The planes as split below: chroma factors, depth, and the strides.
  auto describe = [&](std::optional<ChromaSubsampling> chroma, uint32_t depth, uint64_t y_stride, uint64_t c_stride) {
    img.chroma = chroma;
    img.bit_depth = depth;
    img.y = {Y, y_stride};
    if (chroma) {
      img.u = {U, c_stride};
      img.v = {V, c_stride};
    }
  };
  switch (pic.layout) {
    case MfPixelLayout::Nv12:
      Y.assign(s, s + w * h);
      U.resize(cw * ch);
      V.resize(cw * ch);
      for (uint64_t i = 0; i < cw * ch; ++i) {
        // Chroma follows the luma as U, V pairs. For 3 x 3 pixels the pairs start at byte 9, so
        // pair 1 is read from bytes 11 and 12.
        U[i] = s[w * h + 2 * i];
        V[i] = s[w * h + 2 * i + 1];
      }
      describe(ChromaSubsampling{2, 2}, 8, w, cw);
      break;
    case MfPixelLayout::P010:
      Y.resize(2 * w * h);
      U.resize(2 * cw * ch);
      V.resize(2 * cw * ch);
      // P010 keeps its 10 bits at the top of each 16-bit word; the shift brings them down to
      // 0..1023, so 0xFFC0 becomes 1023.
      for (uint64_t i = 0; i < w * h; ++i) mf_picture_detail::put16(Y, i, mf_picture_detail::le16(s + 2 * i) >> 6);
      for (uint64_t i = 0; i < cw * ch; ++i) {
        mf_picture_detail::put16(U, i, mf_picture_detail::le16(s + 2 * w * h + 4 * i) >> 6);
        mf_picture_detail::put16(V, i, mf_picture_detail::le16(s + 2 * w * h + 4 * i + 2) >> 6);
      }
      describe(ChromaSubsampling{2, 2}, 10, 2 * w, 2 * cw);
      break;
    case MfPixelLayout::Yuy2:
    case MfPixelLayout::Y210: {
      const bool wide = pic.layout == MfPixelLayout::Y210;
      const uint64_t sb = wide ? 2 : 1;  // bytes a sample
      Y.resize(sb * w * h);
      U.resize(sb * cw * h);
      V.resize(sb * cw * h);
      // A group is four samples, Y U Y V, covering two pixels that share one U and one V.
      auto sample = [&](uint64_t group, unsigned k) -> uint32_t {
        const uint8_t* p = s + group * 4 * sb + k * sb;
        return wide ? mf_picture_detail::le16(p) >> 6 : *p;
      };
      auto put = [&](std::vector<uint8_t>& v, uint64_t i, uint32_t value) {
        if (wide)
          mf_picture_detail::put16(v, i, value);
        else
          v[i] = uint8_t(value);
      };
      for (uint64_t r = 0; r < h; ++r)
        for (uint64_t g = 0; g < cw; ++g) {
          const uint64_t group = r * cw + g;
          put(Y, r * w + 2 * g, sample(group, 0));
          // With an odd width the last group's second luma is padding. At w = 3, group 1 would
          // write column 3, which is the next row's first sample or, on the last row, past the
          // plane.
          if (2 * g + 1 < w) put(Y, r * w + 2 * g + 1, sample(group, 2));
          put(U, group, sample(group, 1));
          put(V, group, sample(group, 3));
        }
      describe(ChromaSubsampling{2, 1}, wide ? 10 : 8, sb * w, sb * cw);
      break;
    }
    case MfPixelLayout::Ayuv:
      Y.resize(w * h);
      U.resize(w * h);
      V.resize(w * h);
      for (uint64_t i = 0; i < w * h; ++i) {
        // Bytes come as V, U, Y, alpha; the alpha is dropped.
        V[i] = s[4 * i];
        U[i] = s[4 * i + 1];
        Y[i] = s[4 * i + 2];
      }
      describe(ChromaSubsampling{1, 1}, 8, w, w);
      break;
    case MfPixelLayout::Y410:
      Y.resize(2 * w * h);
      U.resize(2 * w * h);
      V.resize(2 * w * h);
      for (uint64_t i = 0; i < w * h; ++i) {
        // The three 10-bit samples sit in bits 0 to 29 as U, Y, V, and the top two bits, alpha,
        // are dropped. Masking already leaves 0..1023, so no shift by 6 as in the 16-bit layouts.
        const uint32_t word = mf_picture_detail::le32(s + 4 * i);
        mf_picture_detail::put16(U, i, word & 0x3FF);
        mf_picture_detail::put16(Y, i, (word >> 10) & 0x3FF);
        mf_picture_detail::put16(V, i, (word >> 20) & 0x3FF);
      }
      describe(ChromaSubsampling{1, 1}, 10, 2 * w, 2 * w);
      break;
    case MfPixelLayout::L8:
      // Grey only: U and V stay empty and their views keep their defaults.
      Y.assign(s, s + w * h);
      describe(std::nullopt, 8, w, 0);
      break;
  }
  return out;
}

namespace mf_picture_detail {

constexpr uint32_t fourcc(const char (&s)[5]) {
  // First character in the lowest byte, so "NV12" becomes 0x3231564E; constexpr lets the results
  // serve as case labels.
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

}  // namespace mf_picture_detail

std::optional<MfPixelLayout> classify_mf_subtype(const MfGuid& g) {
  static constexpr std::array<uint8_t, 8> kBase{0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  // data1 names a layout only when the rest of the GUID matches the base, so this test comes
  // first.
  if (g.data2 != 0 || g.data3 != 0x0010 || g.data4 != kBase) return std::nullopt;
  switch (g.data1) {
    case mf_picture_detail::fourcc("NV12"):
      return MfPixelLayout::Nv12;
    case mf_picture_detail::fourcc("P010"):
      return MfPixelLayout::P010;
    case mf_picture_detail::fourcc("YUY2"):
      return MfPixelLayout::Yuy2;
    case mf_picture_detail::fourcc("Y210"):
      return MfPixelLayout::Y210;
    case mf_picture_detail::fourcc("AYUV"):
      return MfPixelLayout::Ayuv;
    case mf_picture_detail::fourcc("Y410"):
      return MfPixelLayout::Y410;
    case 50: return MfPixelLayout::L8;
    default: return std::nullopt;
  }
}

// Unlike mf_picture_bytes this does not round odd sides up: 5 x 3 in Nv12 gives 22 here and 27
// there. Passing this minimum therefore does not ensure that unpack_mf_picture accepts the buffer.
uint64_t mf_minimum_bytes(MfPixelLayout layout, uint64_t w, uint64_t h) {
  switch (layout) {
    case MfPixelLayout::Nv12: return w * h * 3 / 2;
    case MfPixelLayout::P010: return 3 * w * h;
    case MfPixelLayout::Yuy2: return 2 * w * h;
    case MfPixelLayout::Y210:
    case MfPixelLayout::Ayuv:
    case MfPixelLayout::Y410: return 4 * w * h;
    case MfPixelLayout::L8: return w * h;
  }
  return UINT64_MAX;
}

std::optional<uint16_t> mf_matrix_code(std::optional<uint32_t> m) {
  if (!m) return std::nullopt;
  // Inputs 4 and 5 share one code; an unlisted value answers none rather than a default.
  switch (*m) {
    case 1: return 1;
    case 2: return 6;
    case 3: return 7;
    case 4:
    case 5: return 9;
    default: return std::nullopt;
  }
}

uint8_t mf_range_code(std::optional<uint32_t> r) {
  // An empty optional equals neither number and falls through to unset.
  if (r == 1u) return 1;
  if (r == 2u) return 0;
  return kRangeUnset;
}

Result<void, ImageError> run_mf_output_loop(MfOutputSource& source, uint8_t codec) {
  // Only a stream change leads to another turn, so a picture on the fourth call, after three
  // changes, still succeeds. A fourth change ends in the no-picture error, while finding no output
  // type to switch to gives the no-output error.
  for (int call = 1; call <= 4; ++call) {
    VELK_TRY_ASSIGN(MfOutputStatus status, source.process_output());
    if (status == MfOutputStatus::Picture) return {};
    if (status == MfOutputStatus::NoPicture) break;
    VELK_TRY_ASSIGN(bool renegotiated, source.renegotiate());
    if (!renegotiated) return Err(mf_codec_message(ImageMsg::DecodeWindowsDecoderNoOutput, codec));
  }
  return Err(mf_codec_message(ImageMsg::DecodeWindowsDecoderNoPicture, codec));
}

}  // namespace velk::image
