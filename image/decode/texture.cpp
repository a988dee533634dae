/*
 * Turns the bytes of a KTX1, KTX2, PVR3 or ASTC file into a TextureInfo: the size, pixel format,
 * orientation and one image's bytes. read_texture_header picks a container reader by file length
 * and leading bytes, and that reader maps the container's format number to a TextureFormat and
 * cuts out the image with range checks. texture_payload_size decides how many bytes the image
 * needs, so the format has to be known before the payload can be taken. The payload is mostly a
 * view into the caller's bytes, which must outlive it; it owns memory only where KTX1 row padding
 * was removed or a KTX2 level was inflated. parse_texture_file adds the inflating step, while
 * probe_texture and texture_orientation stop at the header.
 */
#include "image/decode/texture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "image/decode/canvas.h"
#include "image/decode/internal/texture_inflate.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace texture_detail {

using Span = std::span<const uint8_t>;

// Both KTX versions are told apart by comparing all 12 bytes, as their first four are the same.
constexpr uint8_t kKtx1Magic[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kKtx2Magic[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// Compared with a little-endian load, so the file begins with the bytes 50 56 52 03. read_pvr3
// also expects this value as the first word of the metadata entry it looks for.
constexpr uint32_t kPvr3Magic = 0x03525650;
constexpr uint32_t kAstcMagic = 0x5CA1AB13;
// What the endianness field gives when read little-endian from a little-endian file (bytes 01 02
// 03 04); read_ktx1 refuses a file with another value.
constexpr uint32_t kKtxLittleEndian = 0x04030201;

ImageError invalid_header() { return image_error(ImageMsg::DecodeTextureInvalidHeader); }
// Used when a range leaves the file, and also when a computed size overflows 64 bits, since no
// file could hold that many bytes.
ImageError truncated() { return image_error(ImageMsg::DecodeTextureTruncated); }
ImageError not_supported(std::string what) {
  return format_image_message(ImageMsg::DecodeTextureNotSupported, {{"what", std::move(what)}});
}

// Letters and widths pair up by position, so {5, 6, 5} with "rgb" gives g 6 bits. At most four
// widths may be passed: the loop over them has no bound of its own. Slots not filled keep the
// defaults of Channels.
Channels channels(const char* letters, std::initializer_list<uint8_t> bits, ChannelKind kind) {
  Channels c;
  for (size_t i = 0; i < 4 && letters[i]; ++i) c.names[i] = letters[i];
  size_t i = 0;
  for (uint8_t b : bits) c.bits[i++] = b;
  c.kind = kind;
  return c;
}
// The same width for every letter.
Channels uniform(const char* letters, uint8_t bits, ChannelKind kind) {
  // Only slots with a letter get a width, which keeps texture_payload_size right: it sums all four
  // widths, so "rg" at 8 bits must come to 16 and not 32.
  Channels c;
  for (size_t i = 0; i < 4 && letters[i]; ++i) c.names[i] = letters[i], c.bits[i] = bits;
  c.kind = kind;
  return c;
}

// n indexes the footprint table unchecked. Each caller tests its format number first and passes 0
// to 13.
TextureFormat astc_footprint(uint32_t n, AstcProfile profile) {
  return AstcTexture{kAstcFootprints[n][0], kAstcFootprints[n][1], profile};
}

// The value of the first "KTXorientation" entry of KTX key/value data.
std::optional<std::string> find_ktx_orientation(Span kvd) {
  // The NUL takes part in the comparison, so a longer key that merely starts with these letters
  // does not match.
  static constexpr char kKey[] = "KTXorientation";  // 14 letters and the NUL
  size_t at = 0;
  // The step below clamps `at` to kvd.size(), so this subtraction cannot wrap around.
  while (kvd.size() - at >= 4) {
    const uint32_t n = load_u32le(kvd, at);
    // Widened to 64 bits before adding, because a length near 2^32 would wrap in 32 bits and pass.
    // An entry that overruns the data ends the search as if there were no orientation.
    if (uint64_t(n) + 4 > kvd.size() - at) return std::nullopt;
    const Span entry = kvd.subspan(at + 4, n);
    // n > 14 guarantees the 15 bytes that memcmp reads.
    if (n > 14 && std::memcmp(entry.data(), kKey, 15) == 0) {
      const Span raw = entry.subspan(15);
      const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
      std::string value;
      for (size_t pos = 0; pos < text.size();) append_utf8(value, next_code_point(text, pos));
      while (!value.empty() && value.back() == '\0') value.pop_back();
      // The value is stored with its own NUL, which is gone by now: "ru" and a NUL come back as
      // the two letters "ru".
      return value;
    }
    // Each entry is its 4-byte length plus n bytes padded to 4: n = 18 pads to 20, and the next
    // entry starts 24 bytes on.
    const uint64_t step = ((uint64_t(n) + 3) & ~uint64_t(3)) + 4;
    at = size_t(std::min<uint64_t>(kvd.size(), at + step));
  }
  return std::nullopt;
}

// Bytes [offset, offset + length) of the file, or none when they leave it.
std::optional<Span> range(Span bytes, uint64_t offset, uint64_t length) {
  // The offset is tested first so that the subtraction cannot wrap, and offset + length is never
  // computed because it could overflow. An empty range right at the end of the file is accepted.
  if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
  return bytes.subspan(size_t(offset), size_t(length));
}

// The level-0 image of a block format at `offset`, borrowed.
Result<TexturePayload, ImageError> borrow_image(Span bytes, uint64_t offset, const TextureFormat& format,
                                                uint32_t width, uint32_t height) {
  // The view is exactly as long as the format and size require; whatever follows it in the file,
  // such as smaller levels, is left out.
  const auto size = texture_payload_size(format, width, height);
  if (!size) return Err(truncated());
  const auto image = range(bytes, offset, *size);
  if (!image) return Err(truncated());
  return TexturePayload(*image);
}

// ---- KTX1 -----------------------------------------------------------------

std::optional<const char*> ktx_letters(uint32_t gl_format) {
  // Gives the channel order in memory for an OpenGL format number. The string's length is also the
  // channel count that `uniform` uses.
  switch (gl_format) {
    case 0x1903: return "r";
    case 0x1906: return "a";
    case 0x1907: return "rgb";
    case 0x1908: return "rgba";
    case 0x1909: return "l";
    case 0x190A: return "la";
    case 0x80E0: return "bgr";
    case 0x80E1: return "bgra";
    case 0x8227: return "rg";
    default: return std::nullopt;
  }
}

// The type fixes the channel widths. For types with one value per channel the letters come from
// gl_format: 0x1401 with 0x1907 is "rgb" at 8 bits, 3 bytes a pixel. Packed types bring their own
// letters, yet gl_format must still be a known one or the lookup fails.
std::optional<TextureFormat> ktx_uncompressed(uint32_t gl_type, uint32_t gl_format) {
  const auto letters = ktx_letters(gl_format);
  if (!letters) return std::nullopt;
  using K = ChannelKind;
  switch (gl_type) {
    case 0x1401: return uniform(*letters, 8, K::Unorm);
    case 0x1403: return uniform(*letters, 16, K::Unorm);
    case 0x1406: return uniform(*letters, 32, K::Float);
    case 0x140B: return uniform(*letters, 16, K::Float);
    case 0x8033: return channels("rgba", {4, 4, 4, 4}, K::Unorm);
    case 0x8034: return channels("rgba", {5, 5, 5, 1}, K::Unorm);
    case 0x8363: return channels("rgb", {5, 6, 5}, K::Unorm);
    case 0x8C3B: return channels("bgr", {10, 11, 11}, K::Ufloat);
    case 0x8C3E: return Rgb9e5{};
    default: return std::nullopt;
  }
}

// Numbers that differ only in colour space or in the use of alpha share a case, because the blocks
// have the same layout. For ASTC the difference is kept in the profile.
std::optional<TextureFormat> ktx_compressed(uint32_t internal) {
  using B = BcFormat;
  switch (internal) {
    case 0x83F0: case 0x83F1: case 0x8C4C: case 0x8C4D: return BcTexture{B::Bc1};
    case 0x83F2: case 0x8C4E: return BcTexture{B::Bc2};
    case 0x83F3: case 0x8C4F: return BcTexture{B::Bc3};
    case 0x8DBB: return BcTexture{B::Bc4U};
    case 0x8DBC: return BcTexture{B::Bc4S};
    case 0x8DBD: return BcTexture{B::Bc5U};
    case 0x8DBE: return BcTexture{B::Bc5S};
    case 0x8E8C: case 0x8E8D: return BcTexture{B::Bc7};
    case 0x8E8E: return BcTexture{B::Bc6hS};
    case 0x8E8F: return BcTexture{B::Bc6hU};
    case 0x8C00: case 0x8C02: return PvrtcTexture{4, false};
    case 0x8C01: case 0x8C03: return PvrtcTexture{2, false};
    case 0x9137: return PvrtcTexture{2, true};
    case 0x9138: return PvrtcTexture{4, true};
    case 0x8D64: return EtcTexture{EtcFormat::Etc1};
    case 0x9270: return EtcTexture{EtcFormat::R11, false};
    case 0x9271: return EtcTexture{EtcFormat::R11, true};
    case 0x9272: return EtcTexture{EtcFormat::Rg11, false};
    case 0x9273: return EtcTexture{EtcFormat::Rg11, true};
    case 0x9274: case 0x9275: return EtcTexture{EtcFormat::Rgb8};
    case 0x9276: case 0x9277: return EtcTexture{EtcFormat::Rgb8A1};
    case 0x9278: case 0x9279: return EtcTexture{EtcFormat::Rgba8};
    default: break;
  }
  // Fourteen consecutive numbers in footprint order, so the distance from the first is the table
  // index: 0x93B4 gives index 4. This range does not say whether the blocks hold LDR or HDR data,
  // hence the Unknown profile.
  if (internal >= 0x93B0 && internal <= 0x93B0 + 13) return astc_footprint(internal - 0x93B0, AstcProfile::Unknown);
  if (internal >= 0x93D0 && internal <= 0x93D0 + 13) return astc_footprint(internal - 0x93D0, AstcProfile::LdrSrgb);
  return std::nullopt;
}

// The mip level read for a target: the smallest of the first `levels` (at
// most 32) still at least as large as the size the target needs; 0 without
// a target.
uint32_t mip_level_for(uint32_t width, uint32_t height, uint64_t levels, const DecodeTarget& target) {
  if (!target.fit) return 0;
  const ImageSize want = reduced_canvas_size(width, height, target);
  // The cap of 32 keeps the shifts below at 31 or less; shifting a 32-bit value by 32 is
  // undefined.
  const uint64_t listed = std::min<uint64_t>(levels, 32);
  uint32_t k = 0;
  // Looks one level ahead and moves only while both sides still reach the wanted size. For
  // 1024x1024 and a wanted 300x300, level 1 (512) is taken and level 2 (256) is too small, so k
  // ends at 1. A side that shifts down to 0 counts as 1.
  while (k + 1 < listed && std::max(width >> (k + 1), 1u) >= want.width &&
         std::max(height >> (k + 1), 1u) >= want.height)
    ++k;
  return k;
}

// Needs the full 64-byte header, which read_texture_header checks. All fields are read
// little-endian before the endianness test, and none of them is used until that test has passed.
Result<TextureInfo, ImageError> read_ktx1(Span bytes, const DecodeTarget& target) {
  ByteReader r(bytes);
  r.seek(12);
  const uint32_t endianness = r.u32le();
  const uint32_t gl_type = r.u32le();
  r.skip(4);  // glTypeSize
  const uint32_t gl_format = r.u32le();
  const uint32_t gl_internal = r.u32le();
  r.skip(4);  // glBaseInternalFormat
  const uint32_t full_width = r.u32le();
  // A height of 0 marks a one-dimensional texture in KTX and is read as one row. A width of 0 is
  // refused below.
  const uint32_t full_height = std::max(r.u32le(), 1u);
  r.seek(48);
  const uint32_t array_elements = r.u32le();
  const uint32_t faces = r.u32le();
  const uint32_t stored_levels = std::max(r.u32le(), 1u);
  const uint32_t kvd_length = r.u32le();
  if (endianness != kKtxLittleEndian) return Err(not_supported("KTX big-endian"));
  if (full_width == 0) return Err(invalid_header());

  // In KTX1 a glType of 0 means compressed data, described by glInternalFormat alone; other files
  // are described by the type and format pair.
  const auto format = gl_type == 0 ? ktx_compressed(gl_internal) : ktx_uncompressed(gl_type, gl_format);
  if (!format) return Err(not_supported(fmt::format("KTX glInternalFormat 0x{:04X}", gl_internal)));
  const auto kvd = range(bytes, 64, kvd_length);
  if (!kvd) return Err(truncated());

  // Levels follow one another, each after its 4-byte size and padded to 4;
  // only a plain texture (one face, no array) is walked to a smaller one.
  const bool plain = faces <= 1 && array_elements == 0;
  const uint32_t wanted = plain ? mip_level_for(full_width, full_height, stored_levels, target) : 0;
  // Points at the 4-byte size field of the current level, not at its pixels; the pixels start 4
  // bytes later.
  uint64_t level_at = 64 + uint64_t(kvd_length);
  uint32_t level_index = 0;
  while (level_index < wanted) {
    ByteReader size_field(bytes);
    size_field.seek(size_t(std::min<uint64_t>(level_at, bytes.size())));
    const uint64_t image_size = size_field.u32le();
    // A size field that cannot be read ends the walk at the level reached so far, which is larger
    // than needed but still usable.
    if (!size_field.ok()) break;
    // With image_size 5 the data pads to 8, so the next size field is 12 bytes after this one.
    const uint64_t next = level_at + 4 + ((image_size + 3) & ~uint64_t(3));
    // Moves on only if the next level's size field lies wholly in the file, so level_at stays on a
    // readable field once the walk has advanced.
    if (next + 4 > bytes.size()) break;
    level_at = next;
    ++level_index;
  }
  // Taken from the level actually reached, which may come before the wanted one; using `wanted`
  // here would mismatch the size and the data.
  const uint32_t width = std::max(full_width >> level_index, 1u);
  const uint32_t height = std::max(full_height >> level_index, 1u);

  TextureInfo info;
  info.width = width;
  info.height = height;
  // The full size is filled in only when a smaller level was taken, so the caller can tell the two
  // cases apart.
  if (level_index > 0) info.full_width = full_width, info.full_height = full_height;
  info.format = *format;
  const auto orientation = find_ktx_orientation(*kvd);
  // KTX1 writes the direction of each axis as text such as "S=r,T=u"; T=u means that the rows run
  // upwards, so the image has to be flipped.
  info.flip_vertical = orientation && orientation->find("T=u") != std::string::npos;
  const uint64_t data = level_at + 4;
  // Tags 0 to 4 are the per-pixel formats (Channels and Rgb9e5). Higher tags are block formats,
  // whose data has no row padding and can be borrowed as it is.
  if (texture_format_tag(*format) > 4) {
    auto payload = borrow_image(bytes, data, *format, width, height);
    if (!payload) return Err(std::move(payload).error());
    info.payload = std::move(*payload);
    return info;
  }
  // Rows are padded to a multiple of 4 bytes.
  const auto row = texture_payload_size(*format, width, 1);
  if (!row) return Err(truncated());
  // For "rgb" at 8 bits and width 5, a row is 15 bytes and the stride 16.
  const uint64_t stride = (*row + 3) & ~uint64_t(3);
  // Tests by division that stride * height fits 64 bits, since a wrapped product could pass the
  // range check. height is at least 1 here.
  if (stride != 0 && stride > UINT64_MAX / height) return Err(truncated());
  const auto rows = range(bytes, data, stride * height);
  if (!rows) return Err(truncated());
  // Rows without padding are borrowed; padded ones are copied together, so both cases give tightly
  // packed pixels. Three rows of 15 bytes at stride 16 shrink from 48 to 45 bytes.
  info.payload = stride == *row ? TexturePayload(*rows)
                                : TexturePayload(pack_ktx_rows(*rows, size_t(*row), size_t(stride), height));
  return info;
}

// ---- KTX2 -----------------------------------------------------------------

std::optional<TextureFormat> vk_format_to_texture_format(uint32_t vk) {
  using K = ChannelKind;
  using B = BcFormat;
  // UNORM and SRGB variants such as 37 and 43 share a case, because read_ktx2 takes the colour
  // space from the data format descriptor. The letters of packed formats run from the highest bits
  // down, as in Vulkan's names.
  switch (vk) {
    case 2: return channels("rgba", {4, 4, 4, 4}, K::Unorm);
    case 3: return channels("bgra", {4, 4, 4, 4}, K::Unorm);
    case 4: return channels("rgb", {5, 6, 5}, K::Unorm);
    case 5: return channels("bgr", {5, 6, 5}, K::Unorm);
    case 6: return channels("rgba", {5, 5, 5, 1}, K::Unorm);
    case 7: return channels("bgra", {5, 5, 5, 1}, K::Unorm);
    case 8: return channels("argb", {1, 5, 5, 5}, K::Unorm);
    case 9: case 15: return uniform("r", 8, K::Unorm);
    case 10: return uniform("r", 8, K::Snorm);
    case 16: case 22: return uniform("rg", 8, K::Unorm);
    case 17: return uniform("rg", 8, K::Snorm);
    case 23: case 29: return uniform("rgb", 8, K::Unorm);
    case 30: case 36: return uniform("bgr", 8, K::Unorm);
    case 37: case 43: return uniform("rgba", 8, K::Unorm);
    case 38: return uniform("rgba", 8, K::Snorm);
    case 44: case 50: return uniform("bgra", 8, K::Unorm);
    case 58: return channels("argb", {2, 10, 10, 10}, K::Unorm);
    case 64: return channels("abgr", {2, 10, 10, 10}, K::Unorm);
    case 70: return uniform("r", 16, K::Unorm);
    case 76: return uniform("r", 16, K::Float);
    case 77: return uniform("rg", 16, K::Unorm);
    case 83: return uniform("rg", 16, K::Float);
    case 84: return uniform("rgb", 16, K::Unorm);
    case 90: return uniform("rgb", 16, K::Float);
    case 91: return uniform("rgba", 16, K::Unorm);
    case 97: return uniform("rgba", 16, K::Float);
    case 100: return uniform("r", 32, K::Float);
    case 103: return uniform("rg", 32, K::Float);
    case 106: return uniform("rgb", 32, K::Float);
    case 109: return uniform("rgba", 32, K::Float);
    case 122: return channels("bgr", {10, 11, 11}, K::Ufloat);
    case 123: return Rgb9e5{};
    case 131: case 132: case 133: case 134: return BcTexture{B::Bc1};
    case 135: case 136: return BcTexture{B::Bc2};
    case 137: case 138: return BcTexture{B::Bc3};
    case 139: return BcTexture{B::Bc4U};
    case 140: return BcTexture{B::Bc4S};
    case 141: return BcTexture{B::Bc5U};
    case 142: return BcTexture{B::Bc5S};
    case 143: return BcTexture{B::Bc6hU};
    case 144: return BcTexture{B::Bc6hS};
    case 145: case 146: return BcTexture{B::Bc7};
    case 147: case 148: return EtcTexture{EtcFormat::Rgb8};
    case 149: case 150: return EtcTexture{EtcFormat::Rgb8A1};
    case 151: case 152: return EtcTexture{EtcFormat::Rgba8};
    case 153: return EtcTexture{EtcFormat::R11, false};
    case 154: return EtcTexture{EtcFormat::R11, true};
    case 155: return EtcTexture{EtcFormat::Rg11, false};
    case 156: return EtcTexture{EtcFormat::Rg11, true};
    case 1000054000: case 1000054004: return PvrtcTexture{2, false};
    case 1000054001: case 1000054005: return PvrtcTexture{4, false};
    case 1000054002: case 1000054006: return PvrtcTexture{2, true};
    case 1000054003: case 1000054007: return PvrtcTexture{4, true};
    default: break;
  }
  // UNORM and SRGB alternate, so two numbers share one footprint: 160 gives index (160 - 157) / 2
  // = 1 and, being even, LdrSrgb. The last number, 184, gives index 13.
  if (vk >= 157 && vk <= 184) return astc_footprint((vk - 157) / 2, vk % 2 ? AstcProfile::Ldr : AstcProfile::LdrSrgb);
  if (vk >= 1000066000 && vk <= 1000066013) return astc_footprint(vk - 1000066000, AstcProfile::Hdr);
  return std::nullopt;
}

// `at` is 64 bits wide so that a descriptor offset near 2^32 plus 15 does not wrap back into the
// file.
uint8_t byte_or_zero(Span bytes, uint64_t at) { return at < bytes.size() ? bytes[size_t(at)] : 0; }

// Needs the 80 bytes before the level index, which read_texture_header checks; the index entry
// itself is checked here.
Result<TextureInfo, ImageError> read_ktx2(Span bytes, const DecodeTarget& target) {
  ByteReader r(bytes);
  r.seek(12);
  const uint32_t vk_format = r.u32le();
  r.seek(20);
  const uint32_t full_width = r.u32le();
  const uint32_t full_height = std::max(r.u32le(), 1u);
  r.seek(40);
  const uint32_t stored_levels = std::max(r.u32le(), 1u);
  const uint32_t scheme = r.u32le();
  const uint32_t dfd_offset = r.u32le();
  r.seek(56);
  const uint32_t kvd_offset = r.u32le();
  const uint32_t kvd_length = r.u32le();
  if (full_width == 0) return Err(invalid_header());
  // Scheme 1 is BasisLZ, and a vkFormat of 0 (undefined) is treated as Basis data too. The whole
  // file goes on in both cases, so no smaller level is chosen.
  const bool basis = scheme == 1 || vk_format == 0;
  // Index entries are 24 bytes each from offset 80. Counting only those the file can hold keeps a
  // false level count from choosing an entry past the end: 128 bytes hold (128 - 80) / 24 = 2.
  const uint64_t indexed = bytes.size() >= 80 ? (bytes.size() - 80) / 24 : 0;
  const uint32_t level_index = basis ? 0 : mip_level_for(full_width, full_height, std::min<uint64_t>(stored_levels, indexed), target);
  const uint32_t width = std::max(full_width >> level_index, 1u);
  const uint32_t height = std::max(full_height >> level_index, 1u);

  TextureInfo info;
  info.width = width;
  info.height = height;
  if (level_index > 0) info.full_width = full_width, info.full_height = full_height;
  // The descriptor starts with its 4-byte total size and an 8-byte block header; the transfer
  // function is then at byte 14 (2 is sRGB) and the flags at byte 15 (bit 0 is premultiplied
  // alpha). An offset outside the file reads as 0, which sets neither.
  info.premultiplied = byte_or_zero(bytes, uint64_t(dfd_offset) + 15) & 1;
  info.srgb = byte_or_zero(bytes, uint64_t(dfd_offset) + 14) == 2;
  // Unlike in read_ktx1, key/value data outside the file is no error here: it counts as empty and
  // the image is not flipped.
  const Span kvd = range(bytes, kvd_offset, kvd_length).value_or(Span{});
  const auto orientation = find_ktx_orientation(kvd);
  // KTX2 writes one letter per axis, as in "rd" or "ru"; the second is the vertical one, and u
  // means upwards.
  info.flip_vertical = orientation && orientation->size() >= 2 && (*orientation)[1] == 'u';

  // Offset and length of the first index entry take bytes 80 to 95. A later entry is chosen only
  // if `indexed` counted it whole.
  if (bytes.size() < 96) return Err(truncated());
  r.seek(80 + 24 * size_t(level_index));
  const uint64_t level_offset = r.u64le();
  const uint64_t level_length = r.u64le();
  const auto level = range(bytes, level_offset, level_length);
  if (!level) return Err(truncated());

  // Stands before the vkFormat lookup, which would refuse the 0 of a Basis file. The payload is
  // the whole file and not only the level.
  if (basis) {
    info.format = BasisTexture{};
    info.payload = TexturePayload(bytes);
    return info;
  }
  const auto format = vk_format_to_texture_format(vk_format);
  if (!format) return Err(not_supported(fmt::format("KTX2 vkFormat {}", vk_format)));
  info.format = *format;
  const auto size = texture_payload_size(*format, width, height);
  if (!size) return Err(truncated());
  switch (scheme) {
    case 0:
      // A level may be longer than one image, for instance with several layers; only the first
      // image's bytes are kept.
      if (level->size() < *size) return Err(truncated());
      info.payload = TexturePayload(level->first(size_t(*size)));
      return info;
    case 2:
    case 3:
      // Still compressed, so its length says nothing about the image size yet. supercompression
      // tells parse_texture_file to inflate it: 2 is Zstandard, 3 is zlib.
      info.payload = TexturePayload(*level);
      info.supercompression = scheme;
      return info;
    default:
      return Err(not_supported(fmt::format("KTX2 supercompression {}", scheme)));
  }
}

// ---- PVR3 -----------------------------------------------------------------

std::optional<TextureFormat> pvr_predefined(uint32_t n) {
  using B = BcFormat;
  // Only the low half of the pixel format gets here, when the high half is 0. PVRTC numbers come
  // in pairs without and with alpha that decode the same way.
  switch (n) {
    case 0: case 1: return PvrtcTexture{2, false};
    case 2: case 3: return PvrtcTexture{4, false};
    case 4: return PvrtcTexture{2, true};
    case 5: return PvrtcTexture{4, true};
    case 6: return EtcTexture{EtcFormat::Etc1};
    case 7: return BcTexture{B::Bc1};
    case 8: case 9: return BcTexture{B::Bc2};
    case 10: case 11: return BcTexture{B::Bc3};
    case 12: return BcTexture{B::Bc4U};
    case 13: return BcTexture{B::Bc5U};
    case 14: return BcTexture{B::Bc6hU};
    case 15: return BcTexture{B::Bc7};
    case 19: return Rgb9e5{};
    case 22: return EtcTexture{EtcFormat::Rgb8};
    case 23: return EtcTexture{EtcFormat::Rgba8};
    case 24: return EtcTexture{EtcFormat::Rgb8A1};
    case 25: return EtcTexture{EtcFormat::R11, false};
    case 26: return EtcTexture{EtcFormat::Rg11, false};
    default: break;
  }
  // Fourteen footprints in table order, so 27 is index 0 and 40 is index 13.
  if (n >= 27 && n <= 40) return astc_footprint(n - 27, AstcProfile::Unknown);
  return std::nullopt;
}

// Builds the format from four letters and four widths. Types 12 and 13 are the floats; below them,
// odd numbers are signed and even ones unsigned.
Result<TextureFormat, ImageError> pvr_channels(Span letters, Span widths, uint32_t channel_type) {
  if (channel_type > 13) return Err(not_supported(fmt::format("PVR channel type {}", channel_type)));
  ChannelKind kind = ChannelKind::Unorm;
  if (channel_type == 12) kind = ChannelKind::Float;
  else if (channel_type == 13) kind = ChannelKind::Ufloat;
  else if (channel_type % 2) kind = ChannelKind::Snorm;
  Channels c;
  c.kind = kind;
  // The first zero width ends the list, so widths after a gap are ignored, and a zero in the first
  // place leaves no channels and is refused below.
  size_t count = 0;
  while (count < 4 && widths[count] != 0) ++count;
  bool wide = false, whole_bytes = true;
  uint32_t sum = 0;
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    c.names[i] = char(letters[i]);
    c.bits[i] = widths[i];
    wide |= widths[i] > 32;
    whole_bytes &= widths[i] % 8 == 0;
    sum += widths[i];
    list += fmt::format("{}{}", i ? ", " : "", widths[i]);
  }
  // Packed channels fill one 8-, 16-, 32- or 64-bit word.
  const bool one_word = sum == 8 || sum == 16 || sum == 32 || sum == 64;
  // {8, 8, 8} passes as whole bytes although it sums to 24, {5, 6, 5} passes as one 16-bit word,
  // and {5, 5, 5} with 15 bits is refused.
  if (count == 0 || wide || !(whole_bytes || one_word))
    return Err(not_supported(fmt::format("PVR channels [{}]", list)));
  return TextureFormat(c);
}

// Needs the fixed 52-byte header, which read_texture_header checks; that is why the results of
// `take` are dereferenced untested. It has no target parameter: the image that directly follows
// the metadata is used.
Result<TextureInfo, ImageError> read_pvr3(Span bytes) {
  ByteReader r(bytes);
  r.seek(4);
  const uint32_t flags = r.u32le();
  const Span letters = *r.take(4);
  const Span widths = *r.take(4);
  const uint32_t colour_space = r.u32le();
  const uint32_t channel_type = r.u32le();
  // The file stores height before width, so the order of these two reads matters.
  const uint32_t height = r.u32le();
  const uint32_t width = r.u32le();
  r.seek(48);
  const uint32_t metadata_size = r.u32le();
  if (width == 0 || height == 0) return Err(invalid_header());

  std::optional<TextureFormat> format;
  // The pixel format is 64 bits wide. A non-zero high half holds channel widths and the low half
  // their letters; a zero high half makes the low half a number from the predefined list.
  if (load_u32le(widths, 0) != 0) {
    auto described = pvr_channels(letters, widths, channel_type);
    if (!described) return Err(std::move(described).error());
    format = *described;
  } else {
    const uint32_t n = load_u32le(letters, 0);
    format = pvr_predefined(n);
    if (!format) return Err(not_supported(fmt::format("PVR pixel format {}", n)));
  }
  const auto metadata = range(bytes, 52, metadata_size);
  if (!metadata) return Err(truncated());

  TextureInfo info;
  info.width = width;
  info.height = height;
  info.format = *format;
  info.premultiplied = flags & 2;
  info.srgb = colour_space == 1;
  ByteReader m(*metadata);
  // Each entry has a 12-byte head (owner, key, size) followed by its data. A size that overruns
  // the metadata ends the loop and leaves the orientation unset, without failing the file.
  while (m.remaining() >= 12) {
    const uint32_t four_cc = m.u32le();
    const uint32_t key = m.u32le();
    const uint32_t size = m.u32le();
    const auto data = m.take(size);
    if (!data) break;
    if (four_cc == kPvr3Magic && key == 3) {
      // Key 3 is the orientation with one byte per axis; the second byte is the vertical axis, and
      // 1 means that rows run upwards. Only the first such entry counts.
      info.flip_vertical = size >= 2 && (*data)[1] == 1;
      break;
    }
  }
  auto payload = borrow_image(bytes, 52 + uint64_t(metadata_size), *format, width, height);
  if (!payload) return Err(std::move(payload).error());
  info.payload = std::move(*payload);
  return info;
}

// ---- ASTC -----------------------------------------------------------------

uint32_t u24le(Span b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16; }

// The header is 16 bytes, which read_texture_header has checked, so these bytes are indexed
// directly. Sizes are 24-bit little-endian: the bytes 00 01 00 give 256.
Result<TextureInfo, ImageError> read_astc(Span bytes) {
  const uint8_t bw = bytes[4], bh = bytes[5], bd = bytes[6];
  const uint32_t width = u24le(bytes, 7), height = u24le(bytes, 10);
  if (width == 0 || height == 0) return Err(invalid_header());
  // Only the listed two-dimensional footprints are accepted, so a block depth other than 1 is
  // refused. A zero block side would divide by zero in `blocks`, and this lookup comes before the
  // size is computed.
  const auto* footprint = std::find(kAstcFootprints.begin(), kAstcFootprints.end(), std::array<uint8_t, 2>{bw, bh});
  if (bd != 1 || footprint == kAstcFootprints.end())
    return Err(not_supported(fmt::format("ASTC {}\u00D7{}\u00D7{} blocks", bw, bh, bd)));
  TextureInfo info;
  info.width = width;
  info.height = height;
  // The file does not record whether the blocks are LDR, sRGB or HDR.
  info.format = AstcTexture{bw, bh, AstcProfile::Unknown};
  auto payload = borrow_image(bytes, 16, info.format, width, height);
  if (!payload) return Err(std::move(payload).error());
  info.payload = std::move(*payload);
  return info;
}

// An integer division rounding up, for block counts.
uint64_t blocks(uint32_t pixels, uint32_t block) { return (uint64_t(pixels) + block - 1) / block; }

// Bytes of a width x height image in whole blocks, or none on overflow. 5x5 pixels in 4x4 blocks
// of 16 bytes need 2 x 2 blocks, 64 bytes. block_bytes must not be 0, because the overflow test
// divides by it.
std::optional<uint64_t> block_image_size(uint32_t width, uint32_t height, uint32_t bw, uint32_t bh,
                                         uint64_t block_bytes, uint64_t min_blocks = 1) {
  const uint64_t across = std::max(blocks(width, bw), min_blocks);
  const uint64_t down = std::max(blocks(height, bh), min_blocks);
  // across and down are below 2^32 each: only the last product can overflow.
  const uint64_t count = across * down;
  if (count > UINT64_MAX / block_bytes) return std::nullopt;
  return count * block_bytes;
}

std::string_view etc_name(EtcFormat f) {
  // Indexed by the enum's value without a check, so the names must stay in the order of EtcFormat;
  // the same holds for bc_name and BcFormat.
  constexpr std::string_view kNames[] = {"Etc1", "Rgb8", "Rgb8A1", "Rgba8", "R11", "Rg11"};
  return kNames[size_t(f)];
}

std::string_view bc_name(BcFormat f) {
  constexpr std::string_view kNames[] = {"Bc1",  "Bc2",  "Bc3",   "Bc4U",  "Bc4S",
                                         "Bc5U", "Bc5S", "Bc6hU", "Bc6hS", "Bc7"};
  return kNames[size_t(f)];
}

}  // namespace texture_detail

