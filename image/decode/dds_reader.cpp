/*
 * Parses DDS headers, maps the pixel layout they declare to a known format and decodes the top
 * level of the first layer to R G B A bytes. The calls build on each other: read_dds yields the
 * header fields and the remaining bytes, describe_dds turns them into a surface, and
 * decode_dds_first_layer checks the surface's size before it reads pixels. A layout that is not
 * recognised leaves the surface without a format instead of failing, so the caller can try another
 * way or report it. Decoding goes in bands of rows, each passed to an optional callback that may
 * rewrite it in place.
 */
#include "image/decode/dds_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "image/decode/internal/texel.h"
#include "image/half_float.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

using detail::le16;
using detail::le32;
using detail::unit_to_byte;
using P = DdsPlainFormat;

constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
// Header flags and caps2 bits.
constexpr uint32_t kMipmapCountFlag = 0x20000;
constexpr uint32_t kDepthFlag = 0x800000;
constexpr uint32_t kCubemap = 0x200;
// Six bits, one for each cube face.
constexpr uint32_t kCubemapFaces = 0xFC00;
// DX10 misc flag: the array's elements are cubes.
constexpr uint32_t kDx10Cube = 0x4;
// DX10 alpha mode: colour premultiplied.
constexpr uint32_t kDx10AlphaPremultiplied = 2;
// Rows decoded at a time (a multiple of the block height), then finished
// while they are still in the cache.
constexpr uint32_t kBandRows = 16;

// The answer when the input ends inside a header.
DdsError fill_error() { return DdsError{"failed to fill whole buffer"}; }
DdsError field_error(const char* field) { return DdsError{fmt::format("Invalid Field: {}", field)}; }

struct FourCcRow {
  uint32_t code;
  DdsFormat format;
};

// FourCCs, and the D3D format numbers that legacy writers put in their place.
constexpr FourCcRow kFourCcs[] = {
    {dds_four_cc("DXT1"), BcFormat::Bc1},  {dds_four_cc("DXT2"), BcFormat::Bc2},
    {dds_four_cc("DXT3"), BcFormat::Bc2},  {dds_four_cc("DXT4"), BcFormat::Bc3},
    {dds_four_cc("DXT5"), BcFormat::Bc3},  {dds_four_cc("ATI1"), BcFormat::Bc4U},
    {dds_four_cc("BC4U"), BcFormat::Bc4U}, {dds_four_cc("BC4S"), BcFormat::Bc4S},
    {dds_four_cc("ATI2"), BcFormat::Bc5U}, {dds_four_cc("BC5U"), BcFormat::Bc5U},
    {dds_four_cc("BC5S"), BcFormat::Bc5S}, {36, P::Rgba16},
    {111, P::R16f},                        {112, P::Rg16f},
    {113, P::Rgba16f},                     {114, P::R32f},
    {115, P::Rg32f},                       {116, P::Rgba32f},
};

struct DxgiRow {
  uint32_t code;
  DdsFormat format;
};

// DXGI formats, typeless and sRGB variants beside their plain ones.
constexpr DxgiRow kDxgi[] = {
    {2, P::Rgba32f},         {6, P::Rgb32f},          {10, P::Rgba16f},        {11, P::Rgba16},
    {16, P::Rg32f},          {24, P::Rgb10a2},        {26, P::R11g11b10f},     {27, P::Rgba8},
    {28, P::Rgba8},          {29, P::Rgba8},          {34, P::Rg16f},          {41, P::R32f},
    {49, P::Rg8},            {54, P::R16f},           {61, P::R8},             {65, P::A8},
    {67, P::Rgb9e5},         {70, BcFormat::Bc1},     {71, BcFormat::Bc1},     {72, BcFormat::Bc1},
    {73, BcFormat::Bc2},     {74, BcFormat::Bc2},     {75, BcFormat::Bc2},     {76, BcFormat::Bc3},
    {77, BcFormat::Bc3},     {78, BcFormat::Bc3},     {79, BcFormat::Bc4U},    {80, BcFormat::Bc4U},
    {81, BcFormat::Bc4S},    {82, BcFormat::Bc5U},    {83, BcFormat::Bc5U},    {84, BcFormat::Bc5S},
    {85, P::B5g6r5},         {86, P::B5g5r5a1},       {87, P::Bgra8},          {88, P::Bgrx8},
    {90, P::Bgra8},          {91, P::Bgra8},          {92, P::Bgrx8},          {93, P::Bgrx8},
    {94, BcFormat::Bc6hU},   {95, BcFormat::Bc6hU},   {96, BcFormat::Bc6hS},   {97, BcFormat::Bc7},
    {98, BcFormat::Bc7},     {99, BcFormat::Bc7},     {115, P::B4g4r4a4},
};

