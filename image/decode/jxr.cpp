/*
 * Decodes JPEG XR pictures into premultiplied B G R A bytes, with a linear half-float plane beside
 * them when the samples are half, float, fixed-point or RGBE. The header read by jxr_get_info
 * drives everything: jxr_sample_layout turns it into a layout or refuses it, and
 * convert_jxr_samples relies on those checks when it steps through raw memory. In between, an
 * isolated child fills a shared buffer whose stride is worked out by the parent. The picture is
 * left unturned, with its orientation noted as pending. The registry row at the end hands the
 * probe, decode and profile functions to the rest of the program.
 */
#include "image/decode/internal/jxr.h"
#include "image/decode/jxr.h"
#include "image/decode/info_facts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/guarded_decode.h"
#include "image/decode/linear_srgb.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"
#include "kit/core/os_isolated.h"
#include "native/jxr_bridge.h"

namespace velk::image {
namespace jxr_detail {

using Kind = JxrSampleLayout::Kind;

constexpr uint32_t kFlagAlpha = 0x10, kFlagPremultiplied = 0x20, kFlagBgr = 0x40;
constexpr uint32_t kGrey = 0, kCmyk = 4, kRgb = 7, kRgbe = 8;

// jxrlib's result codes (WMP_err*) as a reason a person can read.
ImageError jxr_error(int32_t code) {
  if (code == JXR_NOT_IN_BUILD) return msg_decode_not_in_this_build("JPEG XR");
  const char* reason = nullptr;
  switch (code) {
    case JXR_INCOMPLETE: reason = "the file is incomplete"; break;
    case JXR_OUT_OF_MEMORY: reason = "the picture is too large"; break;
    case JXR_NO_LIBRARY:
      reason = "jxrlib could not be loaded";
      break;
    case -102: reason = "the file is incomplete"; break;  // reading past the end
    case -106: case -107: case -114: reason = "this kind of JPEG XR file is not supported"; break;
    case -2: case -3: reason = "a feature of this file is not supported"; break;
    // Codes without a case of their own count as damage; the number printed after the reason still
    // tells them apart.
    default: reason = "the file is damaged"; break;
  }
  return codec_error("JPEG XR", fmt::format("{} ({})", reason, code));
}

uint32_t sample_bits(JxrSampleType t) {
  switch (t) {
    case JxrSampleType::U8: return 8;
    case JxrSampleType::U16: case JxrSampleType::Half: case JxrSampleType::Fixed16: return 16;
    case JxrSampleType::Float: case JxrSampleType::Fixed32: return 32;
  }
  return 8;
}

// Samples are little-endian; callers have checked that they lie in the row.
uint16_t le16(const uint8_t* p) { return load_u16le({p, 2}, 0); }
uint32_t le32(const uint8_t* p) { return load_u32le({p, 4}, 0); }

// Integer samples come out in 0 .. 1. The half, float and fixed-point types may be negative or
// above 1, and the first two may be NaN or infinite, so the caller has to deal with such values.
float read_sample(const uint8_t* p, JxrSampleType t) {
  switch (t) {
    case JxrSampleType::U8: return float(p[0]) / 255.0f;
    case JxrSampleType::U16: return float(le16(p)) / 65535.0f;
    case JxrSampleType::Half: return half_to_float(le16(p));
    case JxrSampleType::Float: {
      const uint32_t bits = le32(p);
      float f;
      // Copying the bits is the defined way to view an integer as a float; a pointer cast would
      // break the aliasing rules.
      std::memcpy(&f, &bits, 4);
      return f;
    }
    // 8192 stands for 1.0, so the range is -4 to just under 4; a stored 12288 gives 1.5.
    case JxrSampleType::Fixed16: return float(int16_t(le16(p))) * (1.0f / 8192.0f);
    // 2^24 stands for 1.0. A double holds any 32-bit integer exactly, so rounding happens once, in
    // the final conversion to float.
    case JxrSampleType::Fixed32: return float(double(int32_t(le32(p))) / 16777216.0);
  }
  return 0;
}

// RGBE has to be named by kind, because its layout keeps the type U8 and would fail the type test.
bool is_hdr(const JxrSampleLayout& l) {
  return ((l.kind == Kind::Rgb || l.kind == Kind::Grey) && l.type != JxrSampleType::U8 && l.type != JxrSampleType::U16) ||
         l.kind == Kind::Rgbe;
}

// The limits are applied before the cast, since converting an out-of-range float to uint8_t is
// undefined. NaN passes both comparisons, so it must be replaced before the call.
uint8_t round_byte(float v) {
  const float r = std::round(v);
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

}  // namespace jxr_detail

// Codes index the table directly: 4 gives 6, for instance. A code above 7 falls back to 1.
Orientation jxr_orientation(uint32_t code) {
  constexpr Orientation kMap[8] = {1, 4, 2, 3, 6, 7, 5, 8};
  return code < 8 ? kMap[code] : 1;
}

// The conversion does no bounds checks of its own, so a format whose pixel unit is too small for
// its samples must be refused here. The error text carries depth, colour format and unit size, in
// that order.
Result<JxrSampleLayout, ImageError> jxr_sample_layout(const JxrInfo& info) {
  JxrSampleLayout l;
  const auto refuse = [&] {
    return Err(codec_error("JPEG XR", "pixel format " + std::to_string(info.bit_depth) + "/" +
                                          std::to_string(info.color_format) + "/" + std::to_string(info.bits_per_unit)));
  };
  // Both the format flag and has_alpha must agree; otherwise the RGB and grey kinds are treated as
  // opaque.
  const bool alpha = (info.format_flags & jxr_detail::kFlagAlpha) && info.has_alpha;
  switch (info.bit_depth) {
    // The packed kinds read whole 16- or 32-bit words: a unit too small for
    // one would read past its row.
    case 0:
    case 15:
      if (info.bits_per_unit < 1) return refuse();
      l.kind = jxr_detail::Kind::Bilevel;
      l.polarity = info.bilevel_polarity != 0;
      return l;
    case 8:
      if (info.bits_per_unit < 16) return refuse();
      l.kind = jxr_detail::Kind::Rgb555;
      return l;
    case 9:
      if (info.bits_per_unit < 32) return refuse();
      l.kind = jxr_detail::Kind::Rgb101010;
      return l;
    case 10:
      if (info.bits_per_unit < 16) return refuse();
      l.kind = jxr_detail::Kind::Rgb565;
      return l;
    case 1: l.type = JxrSampleType::U8; break;
    case 2: l.type = JxrSampleType::U16; break;
    case 3: l.type = JxrSampleType::Fixed16; break;
    case 4: l.type = JxrSampleType::Half; break;
    case 6: l.type = JxrSampleType::Fixed32; break;
    case 7: l.type = JxrSampleType::Float; break;
    default: return refuse();
  }
  // This must come before the grey/RGB test below, which would refuse the RGBE colour format.
  if (info.bit_depth == 1 && info.color_format == jxr_detail::kRgbe) {
    if (info.bits_per_unit < 32) return refuse();
    l.kind = jxr_detail::Kind::Rgbe;
    return l;
  }
  const uint32_t bits = jxr_detail::sample_bits(l.type);
  if ((l.type == JxrSampleType::U8 || l.type == JxrSampleType::U16) && info.color_format == jxr_detail::kCmyk) {
    const bool has_alpha = (info.format_flags & jxr_detail::kFlagAlpha) != 0;
    if (info.bits_per_unit != (has_alpha ? 5 : 4) * bits) return refuse();
    l.kind = jxr_detail::Kind::Cmyk;
    l.sixteen = l.type == JxrSampleType::U16;
    l.alpha = alpha;
    return l;
  }
  if (info.color_format != jxr_detail::kGrey && info.color_format != jxr_detail::kRgb) return refuse();
  l.kind = info.color_format == jxr_detail::kGrey ? jxr_detail::Kind::Grey : jxr_detail::Kind::Rgb;
  l.bgr = (info.format_flags & jxr_detail::kFlagBgr) != 0;
  l.alpha = alpha;
  // Samples per pixel that will really be read: 1 or 3 colours, plus one for alpha.
  const uint32_t needed = (l.kind == jxr_detail::Kind::Grey ? 1 : 3) + (l.alpha ? 1 : 0);
  // The unit may be larger than needed: three 8-bit samples need 24 bits, and in a 32-bit unit the
  // fourth byte is skipped as padding. It must be whole bytes because pixels are stepped by
  // unit_bytes.
  if (info.bits_per_unit % 8 != 0 || info.bits_per_unit < needed * bits) return refuse();
  return l;
}

// Expects the layout made from this same info, and raw to hold at least height rows of stride
// bytes.
DecodedImage convert_jxr_samples(const JxrInfo& info, const JxrSampleLayout& l, std::span<const uint8_t> raw,
                                 uint64_t stride) {
  const uint32_t width = info.width, height = info.height;
  const bool hdr = jxr_detail::is_hdr(l);
  const bool premultiplied = (info.format_flags & jxr_detail::kFlagPremultiplied) && l.alpha;
  const size_t pixel_count = size_t(width) * height;
  DecodedImage image;
  image.pixels = zeroed_byte_buffer(pixel_count * 4);
  if (hdr) image.half_plane.emplace(pixel_count * 4);
  const auto& table = linear_srgb_table();
  const uint32_t sample_size = jxr_detail::sample_bits(l.type) / 8;
  // Used for stepping by the grey and RGB kinds, whose unit is known to be a multiple of 8. For
  // one-bit pixels it is 0, and that kind addresses the row itself.
  const uint32_t unit_bytes = info.bits_per_unit / 8;
  bool opaque = true;

  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = raw.data() + size_t(y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      float r = 0, g = 0, b = 0, a = 1;
      const uint8_t* px = row + size_t(x) * unit_bytes;
      switch (l.kind) {
        case jxr_detail::Kind::Grey:
          r = g = b = jxr_detail::read_sample(px, l.type);
          if (l.alpha) a = jxr_detail::read_sample(px + sample_size, l.type);
          break;
        case jxr_detail::Kind::Rgb: {
          const float s0 = jxr_detail::read_sample(px, l.type), s1 = jxr_detail::read_sample(px + sample_size, l.type),
                      s2 = jxr_detail::read_sample(px + 2 * sample_size, l.type);
          r = l.bgr ? s2 : s0, g = s1, b = l.bgr ? s0 : s2;
          if (l.alpha) a = jxr_detail::read_sample(px + 3 * sample_size, l.type);
          break;
        }
        case jxr_detail::Kind::Rgb565: {
          const uint16_t v = jxr_detail::le16(row + size_t(x) * 2);
          // Red sits in the top five bits and blue in the lowest: 0xF800 gives red 31/31 = 1 and
          // no green or blue.
          r = float(v >> 11 & 31) / 31, g = float(v >> 5 & 63) / 63, b = float(v & 31) / 31;
          break;
        }
        case jxr_detail::Kind::Rgb555: {
          const uint16_t v = jxr_detail::le16(row + size_t(x) * 2);
          // The top bit is ignored; 0x7C00 is full red.
          r = float(v >> 10 & 31) / 31, g = float(v >> 5 & 31) / 31, b = float(v & 31) / 31;
          break;
        }
        case jxr_detail::Kind::Rgb101010: {
          const uint32_t v = jxr_detail::le32(row + size_t(x) * 4);
          // Ten bits per colour with blue lowest; the top two bits are ignored.
          b = float(v & 1023) / 1023, g = float(v >> 10 & 1023) / 1023, r = float(v >> 20 & 1023) / 1023;
          break;
        }
        case jxr_detail::Kind::Rgbe: {
          const uint8_t* p = row + size_t(x) * 4;
          if (p[3] != 0) {
            // The fourth byte is an exponent shared by the three colours, with a bias of 128 plus
            // 8 for the byte-sized mantissas. Bytes 128, 64, 0, 129 give a factor of 2^-7, so r =
            // 1, g = 0.5, b = 0. An exponent of 0 leaves the pixel black.
            const float f = std::ldexp(1.0f, int(p[3]) - 136);
            r = float(p[0]) * f, g = float(p[1]) * f, b = float(p[2]) * f;
          }
          break;
        }
        case jxr_detail::Kind::Cmyk: {
          const JxrSampleType t = l.sixteen ? JxrSampleType::U16 : JxrSampleType::U8;
          const uint32_t s = l.sixteen ? 2 : 1;
          const uint8_t* p = row + size_t(x) * (l.alpha ? 5 : 4) * s;
          const float c = jxr_detail::read_sample(p, t), m = jxr_detail::read_sample(p + s, t),
                      ye = jxr_detail::read_sample(p + 2 * s, t), k = jxr_detail::read_sample(p + 3 * s, t);
          // Plain ink arithmetic without a profile: c = 0.5 with k = 0.5 leaves r = 0.25.
          r = (1 - c) * (1 - k), g = (1 - m) * (1 - k), b = (1 - ye) * (1 - k);
          if (l.alpha) a = jxr_detail::read_sample(p + 4 * s, t);
          break;
        }
        case jxr_detail::Kind::Bilevel: {
          // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1.
          const bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
          r = g = b = bit != l.polarity ? 1.0f : 0.0f;
          break;
        }
      }
      // std::clamp returns NaN unchanged, so NaN is turned into full transparency first.
      a = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
      // Colours are made straight before they are encoded as bytes, then multiplied by alpha again
      // below. With 8-bit samples, a stored 0.25 at alpha 0.5 becomes 0.5, byte 128, and is
      // written as 64. Zero alpha gives black instead of a division by zero.
      if (premultiplied) {
        if (a > 0) r /= a, g /= a, b /= a;
        else r = g = b = 0;
      }
      uint8_t* out = image.pixels.data() + (size_t(y) * width + x) * 4;
      const float rgb[3] = {r, g, b};
      uint8_t c8[3];
      for (int k = 0; k < 3; ++k) {
        const float v = std::isnan(rgb[k]) ? 0.0f : rgb[k];
        // HDR samples are linear and go through the sRGB curve; the other kinds are taken as
        // already encoded and are just scaled to 0 .. 255.
        c8[k] = hdr ? linear_to_srgb_byte(table, v) : jxr_detail::round_byte(std::clamp(v, 0.0f, 1.0f) * 255.0f);
      }
      out[0] = jxr_detail::round_byte(float(c8[2]) * a);
      out[1] = jxr_detail::round_byte(float(c8[1]) * a);
      out[2] = jxr_detail::round_byte(float(c8[0]) * a);
      out[3] = jxr_detail::round_byte(a * 255.0f);
      // Judged on the rounded byte, so an alpha of 0.999 still counts as opaque.
      opaque = opaque && out[3] == 255;
      if (hdr) {
        const auto nz = [](float v) { return std::isnan(v) ? 0.0f : v; };
        // The plane keeps linear values in R G B A order, without clamping the colours here. NaN
        // is tested after the product because an infinite colour times zero alpha is itself NaN.
        const auto h = pack_rgba_f32_to_f16(nz(r * a), nz(g * a), nz(b * a), a);
        std::memcpy(image.half_plane->data() + (size_t(y) * width + x) * 4, h.data(), 8);
      }
    }
  }
  image.full_width = image.stored_width = width;
  image.full_height = image.stored_height = height;
  image.opaque = opaque;
  return image;
}

// Reports the size before any orientation is applied, and ignores the page index.
Result<StoredSize, ImageError> probe_jxr(std::span<const uint8_t> bytes, uint64_t) {
  JxrInfo info{};
  if (const int32_t r = jxr_get_info(bytes.data(), bytes.size(), &info)) return Err(jxr_detail::jxr_error(r));
  VELK_TRY(check_declared_size(info.width, info.height));
  return StoredSize{info.width, info.height};
}

namespace jxr_detail {

// The isolated child's decode: the file into the shared memory, rows of the
// stride the parameters give.
Result<std::vector<uint8_t>, ImageError> decode_job(const os::IsolatedInput& in) {
  uint32_t stride = 0;
  // The parameters are exactly the four stride bytes that decode_jxr passes.
  if (in.params.size() != sizeof stride) return Err(codec_error("JPEG XR", "bad parameters"));
  std::memcpy(&stride, in.params.data(), sizeof stride);
  if (const int32_t r = jxr_decode(in.data.data(), in.data.size(), in.shared.data(), stride)) return Err(jxr_error(r));
  // The pixels travel through the shared memory, so the returned bytes are empty.
  return std::vector<uint8_t>{};
}

}  // namespace jxr_detail

const os::IsolatedJob kJpegXrDecodeJob{"jpeg-xr-decode", guarded_job<jxr_detail::decode_job>};

Result<DecodedImage, ImageError> decode_jxr(std::span<const uint8_t> bytes, const DecodeCall&) {
  JxrInfo info{};
  if (const int32_t r = jxr_get_info(bytes.data(), bytes.size(), &info)) return Err(jxr_detail::jxr_error(r));
  auto layout = jxr_sample_layout(info);
  if (!layout) return Err(std::move(layout).error());
  const JxrSampleLayout& l = *layout;
  VELK_TRY(check_image_size(info.width, info.height));
  const uint32_t width = info.width, height = info.height;

  // Bits are rounded up to bytes, then to a multiple of 16: 101 pixels of 24 bits take 303 bytes
  // and get a stride of 304. The 64-bit arithmetic keeps a wide row from wrapping before the cap
  // is tested.
  const uint64_t stride = ((uint64_t(width) * info.bits_per_unit + 7) / 8 + 15) / 16 * 16;
  // JPEG XR codes blocks of 16 x 16 pixels, so the height is rounded up to leave room for a whole
  // last row of them: 50 becomes 64.
  const uint64_t rows = (uint64_t(height) + 15) / 16 * 16;
  // The buffer jxrlib decodes into passes the same cap as its own allocations.
  if (stride > UINT32_MAX || stride * rows > (uint64_t(1) << 30)) return Err(jxr_detail::jxr_error(JXR_OUT_OF_MEMORY));
  // jxrlib can end the process on damaged data: it decodes in an isolated
  // child, into memory shared with it.
  auto raw = os::SharedMemory::create(size_t(stride * rows));
  if (!raw) return Err(jxr_detail::jxr_error(JXR_OUT_OF_MEMORY));
  // The cast loses nothing, since the stride was checked against UINT32_MAX above.
  const uint32_t row_bytes = uint32_t(stride);
  auto decoded = run_guarded_decode("JPEG XR", kJpegXrDecodeJob,
                                    {reinterpret_cast<const uint8_t*>(&row_bytes), sizeof row_bytes}, bytes, &*raw);
  if (!decoded) return Err(std::move(decoded).error());

  DecodedImage image = convert_jxr_samples(info, l, raw->bytes(), stride);
  image.pending_orientation = jxr_orientation(info.orientation);
  return image;
}

namespace jxr_detail {

// The colour context jxrlib reports: its size first, then the bytes.
std::optional<std::vector<uint8_t>> jxr_icc(std::span<const uint8_t> file, uint64_t) {
  uint32_t size = 0;
  // A null buffer asks for the size alone; failure and an empty context both mean no profile.
  if (jxr_get_color_context(file.data(), file.size(), nullptr, &size) != 0 || size == 0) return std::nullopt;
  std::vector<uint8_t> profile(size, 0);
  uint32_t got = size;
  if (jxr_get_color_context(file.data(), file.size(), profile.data(), &got) != 0) return std::nullopt;
  // The second call may report another length in got; taking the smaller one means the vector can
  // shrink but never grow past what was allocated.
  profile.resize(std::min(got, size));
  return profile;
}

}  // namespace jxr_detail

// constinit makes this row ready before dynamic initialisers run, so its use does not depend on
// their order across files.
constinit const FormatRow kJpegXrRow{.format = ImageFormat::JpegXr,
                                     .probe = probe_jxr,
                                     .decode = decode_jxr,
                                     .icc = jxr_detail::jxr_icc,
                                     .renders_sdr_from_plane = true,
                                     .hdr_kind = jxr_hdr_kind};

}  // namespace velk::image
