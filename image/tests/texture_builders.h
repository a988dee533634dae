// Test-side writers of KTX1, KTX2, PVR3 and ASTC files from their layouts,
// so tests can state a header field by field.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/tests/le_writers.h"

namespace velk::image::testing {

using TexBytes = std::vector<uint8_t>;

inline void put64(TexBytes& b, size_t at, uint64_t v) {
  put32(b, at, uint32_t(v));
  put32(b, at + 4, uint32_t(v >> 32));
}
inline void add32(TexBytes& b, uint32_t v) { put32(b, b.size(), v); }

// One KTX key/value entry: length, key, NUL, value, padding to 4.
inline TexBytes ktx_key_value(std::string_view key, std::string_view value, bool nul_after_value = true) {
  TexBytes e;
  const uint32_t n = uint32_t(key.size() + 1 + value.size() + (nul_after_value ? 1 : 0));
  add32(e, n);
  e.insert(e.end(), key.begin(), key.end());
  e.push_back(0);
  e.insert(e.end(), value.begin(), value.end());
  if (nul_after_value) e.push_back(0);
  while (e.size() % 4) e.push_back(0);
  return e;
}

struct Ktx1Layout {
  uint32_t endianness = 0x04030201;
  uint32_t gl_type = 0x1401, gl_format = 0x1908, gl_internal = 0x8058;
  uint32_t width = 4, height = 4;
  std::string orientation;  // empty: no entry
};

// Header, key/value data, the image size and `image` as given (rows padded
// by the caller).
inline TexBytes ktx1_file(const Ktx1Layout& l, const TexBytes& image) {
  static constexpr uint8_t kMagic[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  TexBytes f(kMagic, kMagic + 12);
  put32(f, 12, l.endianness);
  put32(f, 16, l.gl_type);
  put32(f, 20, 1);
  put32(f, 24, l.gl_format);
  put32(f, 28, l.gl_internal);
  put32(f, 32, l.gl_format);
  put32(f, 36, l.width);
  put32(f, 40, l.height);
  put32(f, 44, 0);
  put32(f, 48, 0);
  put32(f, 52, 1);
  put32(f, 56, 1);
  const TexBytes kvd = l.orientation.empty() ? TexBytes{} : ktx_key_value("KTXorientation", l.orientation);
  put32(f, 60, uint32_t(kvd.size()));
  f.insert(f.end(), kvd.begin(), kvd.end());
  add32(f, uint32_t(image.size()));
  f.insert(f.end(), image.begin(), image.end());
  return f;
}

struct Ktx2Layout {
  uint32_t vk_format = 37;  // R8G8B8A8_UNORM
  uint32_t width = 4, height = 4;
  uint32_t scheme = 0;
  uint8_t transfer = 1;  // 2 is sRGB
  uint8_t flags = 0;     // bit 0: premultiplied
  std::string orientation;
  std::optional<uint64_t> level_length;  // default: the level's size
};

// Header, level index, a 44-byte descriptor, key/value data and the level
// bytes as given (already supercompressed when the scheme says so), level 0
// first in the index and last in the file, as KTX2 writers place them.
inline TexBytes ktx2_file(const Ktx2Layout& l, const std::vector<TexBytes>& levels) {
  static constexpr uint8_t kMagic[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  TexBytes f(kMagic, kMagic + 12);
  put32(f, 12, l.vk_format);
  put32(f, 16, 1);
  put32(f, 20, l.width);
  put32(f, 24, l.height);
  put32(f, 28, 0);
  put32(f, 32, 0);
  put32(f, 36, 1);
  put32(f, 40, uint32_t(levels.size()));
  put32(f, 44, l.scheme);
  const uint32_t dfd_offset = 80 + 24 * uint32_t(levels.size());
  TexBytes dfd(44, 0);
  put32(dfd, 0, 44);
  dfd[14] = l.transfer;  // after the total size and two words of the basic block
  dfd[15] = l.flags;
  const TexBytes kvd = l.orientation.empty() ? TexBytes{} : ktx_key_value("KTXorientation", l.orientation);
  const uint32_t kvd_offset = dfd_offset + uint32_t(dfd.size());
  put32(f, 48, dfd_offset);
  put32(f, 52, uint32_t(dfd.size()));
  put32(f, 56, kvd.empty() ? 0 : kvd_offset);
  put32(f, 60, uint32_t(kvd.size()));
  put64(f, 64, 0);
  put64(f, 72, 0);
  f.resize(dfd_offset, 0);
  f.insert(f.end(), dfd.begin(), dfd.end());
  f.insert(f.end(), kvd.begin(), kvd.end());
  for (size_t i = levels.size(); i-- > 0;) {
    const TexBytes& level = levels[i];
    const uint64_t level_offset = (f.size() + 15) & ~uint64_t(15);
    put64(f, 80 + 24 * i, level_offset);
    put64(f, 88 + 24 * i, i == 0 ? l.level_length.value_or(level.size()) : level.size());
    put64(f, 96 + 24 * i, level.size());
    f.resize(size_t(level_offset), 0);
    f.insert(f.end(), level.begin(), level.end());
  }
  return f;
}

inline TexBytes ktx2_file(const Ktx2Layout& l, const TexBytes& level) { return ktx2_file(l, std::vector<TexBytes>{level}); }

struct Pvr3Layout {
  uint32_t flags = 0;
  uint8_t letters[4] = {'r', 'g', 'b', 'a'};
  uint8_t widths[4] = {8, 8, 8, 8};
  uint32_t predefined = 0;  // used when every width is 0
  uint32_t colour_space = 0, channel_type = 0;
  uint32_t width = 4, height = 4;
  std::optional<uint8_t> y_axis;  // an orientation block: 1 means up
};

inline TexBytes pvr3_file(const Pvr3Layout& l, const TexBytes& image) {
  TexBytes f;
  add32(f, 0x03525650);
  add32(f, l.flags);
  const bool described = l.widths[0] || l.widths[1] || l.widths[2] || l.widths[3];
  if (described) {
    f.insert(f.end(), l.letters, l.letters + 4);
    f.insert(f.end(), l.widths, l.widths + 4);
  } else {
    add32(f, l.predefined);
    add32(f, 0);
  }
  add32(f, l.colour_space);
  add32(f, l.channel_type);
  add32(f, l.height);
  add32(f, l.width);
  add32(f, 1), add32(f, 1), add32(f, 1), add32(f, 1);
  TexBytes meta;
  if (l.y_axis) {
    add32(meta, 0x03525650);
    add32(meta, 3);
    add32(meta, 3);
    meta.insert(meta.end(), {0, *l.y_axis, 0});
  }
  add32(f, uint32_t(meta.size()));
  f.insert(f.end(), meta.begin(), meta.end());
  f.insert(f.end(), image.begin(), image.end());
  return f;
}

inline TexBytes astc_file(uint8_t bw, uint8_t bh, uint8_t bd, uint32_t width, uint32_t height, const TexBytes& blocks) {
  TexBytes f = {0x13, 0xAB, 0xA1, 0x5C, bw, bh, bd};
  for (uint32_t v : {width, height, 1u}) f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  f.insert(f.end(), blocks.begin(), blocks.end());
  return f;
}

inline TexBytes zlib_compress(const TexBytes& data) {
  uLongf size = compressBound(uLong(data.size()));
  TexBytes out(size);
  if (compress(out.data(), &size, data.data(), uLong(data.size())) != Z_OK) return {};
  out.resize(size);
  return out;
}

// A Zstandard frame made by the zstd tool, as a user's packer would.
inline TexBytes zstd_tool_compress(const TexBytes& data, const std::string& scratch) {
  const std::string in = scratch + ".raw", out = scratch + ".zst";
  { std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size())); }
  const std::string cmd = "zstd -q -f -19 '" + in + "' -o '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(out, std::ios::binary);
  return TexBytes(std::istreambuf_iterator<char>(f), {});
}

}  // namespace velk::image::testing
