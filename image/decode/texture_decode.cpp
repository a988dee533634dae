/*
 * Turns a texture file into a finished canvas of premultiplied B G R A bytes, with a half-float
 * plane beside it for some HDR images. decode_texture first offers the file to
 * decode_level_in_bands, which takes only very large supercompressed levels of plain channels,
 * then parses the level and lets decode_byte_family decode 8-bit formats straight into a canvas.
 * What that declines goes through a float TextureImage and texture_image_to_decoded. The routes
 * share one texel rule, convert_texel, apart from a table shortcut for straight-alpha bytes. The
 * float decoders for ASTC and Basis rely on decode_byte_family having run first, and stop the
 * program on an LDR texture.
 */
#include "image/decode/texture_decode.h"

#include <algorithm>
#include <array>
#include <optional>
#include <atomic>
#include <cmath>
#include <cstring>

#include "image/decode/basis_bridge.h"
#include "image/decode/bcn.h"
#include "image/decode/canvas.h"
#include "image/decode/etc.h"
#include "image/decode/internal/texel.h"
#include "image/decode/internal/texture_inflate.h"
#include "image/decode/internal/workers.h"
#include "image/decode/linear_srgb.h"
#include "image/decode/pvrtc.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"
#include "native/astc_bridge.h"

namespace velk::image {
namespace texture_decode_detail {

using Span = std::span<const uint8_t>;

constexpr BasisCodec kNativeBasis{basis_get_info, basis_transcode};
// Process-wide: while this is set, decodes on every thread use the replacement codec. Null means
// the native one.
std::atomic<const BasisCodec*> basis_override{nullptr};

// The returned reference points at the override itself, so a ScopedBasisCodec has to outlive any
// decode that started under it.
const BasisCodec& basis_codec() {
  const BasisCodec* o = basis_override.load(std::memory_order_acquire);
  return o ? *o : kNativeBasis;
}

// Every float starts at 0, alpha included, so pixels that a short payload never reaches stay fully
// transparent.
TextureImage blank_image(uint32_t width, uint32_t height, bool hdr) {
  return TextureImage{std::vector<float>(size_t(width) * height * 4, 0.0f), width, height, hdr};
}

// ---- Plain ----------------------------------------------------------------

float ufloat_value(uint64_t v, uint32_t n) {
  // The value has no sign bit: five exponent bits sit above n - 5 mantissa bits. With n = 11 and v
  // = 0x3C0 the mantissa has 6 bits, e is 15 and m is 0, which gives 1.0.
  const uint32_t mantissa_bits = n - 5;
  const uint32_t e = uint32_t(v >> mantissa_bits) & 31;
  const double m = double(v & ((uint64_t(1) << mantissa_bits) - 1)) / double(uint64_t(1) << mantissa_bits);
  // The mantissa is ignored here, so NaN encodings also come out as infinity; high_range later
  // brings that down to 65504.
  if (e == 31) return INFINITY;
  if (e > 0) return float((1.0 + m) * std::ldexp(1.0, int(e) - 15));
  // Exponent 0 means no implied leading 1, and the scale stays at the 2^-14 of exponent 1, so
  // values run evenly down to zero.
  return float(m * std::ldexp(1.0, -14));
}

// Expects v to hold just the n bits of the channel, with nothing above them. Unorm divides by the
// largest code, so 31 in 5 bits gives exactly 1.0.
float channel_value(uint64_t v, uint32_t n, ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Unorm:
      return float(double(v) / double((uint64_t(1) << n) - 1));
    case ChannelKind::Snorm: {
      // Sign-extends by hand: in 8 bits 0x80 becomes 128 - 256 = -128. Divided by 127 that falls
      // just below -1, hence the clamp; 0x81 gives exactly -1.
      const int64_t s = v >= (uint64_t(1) << (n - 1)) ? int64_t(v) - (int64_t(1) << n) : int64_t(v);
      // Has to come before the division below, whose divisor would be 0 for a single bit.
      if (n == 1) return float(s);  // a sign bit alone: -1 or 0
      return float(std::max(-1.0, double(s) / double((int64_t(1) << (n - 1)) - 1)));
    }
    case ChannelKind::Float:
      if (n == 16) return half_to_float(uint16_t(v));
      if (n == 32) {
        const uint32_t bits = uint32_t(v);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      }
      // Float channels of other widths read as 0 instead of failing the decode.
      return 0.0f;
    case ChannelKind::Ufloat:
      return n > 5 ? ufloat_value(v, n) : 0.0f;
  }
  return 0.0f;
}

// Assembles the value byte by byte, so it needs neither alignment nor a little-endian host. The
// result holds at most 8 bytes.
uint64_t load_le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// What the channels of a plain texel are, worked out once per image.
struct PlainLayout {
  // Channels before the first zero width; later slots are ignored even when they have a width.
  size_t count = 0;
  uint32_t sum = 0;
  // True when each channel's width is a multiple of 8. Channels are then read one after another
  // from memory instead of being cut out of one packed integer.
  bool whole_bytes = true;
  size_t step = 0;  // bytes per texel
  bool luminance = false, colour = false, alpha = false;
};

PlainLayout plain_layout(const Channels& c) {
  PlainLayout l;
  while (l.count < 4 && c.bits[l.count] != 0) l.sum += c.bits[l.count], l.whole_bytes &= c.bits[l.count] % 8 == 0, ++l.count;
  l.step = l.sum / 8;
  for (size_t k = 0; k < l.count; ++k) {
    const char n = c.names[k];
    l.luminance |= n == 'l' || n == 'i';
    l.colour |= n == 'r' || n == 'g' || n == 'b';
    l.alpha |= n == 'a';
  }
  return l;
}

// Channels the format lacks keep their defaults: colour 0 and alpha 1. Writes four floats in R G B
// A order, whatever order the format stores them in.
void plain_texel(const Channels& c, const PlainLayout& l, const uint8_t* p, float* out) {
  float rgba[4] = {0, 0, 0, 1};
  float lum = 0;
  const uint64_t whole = l.whole_bytes ? 0 : load_le(p, l.step);
  uint32_t offset = 0;  // bytes read, or bits cut from the top
  for (size_t k = 0; k < l.count; ++k) {
    const uint32_t n = c.bits[k];
    uint64_t v;
    if (l.whole_bytes) {
      v = load_le(p + offset, n / 8);
      offset += n / 8;
    } else {
      offset += n;
      // The first channel sits in the highest bits of the packed integer. For widths 5, 6, 5 the
      // sum is 16 and the shifts are 11, 5 and 0.
      v = (whole >> (l.sum - offset)) & ((uint64_t(1) << n) - 1);
    }
    const float value = channel_value(v, n, c.kind);
    switch (c.names[k]) {
      case 'r': rgba[0] = value; break;
      case 'g': rgba[1] = value; break;
      case 'b': rgba[2] = value; break;
      case 'a': rgba[3] = value; break;
      case 'l': case 'i': lum = value; break;
      default: break;
    }
  }
  // Luminance or intensity spreads to all three colours and wins over any colour channels. A
  // texture of alpha alone becomes white, so its shape stays visible once colour is multiplied by
  // alpha.
  if (l.luminance) rgba[0] = rgba[1] = rgba[2] = lum;
  else if (l.alpha && !l.colour) rgba[0] = rgba[1] = rgba[2] = 1.0f;
  std::copy_n(rgba, 4, out);
}

bool is_float_kind(ChannelKind kind) { return kind == ChannelKind::Float || kind == ChannelKind::Ufloat; }

TextureImage decode_plain(const TextureInfo& info, const Channels& c) {
  TextureImage img = blank_image(info.width, info.height, is_float_kind(c.kind));
  const PlainLayout layout = plain_layout(c);
  // A total below 8 bits gives a step of 0, which would divide by zero below; the image stays
  // blank.
  if (layout.step == 0) return img;
  const Span payload = info.payload.bytes();
  // The smaller of what the payload holds and what the image needs, so neither buffer is overrun.
  const size_t pixels = std::min(payload.size() / layout.step, size_t(info.width) * info.height);
  for (size_t i = 0; i < pixels; ++i) plain_texel(c, layout, payload.data() + i * layout.step, &img.pixels[i * 4]);
  return img;
}

TextureImage decode_rgb9e5(const TextureInfo& info) {
  TextureImage img = blank_image(info.width, info.height, true);
  const Span payload = info.payload.bytes();
  const size_t pixels = std::min(payload.size() / 4, size_t(info.width) * info.height);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t w = detail::le32(payload.data() + i * 4);
    // The 5-bit exponent is shared by three 9-bit mantissas without an implied 1; 24 is the bias
    // of 15 plus the 9 mantissa bits. Exponent 16 with mantissa 256 gives 256 * 2^-8 = 1.0.
    const float scale = std::ldexp(1.0f, int(w >> 27) - 24);
    float* out = &img.pixels[i * 4];
    out[0] = float(w & 511) * scale;
    out[1] = float((w >> 9) & 511) * scale;
    out[2] = float((w >> 18) & 511) * scale;
    out[3] = 1.0f;
  }
  return img;
}