// A row matches only when the bit count and all four masks are equal, so a different channel order
// is a different row.
struct MaskRow {
  uint32_t bits, r, g, b, a;  // a: 0 for layouts without alpha
  DdsPlainFormat format;
};

// Bit-mask layouts (D3D names); a mask row with alpha needs the alpha flag.
constexpr MaskRow kMasks[] = {
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, P::Bgra8},       // A8R8G8B8
    {32, 0xFF0000, 0xFF00, 0xFF, 0, P::Bgrx8},                // X8R8G8B8
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, P::Rgba8},       // A8B8G8R8
    {32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, P::Rgb10a2},  // A2B10G10R10
    {24, 0xFF0000, 0xFF00, 0xFF, 0, P::Bgr8},                 // R8G8B8
    {16, 0xF800, 0x7E0, 0x1F, 0, P::B5g6r5},                  // R5G6B5
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, P::B5g5r5a1},           // A1R5G5B5
    {16, 0xF00, 0xF0, 0xF, 0xF000, P::B4g4r4a4},              // A4R4G4B4
};

// The extended header decides first, then the FourCC, then the masks, then alpha-only. Once one of
// them applies, a miss in its list ends the search and does not fall through to the next kind.
std::optional<DdsFormat> recognise(const DdsFile& file) {
  const DdsPixelFormat& pf = file.header.pixel_format;
  if (file.dx10) {
    for (const DxgiRow& row : kDxgi)
      if (row.code == file.dx10->dxgi_format) return row.format;
    return std::nullopt;
  }
  if (pf.flags & kDdsFourCc) {
    for (const FourCcRow& row : kFourCcs)
      if (row.code == pf.four_cc) return row.format;
    return std::nullopt;
  }
  if (pf.flags & kDdsRgb) {
    // An alpha mask without its flag counts as 0, so a 32-bit file that sets 0xFF000000 but not
    // the flag matches the X8R8G8B8 row and comes out opaque.
    const uint32_t a = (pf.flags & kDdsAlphaPixels) ? pf.a_mask : 0;
    for (const MaskRow& row : kMasks)
      if (row.bits == pf.rgb_bit_count && row.r == pf.r_mask && row.g == pf.g_mask && row.b == pf.b_mask &&
          row.a == a)
        return row.format;
    return std::nullopt;
  }
  if ((pf.flags & kDdsAlphaOnly) && pf.rgb_bit_count == 8 && pf.a_mask == 0xFF) return P::A8;
  return std::nullopt;
}

// Must agree with plain_pixel, which reads up to this many bytes for each pixel; the size check
// and the step between pixels both rest on it.
uint32_t plain_bytes(DdsPlainFormat f) {
  switch (f) {
    case P::R8:
    case P::A8: return 1;
    case P::Rg8:
    case P::B5g6r5:
    case P::B5g5r5a1:
    case P::B4g4r4a4:
    case P::R16f: return 2;
    case P::Bgr8: return 3;
    case P::Rgba8:
    case P::Bgra8:
    case P::Bgrx8:
    case P::Rgb10a2:
    case P::Rg16f:
    case P::R32f:
    case P::R11g11b10f:
    case P::Rgb9e5: return 4;
    case P::Rgba16:
    case P::Rgba16f:
    case P::Rg32f: return 8;
    case P::Rgb32f: return 12;
    case P::Rgba32f: return 16;
  }
  // Reached only by a value outside the enumeration.
  return 4;
}

