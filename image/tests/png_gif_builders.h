// Hand-built PNG, APNG and GIF files for the tests: chunks with real CRCs and
// zlib streams of stored blocks; GIF images coded with literal LZW codes only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/decode/anim.h"
#include "image/tests/fixtures.h"
#include "image/tests/raster_fixtures.h"
#include "kit/core/byte_reader.h"

namespace velk::image::testing {

inline std::string png_gif_fixture_dir() { return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_PNG_GIF"); }

inline Bytes png_gif_fixture(const std::string& name) {
  auto data = os::read_file(png_gif_fixture_dir() + "/" + name);
  if (!data) ADD_FAILURE() << "fixture " << name << " missing: " << data.error().message;
  return data ? *data : Bytes{};
}

inline void put_be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void put_be16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void put_le16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

inline uint32_t crc32_of(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// ---- PNG ----

inline Bytes png_chunk(const char* type, const Bytes& data) {
  Bytes b;
  put_be32(b, uint32_t(data.size()));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  put_be32(b, crc32_of(b.data() + 4, data.size() + 4));
  return b;
}

// A zlib stream of stored blocks.
inline Bytes zlib_stored(const Bytes& raw) {
  Bytes z = {0x78, 0x01};
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n)), z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  put_be32(z, b << 16 | a);
  return z;
}

inline Bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t color_type, uint8_t interlace = 0) {
  Bytes d;
  put_be32(d, w);
  put_be32(d, h);
  d.insert(d.end(), {depth, color_type, 0, 0, interlace});
  return png_chunk("IHDR", d);
}

// Rows of `row_bytes` each behind filter byte 0, from `samples` row-major.
inline Bytes filtered_rows(const Bytes& samples, size_t row_bytes) {
  Bytes raw;
  for (size_t y = 0; y * row_bytes < samples.size(); ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), samples.begin() + y * row_bytes, samples.begin() + (y + 1) * row_bytes);
  }
  return raw;
}

inline Bytes png_file(std::initializer_list<Bytes> chunks) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

inline Bytes iend() { return png_chunk("IEND", {}); }

// An 8-bit RGBA image of w x h from straight R G B A samples.
inline Bytes rgba_png(uint32_t w, uint32_t h, const Bytes& rgba) {
  return png_file({ihdr(w, h, 8, 6), png_chunk("IDAT", zlib_stored(filtered_rows(rgba, w * 4))), iend()});
}

inline Bytes actl(uint32_t frames, uint32_t plays = 0) {
  Bytes d;
  put_be32(d, frames);
  put_be32(d, plays);
  return png_chunk("acTL", d);
}

inline Bytes fctl(uint32_t seq, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint16_t num, uint16_t den,
                  uint8_t dispose, uint8_t blend) {
  Bytes d;
  for (uint32_t v : {seq, w, h, x, y}) put_be32(d, v);
  put_be16(d, num);
  put_be16(d, den);
  d.push_back(dispose);
  d.push_back(blend);
  return png_chunk("fcTL", d);
}

inline Bytes fdat(uint32_t seq, const Bytes& zdata) {
  Bytes d;
  put_be32(d, seq);
  d.insert(d.end(), zdata.begin(), zdata.end());
  return png_chunk("fdAT", d);
}

// Frame data of a w x h RGBA frame filled with one straight colour.
inline Bytes solid_rgba_zdata(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Bytes px;
  for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  return zlib_stored(filtered_rows(px, w * 4));
}

// ---- GIF ----

struct Rgb {
  uint8_t r, g, b;
};

// Header and logical screen with a global table (none when `palette` is empty).
inline Bytes gif_header(uint16_t w, uint16_t h, const std::vector<Rgb>& palette) {
  Bytes b = bytes_of("GIF89a");
  put_le16(b, w);
  put_le16(b, h);
  if (palette.empty()) {
    b.insert(b.end(), {0, 0, 0});
    return b;
  }
  uint8_t bits = 0;
  while ((2u << bits) < palette.size()) ++bits;
  b.insert(b.end(), {uint8_t(0x80 | bits), 0, 0});
  for (size_t i = 0; i < (2u << bits); ++i) {
    const Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
    b.insert(b.end(), {c.r, c.g, c.b});
  }
  return b;
}

inline Bytes gif_gce(uint8_t disposal, uint16_t delay, int transparent = -1) {
  Bytes b = {0x21, 0xF9, 4, uint8_t(disposal << 2 | (transparent >= 0 ? 1 : 0))};
  put_le16(b, delay);
  b.push_back(uint8_t(transparent >= 0 ? transparent : 0));
  b.push_back(0);
  return b;
}

// LZW codes of `indexes`, literals only, with a clear code often enough that
// the code size never grows; split into sub-blocks with the terminator.
inline Bytes gif_lzw(const Bytes& indexes, uint8_t min_code_size) {
  const uint32_t clear = 1u << min_code_size, size = min_code_size + 1u;
  std::vector<uint32_t> codes = {clear};
  uint32_t run = 0;
  for (uint8_t i : indexes) {
    if (run == clear - 2) codes.push_back(clear), run = 0;
    codes.push_back(i);
    ++run;
  }
  codes.push_back(clear + 1);
  Bytes packed;
  uint32_t acc = 0, bits = 0;
  for (uint32_t c : codes) {
    acc |= c << bits;
    bits += size;
    while (bits >= 8) packed.push_back(uint8_t(acc)), acc >>= 8, bits -= 8;
  }
  if (bits) packed.push_back(uint8_t(acc));
  Bytes b = {min_code_size};
  for (size_t pos = 0; pos < packed.size(); pos += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - pos);
    b.push_back(uint8_t(n));
    b.insert(b.end(), packed.begin() + pos, packed.begin() + pos + n);
  }
  b.push_back(0);
  return b;
}

// An image descriptor and its data; `local` is a local colour table.
inline Bytes gif_image(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const Bytes& indexes,
                       const std::vector<Rgb>& local = {}, bool interlaced = false, uint8_t min_code_size = 8) {
  Bytes b = {0x2C};
  for (uint16_t v : {x, y, w, h}) put_le16(b, v);
  uint8_t flags = interlaced ? 0x40 : 0;
  uint8_t bits = 0;
  if (!local.empty()) {
    while ((2u << bits) < local.size()) ++bits;
    flags |= 0x80 | bits;
  }
  b.push_back(flags);
  for (size_t i = 0; !local.empty() && i < (2u << bits); ++i) {
    const Rgb c = i < local.size() ? local[i] : Rgb{0, 0, 0};
    b.insert(b.end(), {c.r, c.g, c.b});
  }
  const Bytes data = gif_lzw(indexes, min_code_size);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

inline SharedBytes shared(const Bytes& b) { return std::make_shared<const std::vector<uint8_t>>(b); }

// Every frame of a source, stopping at the end, an error or `limit` frames.
struct Played {
  std::vector<AnimationFrame> frames;
  std::string error;  // empty when the source ended
};
inline Played play(FrameSource& source, size_t limit = 64) {
  Played p;
  while (p.frames.size() < limit) {
    auto f = source.next_frame();
    if (!f) {
      p.error = f.error().text;
      break;
    }
    if (!*f) break;
    p.frames.push_back(std::move(**f));
  }
  return p;
}

}  // namespace velk::image::testing