Result<TextureImage, ImageError> decode_bc_float(const TextureInfo& info, BcFormat format) {
  const BcSurface surface{info.width, info.height, 1, format, info.payload.bytes()};
  auto floats = decode_bc_rgba_float(surface);
  if (!floats) return Err(codec_error("BC", floats.error().text));
  return TextureImage{std::move(*floats), info.width, info.height, true};
}

// ---- The bridged families ---------------------------------------------------

ImageError basis_failed(int32_t step) {
  return format_image_message(ImageMsg::DecodeTextureBasisFailed, {{"status", double(step)}});
}

ImageError astc_failed(int32_t status) {
  if (status == ASTC_BRIDGE_NOT_IN_BUILD) return msg_decode_not_in_this_build("ASTC");
  return format_image_message(ImageMsg::DecodeTextureAstcFailed, {{"status", double(status)}});
}


// Reached for the Hdr profile, and for Unknown once decode_astc_unknown has met a texel above 1.
// The whole image is decoded again here, since that pass kept no floats.
Result<TextureImage, ImageError> decode_astc(const TextureInfo& info, const AstcTexture& a) {
  const Span data = info.payload.bytes();
  const auto failed = astc_failed;
  if (a.profile == AstcProfile::Hdr || a.profile == AstcProfile::Unknown) {
    TextureImage img = blank_image(info.width, info.height, a.profile == AstcProfile::Hdr);
    const int32_t status = astc_decode(data.data(), data.size(), a.block_width, a.block_height, info.width,
                                       info.height, ASTC_BRIDGE_HDR, img.pixels.data());
    if (status != 0) return Err(failed(status));
    if (a.profile == AstcProfile::Unknown) {
      // An Unknown texture starts as not HDR, and the scan stops at the first texel with a colour
      // above 1. Alpha is not looked at.
      for (size_t i = 0; i < img.pixels.size() && !img.hdr; i += 4)
        img.hdr = img.pixels[i] > 1.0f || img.pixels[i + 1] > 1.0f || img.pixels[i + 2] > 1.0f;
    }
    return img;
  }
  fatal("decode_astc: an LDR texture goes to the byte families");
}