// Bytes of one slice of a level; the sides are below 2^32, so no overflow.
uint64_t slice_bytes(DdsFormat format, uint32_t width, uint32_t height) {
  if (const BcFormat* bc = std::get_if<BcFormat>(&format)) return *bc_layer_bytes(*bc, width, height);
  return uint64_t(width) * height * plain_bytes(std::get<DdsPlainFormat>(format));
}

// Halving the longest side until it is 1 takes as many levels as that side has bits: 300 x 200
// gives 9 (300, 150, 75, 37, 18, 9, 4, 2, 1). The 1 in the list keeps the result at least 1 for
// empty sides.
uint32_t full_chain(uint32_t width, uint32_t height, uint32_t depth) {
  return uint32_t(std::bit_width(std::max({width, height, depth, 1u})));
}

// ---- uncompressed pixels to straight RGBA8

float f32_at(const uint8_t* p) {
  // The bits are copied into the float, since reading them through a cast pointer would break the
  // aliasing rules.
  const uint32_t bits = le32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
float f16_at(const uint8_t* p) { return half_to_float(uint16_t(le16(p))); }

// An n-bit unsigned value scaled to 0..255, rounded.
uint8_t scale_bits(uint32_t v, uint32_t max) { return uint8_t((uint64_t(v) * 255 + max / 2) / max); }

// A small unsigned float with `mantissa_bits` and a 5-bit exponent.
float ufloat(uint32_t v, int mantissa_bits) {
  // With 6 mantissa bits, 0x3C0 splits into exponent 15 and mantissa 0 and gives 1.0. There is no
  // sign bit, so results are not negative.
  const uint32_t e = v >> mantissa_bits, m = v & ((1u << mantissa_bits) - 1);
  const float scale = float(1u << mantissa_bits);
  // The top exponent gives infinity whatever the mantissa holds.
  if (e == 31) return INFINITY;
  if (e > 0) return (1.0f + float(m) / scale) * std::ldexp(1.0f, int(e) - 15);
  // Exponent 0 has no implied leading 1 and uses the scale of exponent 1, so values run on evenly
  // down to 0.
  return float(m) / scale * std::ldexp(1.0f, -14);
}

// Colour is stored straight, not multiplied by alpha; that is left to the callback of
// decode_dds_first_layer.
void store(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) { out[0] = r, out[1] = g, out[2] = b, out[3] = a; }
void store_unit(uint8_t* out, float r, float g, float b, float a) {
  store(out, unit_to_byte(r), unit_to_byte(g), unit_to_byte(b), unit_to_byte(a));
}

// Converts one pixel and writes four bytes. Layouts without alpha come out opaque, a lone red
// channel becomes grey, and two-channel layouts leave blue at 0.
void plain_pixel(DdsPlainFormat f, const uint8_t* p, uint8_t* out) {
  switch (f) {
    case P::Rgba8: return store(out, p[0], p[1], p[2], p[3]);
    case P::Bgra8: return store(out, p[2], p[1], p[0], p[3]);
    case P::Bgrx8:
    case P::Bgr8: return store(out, p[2], p[1], p[0], 255);
    case P::B5g6r5: {
      const uint32_t v = le16(p);
      // Red sits in the top bits: 0xF800 gives 255, 0, 0. Green has six bits, hence its own
      // maximum of 63.
      return store(out, scale_bits(v >> 11, 31), scale_bits((v >> 5) & 63, 63), scale_bits(v & 31, 31), 255);
    }
    case P::B5g5r5a1: {
      const uint32_t v = le16(p);
      return store(out, scale_bits((v >> 10) & 31, 31), scale_bits((v >> 5) & 31, 31), scale_bits(v & 31, 31),
                   (v >> 15) ? 255 : 0);
    }
    case P::B4g4r4a4: {
      const uint32_t v = le16(p);
      // Multiplying by 17 maps 0 to 15 exactly onto 0 to 255.
      return store(out, uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17),
                   uint8_t((v >> 12) * 17));
    }
    case P::R8: return store(out, p[0], p[0], p[0], 255);
    case P::Rg8: return store(out, p[0], p[1], 0, 255);
    // With no colour in the file, the pixel is black at the stored alpha.
    case P::A8: return store(out, 0, 0, 0, p[0]);
    case P::Rgb10a2: {
      const uint32_t v = le32(p);
      // The two alpha bits become 0, 85, 170 or 255.
      return store(out, scale_bits(v & 1023, 1023), scale_bits((v >> 10) & 1023, 1023),
                   scale_bits((v >> 20) & 1023, 1023), uint8_t((v >> 30) * 85));
    }
    case P::Rgba16:
      return store(out, scale_bits(le16(p), 65535), scale_bits(le16(p + 2), 65535),
                   scale_bits(le16(p + 4), 65535), scale_bits(le16(p + 6), 65535));
    case P::R16f: {
      const float l = f16_at(p);
      return store_unit(out, l, l, l, 1.0f);
    }
    case P::Rg16f: return store_unit(out, f16_at(p), f16_at(p + 2), 0.0f, 1.0f);
    case P::Rgba16f: return store_unit(out, f16_at(p), f16_at(p + 2), f16_at(p + 4), f16_at(p + 6));
    case P::R32f: {
      const float l = f32_at(p);
      return store_unit(out, l, l, l, 1.0f);
    }
    case P::Rg32f: return store_unit(out, f32_at(p), f32_at(p + 4), 0.0f, 1.0f);
    case P::Rgb32f: return store_unit(out, f32_at(p), f32_at(p + 4), f32_at(p + 8), 1.0f);
    case P::Rgba32f: return store_unit(out, f32_at(p), f32_at(p + 4), f32_at(p + 8), f32_at(p + 12));
    case P::R11g11b10f: {
      const uint32_t v = le32(p);
      // Red and green have 6 mantissa bits but blue only 5; blue is the top 10 bits, so it needs
      // no mask.
      return store_unit(out, ufloat(v & 0x7FF, 6), ufloat((v >> 11) & 0x7FF, 6), ufloat(v >> 22, 5), 1.0f);
    }
    case P::Rgb9e5: {
      const uint32_t v = le32(p);
      // The three channels share one exponent. The 24 is the bias of 15 plus the 9 mantissa bits:
      // exponent 16 with mantissa 256 gives 256 / 256 = 1.0.
      const float scale = std::ldexp(1.0f, int(v >> 27) - 24);
      return store_unit(out, float(v & 511) * scale, float((v >> 9) & 511) * scale, float((v >> 18) & 511) * scale,
                        1.0f);
    }
  }
}

