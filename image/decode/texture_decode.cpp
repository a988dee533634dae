#include "image/decode/texture_decode.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <thread>
#include <atomic>
#include <cmath>
#include <cstring>

#include "image/decode/basis_bridge.h"
#include "image/decode/bcn.h"
#include "image/decode/canvas.h"
#include "image/decode/etc.h"
#include "image/decode/internal/texel.h"
#include "image/decode/linear_srgb.h"
#include "image/decode/pvrtc.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"
#include "native/astc_bridge.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

constexpr BasisCodec kNativeBasis{basis_get_info, basis_transcode};
std::atomic<const BasisCodec*> basis_override{nullptr};

const BasisCodec& basis_codec() {
  const BasisCodec* o = basis_override.load(std::memory_order_acquire);
  return o ? *o : kNativeBasis;
}

TextureImage blank_image(uint32_t width, uint32_t height, bool hdr) {
  return TextureImage{std::vector<float>(size_t(width) * height * 4, 0.0f), width, height, hdr};
}

// ---- Plain ----------------------------------------------------------------

float ufloat_value(uint64_t v, uint32_t n) {
  const uint32_t mantissa_bits = n - 5;
  const uint32_t e = uint32_t(v >> mantissa_bits) & 31;
  const double m = double(v & ((uint64_t(1) << mantissa_bits) - 1)) / double(uint64_t(1) << mantissa_bits);
  if (e == 31) return INFINITY;
  if (e > 0) return float((1.0 + m) * std::ldexp(1.0, int(e) - 15));
  return float(m * std::ldexp(1.0, -14));
}

float channel_value(uint64_t v, uint32_t n, ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Unorm:
      return float(double(v) / double((uint64_t(1) << n) - 1));
    case ChannelKind::Snorm: {
      const int64_t s = v >= (uint64_t(1) << (n - 1)) ? int64_t(v) - (int64_t(1) << n) : int64_t(v);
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
      return 0.0f;
    case ChannelKind::Ufloat:
      return n > 5 ? ufloat_value(v, n) : 0.0f;
  }
  return 0.0f;
}

uint64_t load_le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