// An owning payload's view points into its own vector, so it is rebuilt from owned_ after the
// move, while a borrowed view is simply copied. Ownership is asked first, while `other` is still
// whole. `other` ends up empty, so it keeps no view of memory that now belongs here.
TexturePayload& TexturePayload::operator=(TexturePayload&& other) noexcept {
  if (this == &other) return *this;
  const bool owned = other.is_owned();
  owned_ = std::move(other.owned_);
  view_ = owned ? std::span<const uint8_t>(owned_) : other.view_;
  other.owned_.clear();
  other.view_ = {};
  return *this;
}

// Channels take tags 0 to 3 from their kind, and the rest follow in variant order. Reordering the
// variant or the kinds changes the tags, and read_ktx1 relies on block formats being above 4.
uint8_t texture_format_tag(const TextureFormat& format) {
  if (const auto* c = std::get_if<Channels>(&format)) return uint8_t(c->kind);
  return uint8_t(format.index() + 3);  // Rgb9e5 4, Bc 5, Etc 6, Astc 7, Pvrtc 8, Basis 9
}

std::string texture_format_text(const TextureFormat& format) {
  struct Text {
    std::string operator()(const Channels& c) const {
      std::string names, bits;
      // Unused letters are skipped but all four widths are printed: "rg" at 8 bits gives
      // Plain("rg", [8, 8, 0, 0], Unorm).
      for (size_t i = 0; i < 4; ++i) {
        if (c.names[i]) names += c.names[i];
        bits += fmt::format("{}{}", i ? ", " : "", c.bits[i]);
      }
      constexpr std::string_view kKinds[] = {"Unorm", "Snorm", "Float", "Ufloat"};
      return fmt::format("Plain(\"{}\", [{}], {})", names, bits, kKinds[size_t(c.kind)]);
    }
    std::string operator()(const Rgb9e5&) const { return "Rgb9e5"; }
    std::string operator()(const BcTexture& b) const {
      return fmt::format("Bc({})", texture_detail::bc_name(b.format));
    }
    std::string operator()(const EtcTexture& e) const {
      // Only these two formats have a signed form, so only they print the flag, as in
      // Etc(R11(false)).
      if (e.format == EtcFormat::R11 || e.format == EtcFormat::Rg11)
        return fmt::format("Etc({}({}))", texture_detail::etc_name(e.format), e.is_signed);
      return fmt::format("Etc({})", texture_detail::etc_name(e.format));
    }
    std::string operator()(const AstcTexture& a) const {
      constexpr std::string_view kProfiles[] = {"LdrSrgb", "Ldr", "Hdr", "Unknown"};
      return fmt::format("Astc({}, {}, {})", a.block_width, a.block_height, kProfiles[size_t(a.profile)]);
    }
    std::string operator()(const PvrtcTexture& p) const {
      return fmt::format("Pvrtc({}, {})", p.bits_per_pixel, p.second_generation);
    }
    std::string operator()(const BasisTexture&) const { return "Basis"; }
  };
  return std::visit(Text{}, format);
}