// Runs only after decode_byte_family has seen the codec report HDR, and asks the codec again
// because nothing is carried over from that call.
Result<TextureImage, ImageError> decode_basis(const TextureInfo& info) {
  const auto failed = basis_failed;
  const BasisCodec& codec = basis_codec();
  const Span file = info.payload.bytes();
  uint32_t width = 0, height = 0;
  uint8_t is_hdr = 0, two_channel = 0;
  if (codec.get_info(file.data(), file.size(), &width, &height, &is_hdr, &two_channel) != 0) return Err(failed(1));
  // The size comes from the codec, not from `info`, so it needs its own check before anything is
  // allocated from it.
  VELK_TRY(check_image_size(width, height));
  const uint64_t pixels = uint64_t(width) * height;
  TextureImage img = blank_image(width, height, is_hdr != 0);
  if (is_hdr) {
    std::vector<uint16_t> halves(size_t(pixels) * 4, 0);
    // The third argument 1 asks for half floats, where the byte path passes 0. The capacity is
    // counted in pixels, not bytes or halves.
    if (const int32_t r = codec.transcode(file.data(), file.size(), 1, halves.data(), pixels); r != 0)
      return Err(failed(r));
    for (size_t i = 0; i < halves.size(); ++i) img.pixels[i] = half_to_float(halves[i]);
  } else {
    fatal("decode_basis: an LDR texture goes to the byte families");
  }
  if (two_channel) {
    // The second channel travels in alpha.
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
      float* p = &img.pixels[i];
      p[1] = p[3], p[2] = 0.0f, p[3] = 1.0f;
    }
  }
  return img;
}

// ---- The conversion ---------------------------------------------------------

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float u) { return u <= 0.0031308f ? 12.92f * u : 1.055f * std::pow(u, 1.0f / 2.4f) - 0.055f; }
float unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN reads 0
// The limit is the largest finite half float, so infinity still packs to a finite value in the
// half plane. Negative values and NaN read 0.
float high_range(float v) { return v > 0.0f ? std::min(v, 65504.0f) : 0.0f; }

void unpremultiply(float* p, bool srgb_light) {
  const float a = p[3];
  // Written as a negated test so that a NaN alpha returns here along with zero and negative ones,
  // leaving the colour as it is.
  if (!(a > 0.0f)) return;
  for (int k = 0; k < 3; ++k) {
    if (srgb_light) p[k] = linear_to_srgb(unit(srgb_to_linear(p[k]) / a));
    else p[k] /= a;
  }
}

}  // namespace texture_decode_detail

// Publishes the address of `codec_` and keeps the pointer it replaced, so scopes can nest. They
// must end in reverse order, or an earlier override would be put back after its owner is gone.
ScopedBasisCodec::ScopedBasisCodec(const BasisCodec& codec)
    : codec_(codec), previous_(texture_decode_detail::basis_override.exchange(&codec_)) {}
ScopedBasisCodec::~ScopedBasisCodec() { texture_decode_detail::basis_override.store(previous_); }

namespace texture_decode_detail {

// The ETC, HDR ASTC and HDR Basis families into floats.
Result<TextureImage, ImageError> decode_float_payload(const TextureInfo& info) {
  if (const auto* e = std::get_if<EtcTexture>(&info.format)) {
    // ETC is decoded to floats but marked as not HDR, so it never gets a half plane.
    TextureImage img = blank_image(info.width, info.height, false);
    decode_etc_level(info.payload.bytes(), info.width, info.height, *e, img.pixels);
    return img;
  }
  if (const auto* a = std::get_if<AstcTexture>(&info.format)) return decode_astc(info, *a);
  if (std::holds_alternative<BasisTexture>(info.format)) return decode_basis(info);
  return Err(format_image_message(ImageMsg::DecodeTextureNotSupported, {{"what", texture_format_text(info.format)}}));
}

}  // namespace texture_decode_detail

