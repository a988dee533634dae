// GPU-texture containers read as still pictures: KTX (version 1), KTX2, PVR
// (version 3) and ASTC files. Only mip level 0 of the first layer, face and
// slice is read. Every function is pure and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "image/decode/bcn.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

enum class ChannelKind : uint8_t { Unorm = 0, Snorm = 1, Float = 2, Ufloat = 3 };

// Uncompressed pixels: up to four channels, each a lower-case letter ("r",
// "g", "b", "a", "l" or "i"; 0 for an unused slot) and a width in bits.
struct Channels {
  std::array<char, 4> names{};
  std::array<uint8_t, 4> bits{};
  ChannelKind kind = ChannelKind::Unorm;
  bool operator==(const Channels&) const = default;
};

struct Rgb9e5 {
  bool operator==(const Rgb9e5&) const = default;
};

struct BcTexture {
  BcFormat format = BcFormat::Bc1;
  bool operator==(const BcTexture&) const = default;
};

enum class EtcFormat : uint8_t { Etc1 = 0, Rgb8 = 1, Rgb8A1 = 2, Rgba8 = 3, R11 = 4, Rg11 = 5 };

struct EtcTexture {
  EtcFormat format = EtcFormat::Etc1;
  bool is_signed = false;  // R11 and Rg11 only
  bool operator==(const EtcTexture&) const = default;
};

enum class AstcProfile : uint8_t { LdrSrgb = 0, Ldr = 1, Hdr = 2, Unknown = 3 };

struct AstcTexture {
  uint8_t block_width = 4;
  uint8_t block_height = 4;
  AstcProfile profile = AstcProfile::Unknown;
  bool operator==(const AstcTexture&) const = default;
};

struct PvrtcTexture {
  uint8_t bits_per_pixel = 4;  // 2 or 4
  bool second_generation = false;
  bool operator==(const PvrtcTexture&) const = default;
};

// A KTX2 file only the Basis Universal transcoder reads.
struct BasisTexture {
  bool operator==(const BasisTexture&) const = default;
};

// How the level-0 bytes are coded. The variant's index is not the format's
// tag: `texture_format_tag` gives that (a Plain value's tag is its kind).
using TextureFormat = std::variant<Channels, Rgb9e5, BcTexture, EtcTexture, AstcTexture, PvrtcTexture, BasisTexture>;

uint8_t texture_format_tag(const TextureFormat& format);

// "Pvrtc(4, false)", "Astc(6, 6, Unknown)", "Etc(R11, true)" and so on.
std::string texture_format_text(const TextureFormat& format);

// The ASTC footprints the containers number, in their order.
inline constexpr std::array<std::array<uint8_t, 2>, 14> kAstcFootprints = {{
    {4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6}, {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10},
    {12, 10}, {12, 12}}};

// The level-0 bytes: borrowed from the file, or owned (repacked KTX1 rows, an
// inflated KTX2 level).
class TexturePayload {
 public:
  TexturePayload() = default;
  explicit TexturePayload(std::span<const uint8_t> borrowed) : view_(borrowed) {}
  explicit TexturePayload(std::vector<uint8_t> owned) : owned_(std::move(owned)), view_(owned_) {}
  TexturePayload(TexturePayload&& other) noexcept { *this = std::move(other); }
  TexturePayload& operator=(TexturePayload&& other) noexcept;
  TexturePayload(const TexturePayload&) = delete;
  TexturePayload& operator=(const TexturePayload&) = delete;

  std::span<const uint8_t> bytes() const { return view_; }
  bool is_owned() const { return !owned_.empty(); }

 private:
  std::vector<uint8_t> owned_;
  std::span<const uint8_t> view_;
};

struct TextureInfo {
  TexturePayload payload;  // exactly texture_payload_size bytes; a Basis file whole
  uint32_t width = 0;
  uint32_t height = 0;
  bool flip_vertical = false;  // rows stored bottom-up
  bool premultiplied = false;
  bool srgb = false;
  TextureFormat format;
  // Header reads only: the KTX2 supercompression scheme of a level left
  // compressed in `payload` (0 when the payload is the image itself).
  uint32_t supercompression = 0;
  // Level 0's size when a smaller mip level was read for the target; else 0.
  uint32_t full_width = 0;
  uint32_t full_height = 0;
};

// The container by its magic bytes, the size, the format and the level-0
// bytes. A supercompressed KTX2 level is inflated only after its size has
// passed check_declared_size and check_image_size.
Result<TextureInfo, ImageError> parse_texture_file(std::span<const uint8_t> bytes);
// The same for a decode target: a KTX2 (or plain KTX) file's smallest mip
// level that still covers the target is read in place of level 0, and only
// that level is inflated.
Result<TextureInfo, ImageError> parse_texture_file(std::span<const uint8_t> bytes, const DecodeTarget& target);

// The same checks without inflating anything: a supercompressed level stays
// as it is stored, with `supercompression` naming its scheme.
Result<TextureInfo, ImageError> read_texture_header(std::span<const uint8_t> bytes);
Result<TextureInfo, ImageError> read_texture_header(std::span<const uint8_t> bytes, const DecodeTarget& target);

// Bytes of a width x height image in `format`; none on a 64-bit overflow.
std::optional<uint64_t> texture_payload_size(const TextureFormat& format, uint32_t width, uint32_t height);

// The copy of `height` rows of `row_bytes` each, stored `stride` bytes apart.
std::vector<uint8_t> pack_ktx_rows(std::span<const uint8_t> rows, size_t row_bytes, size_t stride, uint32_t height);

// The format rows of KTX, KTX2, PVR and ASTC files: the header's size, and
// orientation 4 for rows stored bottom-up (1 otherwise or when unreadable).
Result<StoredSize, ImageError> probe_texture(std::span<const uint8_t> bytes, uint64_t page_index);
Orientation texture_orientation(std::span<const uint8_t> bytes);

}  // namespace velk::image