// Takes the characters from the low byte up. A code with an unprintable byte is written as a
// number instead, so 113 reads as 113 and DXT1 as its name in quotes.
std::string printable_four_cc(uint32_t code) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = char((code >> (8 * i)) & 0xFF);
    if (c < 0x20 || c > 0x7E) return fmt::format("{}", code);
    s += c;
  }
  return "\"" + s + "\"";
}

}  // namespace

// Reads the fields in file order and tests the reader before judging a value, so a short file is
// reported as truncated and not as having an invalid field. Fields that are not judged are read in
// groups with one test after them.
Result<DdsFile, DdsError> read_dds(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  const auto magic = r.take(4);
  if (!magic) return Err(fill_error());
  if (!std::equal(magic->begin(), magic->end(), "DDS ")) return Err(field_error("magic"));
  DdsFile file;
  DdsHeader& h = file.header;
  h.size = r.u32le();
  if (!r) return Err(fill_error());
  if (h.size != kHeaderSize) return Err(field_error("Header struct size"));
  h.flags = r.u32le();
  h.height = r.u32le();
  h.width = r.u32le();
  h.pitch_or_linear_size = r.u32le();
  h.depth = r.u32le();
  h.mipmap_count = r.u32le();
  // Eleven unused 32-bit words; skipping them keeps the pixel format at its fixed offset of 76
  // bytes.
  r.skip(44);  // reserved
  DdsPixelFormat& pf = h.pixel_format;
  pf.size = r.u32le();
  if (!r) return Err(fill_error());
  if (pf.size != kPixelFormatSize) return Err(field_error("Pixel format struct size"));
  pf.flags = r.u32le();
  pf.four_cc = r.u32le();
  pf.rgb_bit_count = r.u32le();
  pf.r_mask = r.u32le();
  pf.g_mask = r.u32le();
  pf.b_mask = r.u32le();
  pf.a_mask = r.u32le();
  h.caps = r.u32le();
  h.caps2 = r.u32le();
  h.caps3 = r.u32le();
  h.caps4 = r.u32le();
  r.skip(4);  // reserved
  if (!r) return Err(fill_error());
  // This FourCC announces five more 32-bit fields before the pixels. When they are present, later
  // steps take the format from them and not from the pixel format.
  if ((pf.flags & kDdsFourCc) && pf.four_cc == dds_four_cc("DX10")) {
    DdsDx10Header d;
    d.dxgi_format = r.u32le();
    if (!r) return Err(fill_error());
    // Only numbers beyond this bound fail here. One within it that has no row in kDxgi passes and
    // later leaves the surface without a format.
    if (d.dxgi_format > 132) return Err(field_error("dxgi_format"));
    d.resource_dimension = r.u32le();
    if (!r) return Err(fill_error());
    if (d.resource_dimension > 4) return Err(field_error("resource_dimension"));
    d.misc_flag = r.u32le();
    d.array_size = r.u32le();
    d.misc_flags2 = r.u32le();
    if (!r) return Err(fill_error());
    if (d.misc_flags2 > 4) return Err(field_error("alpha mode (misc_flags2)"));
    file.dx10 = d;
  }
  // Pixels start at byte 128, or at 148 after the extended header.
  file.data = r.rest();
  return file;
}