namespace texture_decode_detail {

// The one conversion of a texel, from float R G B A (changed in place) to
// premultiplied B G R A bytes: un-premultiply, clamp, write.
struct TexelRule {
  // `srgb_light` matters only when `premultiplied` is set. `hdr` means linear input that is
  // encoded to sRGB through the table; otherwise the colours are taken as already coded.
  bool premultiplied, srgb_light, hdr;
  // Held by reference, so the table must outlive the rule.
  const std::array<uint8_t, kLinearSrgbEntries>& table;
};

// The steps depend on their order: alpha is divided out before clamping and encoding, and
// multiplied back in on the bytes. `p` is left un-premultiplied and, for HDR, clamped, which
// texture_image_to_decoded relies on. `bright` is only ever set, never cleared, so one flag can
// gather a whole image.
void convert_texel(const TexelRule& rule, float* p, uint8_t* o, bool& bright) {
  if (rule.premultiplied) unpremultiply(p, rule.srgb_light);
  if (rule.hdr)
    for (int k = 0; k < 3; ++k) p[k] = high_range(p[k]);
  const uint32_t a8 = detail::unit_to_byte(p[3]);
  uint32_t rgb[3];
  for (int k = 0; k < 3; ++k) {
    if (rule.hdr) {
      rgb[k] = linear_to_srgb_byte(rule.table, p[k]);
      bright |= p[k] > 1.0f;
    } else {
      rgb[k] = detail::unit_to_byte(p[k]);
    }
    // Rounds to the nearest byte: 200 at alpha 128 gives (25600 + 127) / 255 = 100. At alpha 255
    // the formula returns its input, so skipping it changes nothing.
    if (a8 != 255) rgb[k] = (rgb[k] * a8 + 127) / 255;
  }
  o[0] = uint8_t(rgb[2]), o[1] = uint8_t(rgb[1]), o[2] = uint8_t(rgb[0]), o[3] = uint8_t(a8);
}

// R G B A bytes turned into the canvas's pixels where they lie: each byte
// read as byte / 255 through the same rule. Straight colour takes one table
// of what the rule makes of a byte.
void convert_texel_bytes(const TexelRule& rule, std::span<uint8_t> rgba) {
  const size_t count = rgba.size() / 4;
  bool bright = false;
  if (!rule.premultiplied) {
    std::array<uint8_t, 256> level{};
    // Scales exactly as the per-texel path below does, so both paths agree on every byte value.
    for (int v = 0; v < 256; ++v) level[size_t(v)] = detail::unit_to_byte(float(v) * (1.0f / 255.0f));
    for (size_t i = 0; i < count; ++i) {
      uint8_t* o = &rgba[i * 4];
      // All four bytes are read before any is written, because red and blue trade places within
      // the same four bytes.
      const uint32_t r = level[o[0]], g = level[o[1]], b = level[o[2]], a8 = level[o[3]];
      if (a8 == 255) {
        o[0] = uint8_t(b), o[1] = uint8_t(g), o[2] = uint8_t(r), o[3] = 255;
      } else {
        o[0] = uint8_t((b * a8 + 127) / 255), o[1] = uint8_t((g * a8 + 127) / 255);
        o[2] = uint8_t((r * a8 + 127) / 255), o[3] = uint8_t(a8);
      }
    }
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    uint8_t* o = &rgba[i * 4];
    float p[4];
    for (int k = 0; k < 4; ++k) p[k] = float(o[k]) * (1.0f / 255.0f);
    convert_texel(rule, p, o, bright);
  }
}

// A texture of an 8-bit family, decoded straight into its canvas as R G B A.
struct ByteTexture {
  ImageCanvas canvas;
  // Kept beside the canvas because a Basis image takes its size from the codec instead of from
  // TextureInfo.
  uint32_t width, height;
  bool converted = false;  // already the canvas's B G R A
};

Result<ImageCanvas, ImageError> byte_canvas(const DecodeContext& context, uint32_t width, uint32_t height) {
  return allocate_canvas(context, uint64_t(width) * height * 4, width, height);
}

// ASTC blocks in bands of block rows on up to eight workers, each band with
// a decompressor of its own: band(decoder, first block row, block rows, first
// pixel row, pixel rows) gives a status; the first failure is the result.
template <class Band>
int32_t for_astc_bands(const TextureInfo& info, const AstcTexture& a, int32_t profile, const Band& band) {
  // Rounds up, since a partly covered block is still stored whole: 1000 pixels of 6-wide blocks
  // make 167 blocks.
  const uint32_t across = (info.width + a.block_width - 1) / a.block_width;
  const uint32_t down = (info.height + a.block_height - 1) / a.block_height;
  const unsigned workers = std::clamp<unsigned>(os::processor_count(), 1, 8);
  // A short payload is one band: the decompressor finds the fault.
  const bool whole = info.payload.bytes().size() < uint64_t(across) * 16 * down;
  // At least 16 block rows per band, so small images do not pay for many decompressors. With 250
  // block rows and 8 workers a band has 32, which makes 8 bands, the last with 26.
  const uint32_t per_band = whole ? down : std::max<uint32_t>(16, (down + workers - 1) / workers);
  std::vector<int32_t> status(std::max<size_t>((down + per_band - 1) / per_band, 1), 0);
  std::atomic<size_t> next{0};
  // One decompressor per worker: making one costs about as much as a band.
  detail::run_on_workers(std::min<size_t>(workers, status.size()), [&] {
    AstcDecoder* decoder = nullptr;
    // Each worker claims the next band index, so a band is handled once and its status slot has a
    // single writer.
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < status.size();) {
      if (!decoder) decoder = astc_decoder_make(a.block_width, a.block_height, profile, &status[i]);
      // A failed creation leaves its status in this band's slot; the worker tries again with the
      // next band it claims.
      if (!decoder) continue;
      const uint32_t first = uint32_t(i) * per_band, blocks = std::min(per_band, down - first);
      // The last block row can reach below the image, so the pixel rows are cut to what is left of
      // the height.
      const uint32_t y = first * a.block_height, rows = std::min(blocks * a.block_height, info.height - y);
      status[i] = band(decoder, first, blocks, y, rows);
    }
    astc_decoder_free(decoder);
  });
  // Scanned in band order, so the topmost failing band decides the error, not the worker that
  // failed first.
  for (const int32_t s : status)
    if (s != 0) return s;
  return 0;
}