// Bytes of one tightly packed image, without row padding or further levels. None means that the
// size overflows 64 bits, which the readers report as truncated.
std::optional<uint64_t> texture_payload_size(const TextureFormat& format, uint32_t width, uint32_t height) {
  struct Size {
    uint32_t w, h;
    std::optional<uint64_t> operator()(const Channels& c) const {
      // Sums the widths in 64 bits and rounds up to whole bytes: 5 + 6 + 5 is 16 bits, 2 bytes a
      // pixel.
      const uint64_t bytes = (uint64_t(c.bits[0]) + c.bits[1] + c.bits[2] + c.bits[3] + 7) / 8;
      // Without any channel bits the answer is 0 directly, because block_image_size would divide
      // by zero.
      return bytes ? texture_detail::block_image_size(w, h, 1, 1, bytes) : std::optional<uint64_t>(0);
    }
    std::optional<uint64_t> operator()(const Rgb9e5&) const { return texture_detail::block_image_size(w, h, 1, 1, 4); }
    std::optional<uint64_t> operator()(const BcTexture& b) const {
      return texture_detail::block_image_size(w, h, 4, 4, bc_block_bytes(b.format));
    }
    std::optional<uint64_t> operator()(const EtcTexture& e) const {
      // These two store a pair of 8-byte halves per block, colour with alpha or two channels; the
      // other ETC formats use one.
      const bool wide = e.format == EtcFormat::Rgba8 || e.format == EtcFormat::Rg11;
      return texture_detail::block_image_size(w, h, 4, 4, wide ? 16 : 8);
    }
    std::optional<uint64_t> operator()(const AstcTexture& a) const {
      return texture_detail::block_image_size(w, h, a.block_width, a.block_height, 16);
    }
    std::optional<uint64_t> operator()(const PvrtcTexture& p) const {
      // A block is always 8 bytes, covering 8x4 pixels at 2 bits and 4x4 at 4 bits. The first
      // generation needs at least 2 x 2 blocks, so a 4x4 image at 4 bits takes 32 bytes there and
      // 8 in the second.
      return texture_detail::block_image_size(w, h, p.bits_per_pixel == 2 ? 8 : 4, 4, 8, p.second_generation ? 1 : 2);
    }
    std::optional<uint64_t> operator()(const BasisTexture&) const {
      // read_ktx2 returns Basis textures before it asks for a size, so this value is not compared
      // with their payload.
      return texture_detail::block_image_size(w, h, 4, 4, 16);
    }
  };
  return std::visit(Size{width, height}, format);
}

