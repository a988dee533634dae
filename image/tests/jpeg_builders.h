// JPEG files assembled for tests with libjpeg: pictures, marker segments,
// and a picture with an HDR gain map (an MPF index and the map's XMP).
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velk::image::jpeg_builders {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A JPEG written by libjpeg from interleaved samples, every component at full
// resolution; the Adobe segment as asked.
inline Bytes compress(const Bytes& samples, uint32_t w, uint32_t h, int comps, J_COLOR_SPACE in, J_COLOR_SPACE coded,
               bool adobe, int quality = 95) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = comps;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, coded);
  jpeg_set_quality(&c, quality, TRUE);
  c.write_Adobe_marker = adobe;
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < h) {
    JSAMPROW row = const_cast<uint8_t*>(&samples[size_t(c.next_scanline) * w * comps]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes file(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&c);
  return file;
}

inline Bytes flat(uint32_t w, uint32_t h, std::initializer_list<uint8_t> value) {
  Bytes b;
  for (size_t i = 0; i < size_t(w) * h; ++i) b.insert(b.end(), value);
  return b;
}

// A smooth RGB picture.
inline Bytes gradient_rgb(uint32_t w, uint32_t h) {
  Bytes b;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      b.insert(b.end(), {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t(128)});
  return b;
}

// Inserts a marker segment right after the start-of-image marker.
inline Bytes with_segment(const Bytes& jpeg, uint8_t marker, std::string_view id, const Bytes& payload) {
  Bytes seg = {0xFF, marker, 0, 0};
  seg.insert(seg.end(), id.begin(), id.end());
  seg.insert(seg.end(), payload.begin(), payload.end());
  const size_t len = seg.size() - 2;
  seg[2] = uint8_t(len >> 8), seg[3] = uint8_t(len);
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), seg.begin(), seg.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

inline std::string xmp_with(std::string_view attrs, std::string_view decl = "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"") {
  return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\" ") +
         std::string(decl) + " " + std::string(attrs) + "/></rdf:RDF></x:xmpmeta>";
}

inline Bytes with_xmp(const Bytes& jpeg, std::string_view xmp) {
  return with_segment(jpeg, 0xE1, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29), bytes_of(xmp));
}

// The primary with an MPF index in APP2 listing itself and the secondaries,
// which follow it in the file. `declared_extra` is added to the last size.
inline Bytes assemble_mpf(const Bytes& primary, const std::vector<Bytes>& secondaries, bool big_endian = false,
                   uint32_t declared_extra = 0) {
  const uint32_t images = uint32_t(secondaries.size() + 1);
  Bytes block;
  const auto u16 = [&](uint32_t v) {
    if (big_endian)
      block.insert(block.end(), {uint8_t(v >> 8), uint8_t(v)});
    else
      block.insert(block.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  const auto u32 = [&](uint32_t v) {
    if (big_endian)
      block.insert(block.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else
      block.insert(block.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  block.insert(block.end(), big_endian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  u16(0x2A);
  u32(8);
  u16(3);
  const uint32_t list = 8 + 2 + 3 * 12 + 4;
  u16(0xB000), u16(7), u32(4), block.insert(block.end(), {'0', '1', '0', '0'});  // version
  u16(0xB001), u16(4), u32(1), u32(images);
  u16(0xB002), u16(7), u32(16 * images), u32(list);
  u32(0);
  const size_t block_pos = 2 + 4 + 4;  // SOI, marker and length, "MPF\0"
  const size_t primary_size = primary.size() + 4 + 4 + block.size() + 16 * images;
  size_t pos = primary_size;
  u32(0x030000), u32(uint32_t(primary_size)), u32(0), u32(0);
  for (size_t i = 0; i < secondaries.size(); ++i) {
    const uint32_t extra = i + 1 == secondaries.size() ? declared_extra : 0;
    u32(0), u32(uint32_t(secondaries[i].size()) + extra), u32(uint32_t(pos - block_pos)), u32(0);
    pos += secondaries[i].size();
  }
  Bytes file = with_segment(primary, 0xE2, std::string_view("MPF\0", 4), block);
  EXPECT_EQ(file.size(), primary_size);
  for (const Bytes& s : secondaries) file.insert(file.end(), s.begin(), s.end());
  return file;
}

inline Bytes grey_gain_map(uint32_t w, uint32_t h, uint8_t value) {
  return compress(flat(w, h, {value}), w, h, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, 100);
}

// A 48 x 32 colour picture with a grey gain map of 12 x 8.
struct GainFile {
  Bytes primary = compress(gradient_rgb(48, 32), 48, 32, 3, JCS_RGB, JCS_YCbCr, false);
  Bytes file;
  size_t gain_start = 0;
  explicit GainFile(std::string_view attrs = "hdrgm:Version=\"1.0\"", uint8_t gain = 200) {
    const Bytes gm = with_xmp(grey_gain_map(12, 8, gain), xmp_with(attrs));
    file = assemble_mpf(primary, {gm});
    gain_start = file.size() - gm.size();
  }
};

}  // namespace velk::image::jpeg_builders