// The bytes of `blocks` block rows from block row `first` on (all that is
// left when the payload is shorter).
Span astc_block_rows(const TextureInfo& info, const AstcTexture& a, uint32_t first, uint32_t blocks) {
  const Span data = info.payload.bytes();
  // Each ASTC block takes 16 bytes whatever its footprint. At width 100 with 8-wide blocks a row
  // is 13 blocks, or 208 bytes, so block row 16 starts at byte 3328.
  const uint64_t row_bytes = uint64_t((info.width + a.block_width - 1) / a.block_width) * 16;
  const uint64_t from = std::min<uint64_t>(first * row_bytes, data.size());
  return data.subspan(from, std::min<uint64_t>(blocks * row_bytes, data.size() - from));
}

// LDR ASTC straight into the canvas's rows as R G B A.
int32_t decode_astc_bands(const TextureInfo& info, const AstcTexture& a, int32_t profile, std::span<uint8_t> out) {
  // Bands cover separate pixel rows of `out`, so the workers write without locking. `out` must
  // hold width * height * 4 bytes.
  return for_astc_bands(info, a, profile, [&](AstcDecoder* d, uint32_t first, uint32_t blocks, uint32_t y, uint32_t rows) {
    const Span bytes = astc_block_rows(info, a, first, blocks);
    return astc_decoder_run(d, bytes.data(), bytes.size(), info.width, rows, out.data() + size_t(y) * info.width * 4);
  });
}

// ASTC without a profile (.astc, KTX1's shared formats): decoded as HDR a
// few block rows at a time and converted into the canvas as LDR, until a
// texel above 1 shows the texture to be HDR (`hdr` set: the float image
// is needed instead). astcenc's LDR profile cannot tell: it reads some HDR
// blocks as plain colours.
int32_t decode_astc_unknown(const TextureInfo& info, const AstcTexture& a, const TexelRule& rule,
                            std::span<uint8_t> out, bool& hdr) {
  // Bounds the float scratch of each band: a 4096-wide image with 6-high blocks needs 4096 * 48
  // texels of 16 bytes, or 3 MiB.
  constexpr uint32_t kChunkBlockRows = 8;
  std::atomic<bool> bright{false};
  const int32_t status =
      for_astc_bands(info, a, ASTC_BRIDGE_HDR, [&](AstcDecoder* d, uint32_t first, uint32_t blocks, uint32_t y, uint32_t rows) {
        std::vector<float> floats(size_t(info.width) * std::min(rows, kChunkBlockRows * a.block_height) * 4);
        // The flag is checked before each chunk, so the other workers soon give up once one has
        // found an HDR texel.
        for (uint32_t done = 0; done < blocks && !bright.load(std::memory_order_relaxed); done += kChunkBlockRows) {
          const uint32_t row = done * a.block_height, n = std::min(kChunkBlockRows * a.block_height, rows - row);
          const Span bytes = astc_block_rows(info, a, first + done, std::min(kChunkBlockRows, blocks - done));
          if (const int32_t s = astc_decoder_run(d, bytes.data(), bytes.size(), info.width, n, floats.data()); s != 0)
            return s;
          uint8_t* o = out.data() + size_t(y + row) * info.width * 4;
          bool unused = false;
          for (size_t i = 0; i < size_t(info.width) * n; ++i) {
            float* p = &floats[i * 4];
            // Tested before convert_texel, which changes the floats in place. The values tested
            // are as stored, before alpha is divided out.
            if (p[0] > 1.0f || p[1] > 1.0f || p[2] > 1.0f) {
              bright.store(true, std::memory_order_relaxed);
              // Stopping early is not a failure: the status stays 0 and `hdr` tells the caller
              // that `out` is only partly filled.
              return 0;
            }
            convert_texel(rule, p, o + i * 4, unused);
          }
        }
        return 0;
      });
  hdr = bright.load();
  return status;
}