// The caller must pass at least stride * height bytes and a stride no smaller than row_bytes;
// read_ktx1 ensures both before the call.
std::vector<uint8_t> pack_ktx_rows(std::span<const uint8_t> rows, size_t row_bytes, size_t stride, uint32_t height) {
  std::vector<uint8_t> out(row_bytes * height);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + y * row_bytes, rows.data() + y * stride, row_bytes);
  return out;
}

Result<TextureInfo, ImageError> read_texture_header(std::span<const uint8_t> bytes) {
  return read_texture_header(bytes, DecodeTarget{});
}

// The length tests are the readers' preconditions, as they read their fixed headers without
// checking again. A KTX or PVR3 file shorter than its header matches no branch and ends as an
// invalid header. A KTX2 level may come back still compressed.
Result<TextureInfo, ImageError> read_texture_header(std::span<const uint8_t> bytes, const DecodeTarget& target) {
  const size_t n = bytes.size();
  if (n < 16) return Err(texture_detail::invalid_header());
  if (n >= 64 && std::memcmp(bytes.data(), texture_detail::kKtx1Magic, 12) == 0)
    return texture_detail::read_ktx1(bytes, target);
  if (n >= 80 && std::memcmp(bytes.data(), texture_detail::kKtx2Magic, 12) == 0)
    return texture_detail::read_ktx2(bytes, target);
  const uint32_t magic = load_u32le(bytes, 0);
  if (n >= 52 && magic == texture_detail::kPvr3Magic) return texture_detail::read_pvr3(bytes);
  if (magic == texture_detail::kAstcMagic) return texture_detail::read_astc(bytes);
  return Err(texture_detail::invalid_header());
}

