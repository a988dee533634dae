// Deflate streams and gzip members made in tests with zlib.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace velk::image::test {

// A zlib stream (window_bits 8 to 15), a raw deflate one (-8 to -15) or a
// gzip member (16 more), made by zlib at its best compression.
inline std::vector<uint8_t> deflate_of(const std::vector<uint8_t>& data, int window_bits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::vector<uint8_t> gzip_of(const std::vector<uint8_t>& data) { return deflate_of(data, 15 + 16); }

}  // namespace velk::image::test