// The 8-bit families (BC1 to BC5 and BC7, LDR ASTC, PVRTC, LDR Basis), or
// nothing for a float family.
Result<std::optional<ByteTexture>, ImageError> decode_byte_family(const TextureInfo& info,
                                                                   const DecodeContext& context) {
  if (const auto* b = std::get_if<BcTexture>(&info.format)) {
    // An empty optional means "not an 8-bit texture", not an error; decode_texture then takes the
    // float route.
    if (bc_is_float(b->format)) return std::optional<ByteTexture>();
    VELK_TRY_ASSIGN(ImageCanvas canvas, byte_canvas(context, info.width, info.height));
    const BcSurface surface{info.width, info.height, 1, b->format, info.payload.bytes()};
    if (auto r = decode_bc_rgba8_into(surface, canvas.bytes()); !r) return Err(codec_error("BC", r.error().text));
    return std::optional<ByteTexture>(ByteTexture{std::move(canvas), info.width, info.height});
  }
  if (const auto* a = std::get_if<AstcTexture>(&info.format)) {
    if (a->profile == AstcProfile::Hdr) return std::optional<ByteTexture>();
    VELK_TRY_ASSIGN(ImageCanvas canvas, byte_canvas(context, info.width, info.height));
    if (a->profile == AstcProfile::Unknown) {
      // `hdr` is false in this rule because the pass gives up on any colour above 1, so the texels
      // it keeps are treated as ordinary coded colour.
      const TexelRule rule{info.premultiplied, info.srgb, false, linear_srgb_table()};
      bool hdr = false;
      if (const int32_t status = decode_astc_unknown(info, *a, rule, canvas.bytes(), hdr); status != 0)
        return Err(astc_failed(status));
      // Drops the partly written canvas; decode_astc starts over with a float image.
      if (hdr) return std::optional<ByteTexture>();
      return std::optional<ByteTexture>(ByteTexture{std::move(canvas), info.width, info.height, true});
    }
    // The container's sRGB flag selects the sRGB profile even when the format itself says plain
    // Ldr.
    const int32_t profile = a->profile == AstcProfile::LdrSrgb || info.srgb ? ASTC_BRIDGE_LDR_SRGB : ASTC_BRIDGE_LDR;
    if (const int32_t status = decode_astc_bands(info, *a, profile, canvas.bytes()); status != 0)
      return Err(astc_failed(status));
    return std::optional<ByteTexture>(ByteTexture{std::move(canvas), info.width, info.height});
  }
  if (const auto* p = std::get_if<PvrtcTexture>(&info.format)) {
    VELK_TRY_ASSIGN(ImageCanvas canvas, byte_canvas(context, info.width, info.height));
    VELK_TRY(decode_pvrtc(info.payload.bytes(), info.width, info.height, *p, canvas.bytes()));
    return std::optional<ByteTexture>(ByteTexture{std::move(canvas), info.width, info.height});
  }
  if (std::holds_alternative<BasisTexture>(info.format)) {
    const BasisCodec& codec = basis_codec();
    const Span file = info.payload.bytes();
    uint32_t width = 0, height = 0;
    uint8_t is_hdr = 0, two_channel = 0;
    if (codec.get_info(file.data(), file.size(), &width, &height, &is_hdr, &two_channel) != 0)
      return Err(basis_failed(1));
    // Returns before a canvas is allocated, since decode_basis makes a float image of its own.
    if (is_hdr) return std::optional<ByteTexture>();
    // decode_texture has checked only the size in TextureInfo; this is the one the codec reports,
    // and the canvas is allocated from it.
    VELK_TRY(check_image_size(width, height));
    VELK_TRY_ASSIGN(ImageCanvas canvas, byte_canvas(context, width, height));
    const std::span<uint8_t> rgba = canvas.bytes();
    if (const int32_t r = codec.transcode(file.data(), file.size(), 0, rgba.data(), uint64_t(width) * height); r != 0)
      return Err(basis_failed(r));
    if (two_channel) {
      // The second channel travels in alpha.
      for (size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = rgba[i + 3], rgba[i + 2] = 0, rgba[i + 3] = 255;
    }
    return std::optional<ByteTexture>(ByteTexture{std::move(canvas), width, height});
  }
  // Plain channels, shared-exponent and ETC textures end up here.
  return std::optional<ByteTexture>();
}

}  // namespace texture_decode_detail