TextureImage decode_plain(const TextureInfo& info, const Channels& c) {
  TextureImage img = blank_image(info.width, info.height, c.kind == ChannelKind::Float || c.kind == ChannelKind::Ufloat);
  size_t count = 0;
  uint32_t sum = 0;
  bool whole_bytes = true;
  while (count < 4 && c.bits[count] != 0) sum += c.bits[count], whole_bytes &= c.bits[count] % 8 == 0, ++count;
  const size_t step = sum / 8;
  if (step == 0) return img;
  bool luminance = false, colour = false, alpha = false;
  for (size_t k = 0; k < count; ++k) {
    const char l = c.names[k];
    luminance |= l == 'l' || l == 'i';
    colour |= l == 'r' || l == 'g' || l == 'b';
    alpha |= l == 'a';
  }
  const Span payload = info.payload.bytes();
  const size_t pixels = std::min(payload.size() / step, size_t(info.width) * info.height);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = payload.data() + i * step;
    float rgba[4] = {0, 0, 0, 1};
    float lum = 0;
    const uint64_t whole = whole_bytes ? 0 : load_le(p, step);
    uint32_t offset = 0;  // bytes read, or bits cut from the top
    for (size_t k = 0; k < count; ++k) {
      const uint32_t n = c.bits[k];
      uint64_t v;
      if (whole_bytes) {
        v = load_le(p + offset, n / 8);
        offset += n / 8;
      } else {
        offset += n;
        v = (whole >> (sum - offset)) & ((uint64_t(1) << n) - 1);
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
    if (luminance) rgba[0] = rgba[1] = rgba[2] = lum;
    else if (alpha && !colour) rgba[0] = rgba[1] = rgba[2] = 1.0f;
    std::copy_n(rgba, 4, &img.pixels[i * 4]);
  }
  return img;
}

TextureImage decode_rgb9e5(const TextureInfo& info) {
  TextureImage img = blank_image(info.width, info.height, true);
  const Span payload = info.payload.bytes();
  const size_t pixels = std::min(payload.size() / 4, size_t(info.width) * info.height);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t w = detail::le32(payload.data() + i * 4);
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


Result<TextureImage, ImageError> decode_astc(const TextureInfo& info, const AstcTexture& a) {
  const Span data = info.payload.bytes();
  const auto failed = astc_failed;
  if (a.profile == AstcProfile::Hdr || a.profile == AstcProfile::Unknown) {
    TextureImage img = blank_image(info.width, info.height, a.profile == AstcProfile::Hdr);
    const int32_t status = astc_decode(data.data(), data.size(), a.block_width, a.block_height, info.width,
                                       info.height, ASTC_BRIDGE_HDR, img.pixels.data());
    if (status != 0) return Err(failed(status));
    if (a.profile == AstcProfile::Unknown) {
      for (size_t i = 0; i < img.pixels.size() && !img.hdr; i += 4)
        img.hdr = img.pixels[i] > 1.0f || img.pixels[i + 1] > 1.0f || img.pixels[i + 2] > 1.0f;
    }
    return img;
  }
  fatal("decode_astc: an LDR texture goes to the byte families");
}

Result<TextureImage, ImageError> decode_basis(const TextureInfo& info) {
  const auto failed = basis_failed;
  const BasisCodec& codec = basis_codec();
  const Span file = info.payload.bytes();
  uint32_t width = 0, height = 0;
  uint8_t is_hdr = 0, two_channel = 0;
  if (codec.get_info(file.data(), file.size(), &width, &height, &is_hdr, &two_channel) != 0) return Err(failed(1));
  VELK_TRY(check_image_size(width, height));
  const uint64_t pixels = uint64_t(width) * height;
  TextureImage img = blank_image(width, height, is_hdr != 0);
  if (is_hdr) {
    std::vector<uint16_t> halves(size_t(pixels) * 4, 0);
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
float high_range(float v) { return v > 0.0f ? std::min(v, 65504.0f) : 0.0f; }

void unpremultiply(float* p, bool srgb_light) {
  const float a = p[3];
  if (!(a > 0.0f)) return;
  for (int k = 0; k < 3; ++k) {
    if (srgb_light) p[k] = linear_to_srgb(unit(srgb_to_linear(p[k]) / a));
    else p[k] /= a;
  }
}

}  // namespace

ScopedBasisCodec::ScopedBasisCodec(const BasisCodec& codec)
    : codec_(codec), previous_(basis_override.exchange(&codec_)) {}
ScopedBasisCodec::~ScopedBasisCodec() { basis_override.store(previous_); }

namespace {

// The ETC, HDR ASTC and HDR Basis families into floats.
Result<TextureImage, ImageError> decode_float_payload(const TextureInfo& info) {
  if (const auto* e = std::get_if<EtcTexture>(&info.format)) {
    TextureImage img = blank_image(info.width, info.height, false);
    decode_etc_level(info.payload.bytes(), info.width, info.height, *e, img.pixels);
    return img;
  }
  if (const auto* a = std::get_if<AstcTexture>(&info.format)) return decode_astc(info, *a);
  if (std::holds_alternative<BasisTexture>(info.format)) return decode_basis(info);
  return Err(format_image_message(ImageMsg::DecodeTextureNotSupported, {{"what", texture_format_text(info.format)}}));
}

}  // namespace

namespace {

// The one conversion of a texel, from float R G B A (changed in place) to
// premultiplied B G R A bytes: un-premultiply, clamp, write.
struct TexelRule {
  bool premultiplied, srgb_light, hdr;
  const std::array<uint8_t, kLinearSrgbEntries>& table;
};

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
    for (int v = 0; v < 256; ++v) level[size_t(v)] = detail::unit_to_byte(float(v) * (1.0f / 255.0f));
    for (size_t i = 0; i < count; ++i) {
      uint8_t* o = &rgba[i * 4];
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
  uint32_t width, height;
};

Result<ImageCanvas, ImageError> byte_canvas(const DecodeContext& context, uint32_t width, uint32_t height) {
  return allocate_canvas(context, uint64_t(width) * height * 4, width, height);
}

// ASTC LDR blocks in bands of block rows, each band on a worker of its own
// with its own decompressor.
int32_t decode_astc_bands(const TextureInfo& info, const AstcTexture& a, int32_t profile, std::span<uint8_t> out) {
  const Span data = info.payload.bytes();
  const uint32_t across = (info.width + a.block_width - 1) / a.block_width;
  const uint32_t down = (info.height + a.block_height - 1) / a.block_height;
  const uint64_t row_bytes = uint64_t(across) * 16;
  const unsigned workers = std::clamp<unsigned>(os::processor_count(), 1, 8);
  const uint32_t per_band = std::max<uint32_t>(16, (down + workers - 1) / workers);
  if (per_band >= down || data.size() < row_bytes * down)
    return astc_decode(data.data(), data.size(), a.block_width, a.block_height, info.width, info.height, profile,
                       out.data());
  std::vector<int32_t> status((down + per_band - 1) / per_band, 0);
  auto band = [&](size_t i) {
    const uint32_t first = uint32_t(i) * per_band, blocks = std::min(per_band, down - first);
    const uint32_t y = first * a.block_height, rows = std::min(blocks * a.block_height, info.height - y);
    status[i] = astc_decode(data.data() + first * row_bytes, blocks * row_bytes, a.block_width, a.block_height,
                            info.width, rows, profile, out.data() + size_t(y) * info.width * 4);
  };
  std::vector<std::thread> pool;
  try {
    for (size_t i = 1; i < status.size(); ++i) pool.emplace_back(band, i);
  } catch (const std::system_error&) {
  }
  band(0);
  for (auto& t : pool) t.join();
  for (size_t i = pool.size() + 1; i < status.size(); ++i) band(i);  // those no worker started
  for (const int32_t s : status)
    if (s != 0) return s;
  return 0;
}

// The 8-bit families (BC1 to BC5 and BC7, LDR ASTC, PVRTC, LDR Basis), or
// nothing for a float family.
Result<std::optional<ByteTexture>, ImageError> decode_byte_family(const TextureInfo& info,
                                                                   const DecodeContext& context) {
  if (const auto* b = std::get_if<BcTexture>(&info.format)) {
    if (bc_is_float(b->format)) return std::optional<ByteTexture>();
    VELK_TRY_ASSIGN(ImageCanvas canvas, byte_canvas(context, info.width, info.height));
    const BcSurface surface{info.width, info.height, 1, b->format, info.payload.bytes()};
    if (auto r = decode_bc_rgba8_into(surface, canvas.bytes()); !r) return Err(codec_error("BC", r.error().text));
    return std::optional<ByteTexture>(ByteTexture{std::move(canvas), info.width, info.height});
  }
  if (const auto* a = std::get_if<AstcTexture>(&info.format)) {
    if (a->profile == AstcProfile::Hdr || a->profile == AstcProfile::Unknown) return std::optional<ByteTexture>();
    VELK_TRY_ASSIGN(ImageCanvas canvas, byte_canvas(context, info.width, info.height));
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
    if (is_hdr) return std::optional<ByteTexture>();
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
  return std::optional<ByteTexture>();
}

}  // namespace

Result<DecodedImage, ImageError> texture_image_to_decoded(const DecodeContext& context, TextureImage image,
                                                          bool premultiplied, bool srgb) {
  const size_t count = size_t(image.width) * image.height;
  auto canvas = allocate_canvas(context, uint64_t(count) * 4, image.width, image.height);
  if (!canvas) return Err(std::move(canvas).error());
  const std::span<uint8_t> out = canvas->bytes();
  const TexelRule rule{premultiplied, srgb && !image.hdr, image.hdr, linear_srgb_table()};
  bool bright = false;
  for (size_t i = 0; i < count; ++i) convert_texel(rule, &image.pixels[i * 4], &out[i * 4], bright);
  std::optional<HalfPlane> half_plane;
  if (image.hdr && bright) {
    half_plane.emplace(count * 4);
    for (size_t i = 0; i < count; ++i) {
      const float* p = &image.pixels[i * 4];
      const float a = unit(p[3]);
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

Result<DecodedImage, ImageError> decode_texture(std::span<const uint8_t> bytes, const DecodeCall& call) {
  auto info = parse_texture_file(bytes, call.target);
  if (!info) return Err(std::move(info).error());
  VELK_TRY(check_image_size(info->width, info->height));
  const bool premultiplied = info->premultiplied, srgb = info->srgb;
  // The 8-bit families decode into the canvas and are converted where they
  // lie; the others through one float image.
  VELK_TRY_ASSIGN(std::optional<ByteTexture> bytes_image, decode_byte_family(*info, call.context));
  Result<DecodedImage, ImageError> decoded = [&]() -> Result<DecodedImage, ImageError> {
    if (bytes_image) {
      info->payload = TexturePayload();  // an inflated level is not needed past here
      convert_texel_bytes({premultiplied, srgb, false, linear_srgb_table()}, bytes_image->canvas.bytes());
      return finish_canvas(call.context, std::move(bytes_image->canvas), bytes_image->width, bytes_image->height);
    }
    Result<TextureImage, ImageError> image = [&]() -> Result<TextureImage, ImageError> {
      if (const auto* c = std::get_if<Channels>(&info->format)) return decode_plain(*info, *c);
      if (std::holds_alternative<Rgb9e5>(info->format)) return decode_rgb9e5(*info);
      if (const auto* b = std::get_if<BcTexture>(&info->format)) return decode_bc_float(*info, b->format);
      return decode_float_payload(*info);
    }();
    if (!image) return Err(std::move(image).error());
    info->payload = TexturePayload();
    return texture_image_to_decoded(call.context, std::move(*image), premultiplied, srgb);
  }();
  if (decoded && info->full_width) decoded->full_width = info->full_width, decoded->full_height = info->full_height;
  return decoded;
}

namespace {

Orientation texture_row_orientation(std::span<const uint8_t> bytes, uint64_t) { return texture_orientation(bytes); }

// The four containers share their readers; only the format differs.
constexpr FormatRow texture_row(ImageFormat format) {
  return FormatRow{.format = format,
                   .probe = probe_texture,
                   .decode = decode_texture,
                   .orientation = texture_row_orientation,
                   .renders_sdr_from_plane = true};
}

}  // namespace

constinit const FormatRow kKtxRow = texture_row(ImageFormat::Ktx);
constinit const FormatRow kKtx2Row = texture_row(ImageFormat::Ktx2);
constinit const FormatRow kPvrRow = texture_row(ImageFormat::Pvr);
constinit const FormatRow kAstcRow = texture_row(ImageFormat::Astc);

}  // namespace velk::image