// Does not fail: doubtful counts are replaced by usable ones, and an unknown layout leaves the
// format empty. Zero sides are passed on as they are.
DdsSurface describe_dds(const DdsFile& file) {
  const DdsHeader& h = file.header;
  DdsSurface s;
  s.width = h.width;
  s.height = h.height;
  // The depth field counts only when its flag is set, and a flagged 0 is taken as 1.
  s.depth = (h.flags & kDepthFlag) ? std::max(1u, h.depth) : 1;
  if (file.dx10) {
    // A cube array stores six faces for each element, so an array size of 2 makes 12 layers; a
    // size of 0 counts as 1.
    s.layers = uint64_t(std::max(1u, file.dx10->array_size)) * ((file.dx10->misc_flag & kDx10Cube) ? 6 : 1);
  } else if (h.caps2 & kCubemap) {
    // A partial cube holds only its flagged faces. With no face flagged, all six are assumed.
    const int faces = std::popcount(h.caps2 & kCubemapFaces);
    s.layers = faces ? uint64_t(faces) : 6;
  }
  // Writers put garbage in an unflagged count, and chains longer than the
  // sides allow end at 1 x 1 x 1.
  if (h.flags & kMipmapCountFlag)
    s.mipmaps = std::clamp(h.mipmap_count, 1u, full_chain(s.width, s.height, s.depth));
  s.format = recognise(file);
  const uint32_t code = h.pixel_format.four_cc;
  // DXT2 and DXT4 decode as the same block formats as DXT3 and DXT5, so this flag is the one thing
  // that keeps them apart afterwards.
  s.premultiplied = file.dx10 ? file.dx10->misc_flags2 == kDx10AlphaPremultiplied
                              : (h.pixel_format.flags & kDdsFourCc) &&
                                    (code == dds_four_cc("DXT2") || code == dds_four_cc("DXT4"));
  s.data = file.data;
  return s;
}

// Tests in the same order as recognise, so the text names the field that decided the miss.
std::string dds_unsupported_text(const DdsFile& file) {
  const DdsPixelFormat& pf = file.header.pixel_format;
  if (file.dx10) return fmt::format("unsupported DXGI format {}", file.dx10->dxgi_format);
  if (pf.flags & kDdsFourCc) return fmt::format("unsupported FourCC {}", printable_four_cc(pf.four_cc));
  return fmt::format("unsupported pixel format (flags 0x{:X}, {} bits, masks 0x{:X} 0x{:X} 0x{:X} 0x{:X})", pf.flags,
                     pf.rgb_bit_count, pf.r_mask, pf.g_mask, pf.b_mask, pf.a_mask);
}