Result<DecodedImage, ImageError> texture_image_to_decoded(const DecodeContext& context, TextureImage image,
                                                          bool premultiplied, bool srgb) {
  const size_t count = size_t(image.width) * image.height;
  auto canvas = allocate_canvas(context, uint64_t(count) * 4, image.width, image.height);
  if (!canvas) return Err(std::move(canvas).error());
  const std::span<uint8_t> out = canvas->bytes();
  // The sRGB flag is dropped for HDR images, whose values are linear already, so their alpha is
  // divided out directly.
  const texture_decode_detail::TexelRule rule{premultiplied, srgb && !image.hdr, image.hdr, linear_srgb_table()};
  bool bright = false;
  // The unqualified call is found through the namespace of `rule`'s type.
  for (size_t i = 0; i < count; ++i) convert_texel(rule, &image.pixels[i * 4], &out[i * 4], bright);
  std::optional<HalfPlane> half_plane;
  // An HDR format whose colours all stay at or below 1 gets no plane, as the 8-bit canvas already
  // covers its range.
  if (image.hdr && bright) {
    half_plane.emplace(count * 4);
    for (size_t i = 0; i < count; ++i) {
      const float* p = &image.pixels[i * 4];
      // convert_texel clamps the colours but leaves p[3] alone, so alpha is clamped here before it
      // scales them. A colour of 4 at alpha 0.5 is stored as 2.
      const float a = texture_decode_detail::unit(p[3]);
      const auto h = pack_rgba_f32_to_f16(p[0] * a, p[1] * a, p[2] * a, a);
      std::copy(h.begin(), h.end(), half_plane->begin() + i * 4);
    }
  }
  const uint32_t width = image.width, height = image.height;
  image.pixels = {};  // the float copy goes before the canvas is finished
  auto decoded = finish_canvas(context, std::move(*canvas), width, height);
  if (!decoded) return Err(std::move(decoded).error());
  decoded->half_plane = std::move(half_plane);
  return decoded;
}

namespace texture_decode_detail {

// A level held whole costs its inflated bytes and a float copy beside the
// canvas; past this a supercompressed level of plain channels is read in
// bands straight into the 8-bit canvas (an HDR level then keeps no plane).
constexpr uint64_t kBandedLevelFrom = uint64_t(1) << 30;
// Inflated bytes held at a time. For 8192-wide texels of 4 bytes a row is 32 KiB, so a band has
// 512 rows.
constexpr uint64_t kBandBytes = uint64_t(16) << 20;

// An empty optional means this route does not apply and decode_texture carries on. That includes
// an unreadable header, whose error then comes from parse_texture_file.
std::optional<Result<DecodedImage, ImageError>> decode_level_in_bands(Span bytes, const DecodeCall& call) {
  auto header = read_texture_header(bytes, call.target);
  if (!header || header->supercompression == 0) return std::nullopt;
  const auto* c = std::get_if<Channels>(&header->format);
  if (!c) return std::nullopt;
  const uint32_t w = header->width, h = header->height;
  const std::optional<uint64_t> size = texture_payload_size(header->format, w, h);
  const PlainLayout layout = plain_layout(*c);
  // The bands step through tightly packed texels of whole bytes, so the level's size must be
  // exactly width * height * step.
  if (!size || layout.step == 0 || *size != uint64_t(w) * h * layout.step) return std::nullopt;
  const uint64_t pixels = uint64_t(w) * h;
  // 20 bytes per pixel are the 16 of the float copy and the 4 of the canvas. With 4-byte texels,
  // 8192 x 8192 comes to 1.5 GiB and is banded, while 4096 x 4096 comes to 384 MiB and is not.
  // Passing this test also means neither side is 0, so `row_bytes` below is not 0.
  if (*size + pixels * 20 <= kBandedLevelFrom) return std::nullopt;

  std::optional<LevelStream> stream = LevelStream::open(header->supercompression, header->payload.bytes(), *size);
  if (!stream) return Result<DecodedImage, ImageError>(Err(image_error(ImageMsg::DecodeTextureTruncated)));
  auto canvas = allocate_canvas(call.context, pixels * 4, w, h);
  if (!canvas) return Result<DecodedImage, ImageError>(Err(std::move(canvas).error()));
  const size_t row_bytes = size_t(w) * layout.step;
  // At least one row, even when a single row is larger than a band, and never more than the image
  // has.
  const uint32_t band_rows = uint32_t(std::clamp<uint64_t>(kBandBytes / row_bytes, 1, h));
  std::vector<uint8_t> band(size_t(band_rows) * row_bytes);
  const bool hdr = is_float_kind(c->kind);
  const TexelRule rule{header->premultiplied, header->srgb && !hdr, hdr, linear_srgb_table()};
  const std::span<uint8_t> out = canvas->bytes();
  for (uint32_t y = 0; y < h; y += band_rows) {
    const uint32_t rows = std::min(band_rows, h - y);
    // The stream is read strictly from the top down, and the buffer is reused, so a band must be
    // fully converted before the next read.
    if (!stream->read(std::span(band).first(size_t(rows) * row_bytes)))
      return Result<DecodedImage, ImageError>(Err(image_error(ImageMsg::DecodeTextureTruncated)));
    // The band's rows converted on the workers while no inflating is under way.
    detail::for_each_on_workers(rows, [&](size_t r) {
      // Local to the row, so workers share no flag. Its value is dropped because this route builds
      // no half plane.
      bool bright = false;
      const uint8_t* in = band.data() + r * row_bytes;
      uint8_t* row_out = &out[(size_t(y) + r) * w * 4];
      for (uint32_t x = 0; x < w; ++x) {
        float rgba[4];
        plain_texel(*c, layout, in + size_t(x) * layout.step, rgba);
        convert_texel(rule, rgba, row_out + size_t(x) * 4, bright);
      }
    });
  }
  auto decoded = finish_canvas(call.context, std::move(*canvas), w, h);
  if (decoded && header->full_width) decoded->full_width = header->full_width, decoded->full_height = header->full_height;
  return decoded;
}

}  // namespace texture_decode_detail