Result<TextureInfo, ImageError> parse_texture_file(std::span<const uint8_t> bytes) {
  return parse_texture_file(bytes, DecodeTarget{});
}

// Like read_texture_header, but on success the payload is never supercompressed. Errors and levels
// that need no inflating are passed through unchanged.
Result<TextureInfo, ImageError> parse_texture_file(std::span<const uint8_t> bytes, const DecodeTarget& target) {
  auto info = read_texture_header(bytes, target);
  if (!info || info->supercompression == 0) return info;
  // The level inflates to the declared size: both size limits come first, so
  // a few bytes declaring a huge image never reserve its memory.
  VELK_TRY(check_declared_size(info->width, info->height));
  VELK_TRY(check_image_size(info->width, info->height));
  // Computed from the level that was chosen, not from the full size, and used as the expected size
  // for inflating.
  const auto size = texture_payload_size(info->format, info->width, info->height);
  if (!size) return Err(texture_detail::truncated());
  auto level = info->supercompression == 2 ? inflate_zstd(info->payload.bytes(), *size)
                                           : inflate_zlib(info->payload.bytes(), *size);
  // A failed inflate and one that gives too few bytes are both reported as truncated.
  if (!level || level->size() < *size) return Err(texture_detail::truncated());
  // The payload now owns the inflated bytes and no longer refers to the file. Clearing
  // supercompression afterwards keeps the two fields in agreement, so nobody inflates the level
  // twice.
  info->payload = TexturePayload(std::move(*level));
  info->supercompression = 0;
  return info;
}

// Nothing is inflated here, but the readers still check the image's range, so a file cut short
// fails the probe too. The page index is ignored.
Result<StoredSize, ImageError> probe_texture(std::span<const uint8_t> bytes, uint64_t) {
  auto info = read_texture_header(bytes);
  if (!info) return Err(std::move(info).error());
  return StoredSize{info->width, info->height};
}

// Values as in EXIF: 4 is mirrored top to bottom and 1 is upright. A file that cannot be read
// counts as upright, and its error is left for the decode to report.
Orientation texture_orientation(std::span<const uint8_t> bytes) {
  const auto info = read_texture_header(bytes);
  return info && info->flip_vertical ? Orientation(4) : Orientation(1);
}

}  // namespace velk::image
