// DirectDraw Surface files: the headers, the surface they describe and the
// decoding of its top mip level through the BCn decoder or the common
// uncompressed layouts. Errors are English texts for a "DDS: " prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "image/decode/bcn.h"
#include "kit/core/result.h"

namespace velk::image {

struct DdsError {
  std::string text;
};

// Pixel-format flags.
inline constexpr uint32_t kDdsAlphaPixels = 0x1;
inline constexpr uint32_t kDdsAlphaOnly = 0x2;
inline constexpr uint32_t kDdsFourCc = 0x4;
inline constexpr uint32_t kDdsRgb = 0x40;
inline constexpr uint32_t kDdsLuminance = 0x20000;

// A FourCC as the little-endian u32 the pixel format stores.
constexpr uint32_t dds_four_cc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

struct DdsPixelFormat {
  uint32_t size = 0, flags = 0, four_cc = 0, rgb_bit_count = 0;
  uint32_t r_mask = 0, g_mask = 0, b_mask = 0, a_mask = 0;
};

// The 124-byte header after the magic.
struct DdsHeader {
  uint32_t size = 0, flags = 0, height = 0, width = 0, pitch_or_linear_size = 0, depth = 0, mipmap_count = 0;
  DdsPixelFormat pixel_format;
  uint32_t caps = 0, caps2 = 0, caps3 = 0, caps4 = 0;
};

// The 20-byte extension header announced by the FourCC "DX10".
struct DdsDx10Header {
  uint32_t dxgi_format = 0, resource_dimension = 0, misc_flag = 0, array_size = 0, misc_flags2 = 0;
};

struct DdsFile {
  DdsHeader header;
  std::optional<DdsDx10Header> dx10;
  std::span<const uint8_t> data;  // everything after the headers
};

// The headers and their checks: "failed to fill whole buffer" for a file
// that ends inside them, "Invalid Field: ..." for a wrong size or a DX10
// value out of range.
Result<DdsFile, DdsError> read_dds(std::span<const uint8_t> bytes);

// The uncompressed layouts the reader knows, named by their memory order
// (DXGI style: R8G8B8A8 is bytes R, G, B, A). One-channel layouts show as
// grey, two-channel ones as red and green.
enum class DdsPlainFormat : uint8_t {
  Rgba8, Bgra8, Bgrx8, Bgr8, B5g6r5, B5g5r5a1, B4g4r4a4, R8, Rg8, A8, Rgb10a2, Rgba16,
  R16f, Rg16f, Rgba16f, R32f, Rg32f, Rgb32f, Rgba32f, R11g11b10f, Rgb9e5,
};

using DdsFormat = std::variant<BcFormat, DdsPlainFormat>;

// What the file holds: each layer (array slice or cube face; six per cube)
// stores its mip levels one after another, each level `depth` slices deep
// (halving with the level).
struct DdsSurface {
  uint32_t width = 0, height = 0, depth = 1;
  uint64_t layers = 1;
  uint32_t mipmaps = 1;
  std::optional<DdsFormat> format;  // none: not recognised
  // Colour already multiplied by alpha: the FourCCs DXT2 and DXT4, or the
  // DX10 alpha mode 2.
  bool premultiplied = false;
  std::span<const uint8_t> data;
};

// The surface a file describes. Formats are recognised from the FourCC
// (DXT1 to DXT5, ATI1, ATI2, BC4U, BC4S, BC5U, BC5S and the legacy D3D
// numbers 36 and 111 to 116), the DX10 DXGI format, and the bit masks of
// A8R8G8B8, X8R8G8B8, A8B8G8R8, A2B10G10R10, R8G8B8, R5G6B5, A1R5G5B5,
// A4R4G4B4 and 8-bit alpha. Anything else (luminance, X1R5G5B5, ...) is
// left unrecognised for the caller's own bit-mask path.
DdsSurface describe_dds(const DdsFile& file);

// Why an unrecognised surface cannot be decoded.
std::string dds_unsupported_text(const DdsFile& file);

// Bytes the whole surface takes (every layer, mip level and slice); none
// when it exceeds 64 bits.
std::optional<uint64_t> dds_surface_bytes(const DdsSurface& surface, DdsFormat format);

// Whether the data holds the whole surface of a recognised format: "expected
// surface to have at least N bytes but found M" when it does not.
Result<void, DdsError> check_dds_surface_data(const DdsSurface& surface);

// Called on each band of rows as soon as it is decoded.
using DdsRowsFn = void (*)(std::span<uint8_t> rows);

// The first layer's top mip level (its first slice) as straight RGBA8 into
// `out` (width x height x 4 bytes), band by band, `finish` (if any) running
// on each band. The data must hold the whole surface, else "expected surface
// to have at least N bytes but found M"; floats and BC6H are clamped to 0..1.
Result<void, DdsError> decode_dds_first_layer(const DdsSurface& surface, std::span<uint8_t> out,
                                              DdsRowsFn finish = nullptr);

}  // namespace velk::image