Result<DecodedImage, ImageError> decode_texture(std::span<const uint8_t> bytes, const DecodeCall& call) {
  // Tried first, because parse_texture_file would inflate the whole level at once.
  if (auto banded = texture_decode_detail::decode_level_in_bands(bytes, call)) return std::move(*banded);
  auto info = parse_texture_file(bytes, call.target);
  if (!info) return Err(std::move(info).error());
  VELK_TRY(check_image_size(info->width, info->height));
  const bool premultiplied = info->premultiplied, srgb = info->srgb;
  // The 8-bit families decode into the canvas and are converted where they
  // lie; the others through one float image.
  VELK_TRY_ASSIGN(std::optional<texture_decode_detail::ByteTexture> bytes_image,
                  texture_decode_detail::decode_byte_family(*info, call.context));
  // Wrapped in a lambda so that both routes come back to one place, where the full size is filled
  // in.
  Result<DecodedImage, ImageError> decoded = [&]() -> Result<DecodedImage, ImageError> {
    if (bytes_image) {
      info->payload = TexturePayload();  // an inflated level is not needed past here
      // Texels of unknown-profile ASTC were converted while decoding; a second pass would swap red
      // and blue back and multiply by alpha twice.
      if (!bytes_image->converted)
        texture_decode_detail::convert_texel_bytes({premultiplied, srgb, false, linear_srgb_table()},
                                                   bytes_image->canvas.bytes());
      return finish_canvas(call.context, std::move(bytes_image->canvas), bytes_image->width, bytes_image->height);
    }
    Result<TextureImage, ImageError> image = [&]() -> Result<TextureImage, ImageError> {
      if (const auto* c = std::get_if<Channels>(&info->format)) return texture_decode_detail::decode_plain(*info, *c);
      if (std::holds_alternative<Rgb9e5>(info->format)) return texture_decode_detail::decode_rgb9e5(*info);
      if (const auto* b = std::get_if<BcTexture>(&info->format))
        return texture_decode_detail::decode_bc_float(*info, b->format);
      return texture_decode_detail::decode_float_payload(*info);
    }();
    if (!image) return Err(std::move(image).error());
    // The decoders have copied what they need into `image`, so the level is released before the
    // canvas is allocated.
    info->payload = TexturePayload();
    return texture_image_to_decoded(call.context, std::move(*image), premultiplied, srgb);
  }();
  // Set only when a smaller mip level was read for the target; both assignments hang on this one
  // condition.
  if (decoded && info->full_width) decoded->full_width = info->full_width, decoded->full_height = info->full_height;
  return decoded;
}

namespace texture_decode_detail {

// The second parameter goes unused; it is there to fit the signature the format table expects.
Orientation texture_row_orientation(std::span<const uint8_t> bytes, uint64_t) { return texture_orientation(bytes); }

// The four containers share their readers; only the format differs.
constexpr FormatRow texture_row(ImageFormat format) {
  return FormatRow{.format = format,
                   .probe = probe_texture,
                   .decode = decode_texture,
                   .orientation = texture_row_orientation,
                   .renders_sdr_from_plane = true};
}

}  // namespace texture_decode_detail

// constinit makes the compiler reject a row that would need run-time initialisation, so these can
// be read while other statics are still being set up.
constinit const FormatRow kKtxRow = texture_decode_detail::texture_row(ImageFormat::Ktx);
constinit const FormatRow kKtx2Row = texture_decode_detail::texture_row(ImageFormat::Ktx2);
constinit const FormatRow kPvrRow = texture_decode_detail::texture_row(ImageFormat::Pvr);
constinit const FormatRow kAstcRow = texture_decode_detail::texture_row(ImageFormat::Astc);

}  // namespace velk::image