// Adds up one layer's mip chain, then multiplies by the layers. For Rgba8 at 4 x 4 with three
// levels that is 64 + 16 + 4 = 84 bytes, and 504 for six faces. Returns nothing when a step here
// would pass 64 bits.
std::optional<uint64_t> dds_surface_bytes(const DdsSurface& s, DdsFormat format) {
  uint64_t layer = 0;
  for (uint32_t m = 0; m < s.mipmaps; ++m) {
    // Shifting a 32-bit value by 32 or more is undefined, so such levels take 0, which the maximum
    // raises to 1.
    const uint32_t w = std::max(1u, m < 32 ? s.width >> m : 0), h = std::max(1u, m < 32 ? s.height >> m : 0);
    const uint32_t d = std::max(1u, m < 32 ? s.depth >> m : 0);
    const uint64_t level = slice_bytes(format, w, h);
    // Dividing tests the product before it is formed; the next test relies on level * d fitting.
    if (level != 0 && d > UINT64_MAX / level) return std::nullopt;
    if (layer > UINT64_MAX - level * d) return std::nullopt;
    layer += level * d;
  }
  if (layer != 0 && s.layers > UINT64_MAX / layer) return std::nullopt;
  return layer * s.layers;
}

// Asks for every level and layer, although decoding uses only the first, so a file cut off in its
// later mips is refused. Extra bytes at the end are accepted.
Result<void, DdsError> check_dds_surface_data(const DdsSurface& s) {
  if (!s.format) return Err(DdsError{"unsupported surface format"});
  const auto needed = dds_surface_bytes(s, *s.format);
  // A size that does not fit 64 bits is reported as the largest possible need.
  if (!needed || s.data.size() < *needed)
    return Err(DdsError{bc_short_data_error(needed.value_or(UINT64_MAX), s.data.size()).text});
  return {};
}

// The top level of the first layer lies at the start of the data, so no offset has to be worked
// out. Output is written band by band; if a later band fails, the earlier ones are already filled
// and finished.
Result<void, DdsError> decode_dds_first_layer(const DdsSurface& s, std::span<uint8_t> out, DdsRowsFn finish) {
  VELK_TRY(check_dds_surface_data(s));
  const DdsFormat format = *s.format;
  // The buffer must match exactly, since the bands are cut from it by width and height alone.
  if (out.size() != uint64_t(s.width) * s.height * 4)
    return Err(DdsError{fmt::format("output of {} bytes for a surface of {}x{}", out.size(), s.width, s.height)});
  const BcFormat* bc = std::get_if<BcFormat>(&format);
  // For block formats this is only a filler that the block path does not use.
  const DdsPlainFormat plain = bc ? P::Rgba8 : std::get<DdsPlainFormat>(format);
  const size_t row_bytes = size_t(s.width) * 4;
  // For block formats this is one row of blocks, four pixel rows: a Bc1 surface 10 wide has 3
  // blocks of 8 bytes, 24 in all. Rows are taken as tightly packed; the header's pitch is not
  // consulted.
  const size_t in_row_bytes = bc ? size_t(*bc_layer_bytes(*bc, s.width, 4)) : size_t(s.width) * plain_bytes(plain);
  for (uint32_t y = 0; y < s.height; y += kBandRows) {
    const uint32_t rows = std::min(kBandRows, s.height - y);
    const std::span<uint8_t> band = out.subspan(y * row_bytes, rows * row_bytes);
    if (bc) {
      // y is a multiple of 16, so y / 4 is a whole number of block rows: the band at 16 starts 4
      // block rows in. Only the last band can have a height that is not a multiple of 4.
      auto done = decode_bc_rgba8_into({s.width, rows, 1, *bc, s.data.subspan(y / 4 * in_row_bytes)}, band);
      if (!done) return Err(DdsError{std::move(done).error().text});
    } else {
      const uint8_t* in = s.data.data() + y * in_row_bytes;
      const size_t step = plain_bytes(plain);
      for (size_t i = 0; i < band.size() / 4; ++i) plain_pixel(plain, in + i * step, &band[i * 4]);
    }
    // Runs once for each band, after it is filled, so a callback that multiplies by alpha touches
    // each pixel a single time. A null callback leaves straight R G B A.
    if (finish) finish(band);
  }
  return {};
}

}  // namespace velk::image
