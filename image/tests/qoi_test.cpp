// QOI: the chunk kinds, the end marker and short streams, on hand-built files.
#include "image/decode/qoi.h"

#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace qoi_test {

using namespace testing;

Bytes qoi(uint32_t w, uint32_t h, std::initializer_list<uint8_t> chunks, bool marker = true, uint8_t channels = 4) {
  Bytes b = bytes_of("qoif");
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
  b.push_back(channels);
  b.push_back(0);
  b.insert(b.end(), chunks);
  if (marker) b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

TEST(Qoi, RgbaChunkIsPremultiplied) {
  const DecodedImage img = decoded(decode_qoi, qoi(1, 1, {0xFF, 200, 100, 50, 128}));
  EXPECT_EQ(pixel(img, 0, 0), bgra(25, 50, 100, 128));
  EXPECT_FALSE(img.opaque);
  EXPECT_EQ(img.full_width, 1u);
  EXPECT_FALSE(img.half_plane);
}

TEST(Qoi, ChunkKinds) {
  // RGB, DIFF (+1, -1, 0), LUMA (dg +4, dr-dg -1, db-dg +2), INDEX of the
  // first pixel, RUN of 2.
  const uint8_t index_of_first = (10 * 3 + 20 * 5 + 30 * 7 + 255 * 11) % 64;
  const Bytes file = qoi(6, 1, {0xFE, 10, 20, 30, 0x40 | 3 << 4 | 1 << 2 | 2, 0x80 | 36, 7 << 4 | 10,
                                index_of_first, 0xC1});
  const DecodedImage img = decoded(decode_qoi, file);
  EXPECT_EQ(pixel(img, 0, 0), bgra(30, 20, 10, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(30, 19, 11, 255));
  EXPECT_EQ(pixel(img, 2, 0), bgra(36, 23, 14, 255));
  EXPECT_EQ(pixel(img, 3, 0), bgra(30, 20, 10, 255));
  EXPECT_EQ(pixel(img, 4, 0), bgra(30, 20, 10, 255));
  EXPECT_EQ(pixel(img, 5, 0), bgra(30, 20, 10, 255));
  EXPECT_TRUE(img.opaque);
}

TEST(Qoi, StartingStateAndWrapping) {
  // The first DIFF applies to (0, 0, 0, 255) and wraps below 0; an INDEX
  // before anything was stored is transparent black.
  DecodedImage img = decoded(decode_qoi, qoi(2, 1, {0x40, 0x05}));
  EXPECT_EQ(pixel(img, 0, 0), bgra(254, 254, 254, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(0, 0, 0, 0));
}

TEST(Qoi, RunLengths) {
  EXPECT_EQ(decoded(decode_qoi, qoi(1, 1, {0xC0})).pixels.size(), 4u);
  const DecodedImage img = decoded(decode_qoi, qoi(62, 1, {0xFE, 1, 2, 3, 0xFC}));
  EXPECT_EQ(pixel(img, 61, 0), bgra(3, 2, 1, 255));
  // 0xFD writes 62 pixels: one more needs another chunk.
  EXPECT_EQ(error_of(decode_qoi, qoi(63, 1, {0xFD})), text_of(ImageMsg::DecodeQoiFileTruncated));
  EXPECT_TRUE(decode_qoi(qoi(62, 1, {0xFD}), {}));
}

TEST(Qoi, ChannelsFieldIsNotRead) {
  const DecodedImage img = decoded(decode_qoi, qoi(1, 1, {0xFF, 200, 100, 50, 128}, true, 3));
  EXPECT_EQ(pixel(img, 0, 0), bgra(25, 50, 100, 128));
}

TEST(Qoi, EndMarkerIsOptional) {
  const auto with = decoded(decode_qoi, qoi(2, 1, {0xFE, 9, 8, 7, 0xC0}, true));
  const auto without = decoded(decode_qoi, qoi(2, 1, {0xFE, 9, 8, 7, 0xC0}, false));
  EXPECT_EQ(with.pixels, without.pixels);
}

TEST(Qoi, ShortFilesAreTruncated) {
  const std::string truncated = text_of(ImageMsg::DecodeQoiFileTruncated);
  EXPECT_EQ(error_of(decode_qoi, bytes_of("qoif\0\0\0\1")), truncated);
  // One pixel short, with and without the end marker.
  EXPECT_EQ(error_of(decode_qoi, qoi(3, 1, {0xFE, 1, 2, 3, 0xC0})), truncated);
  EXPECT_EQ(error_of(decode_qoi, qoi(3, 1, {0xFE, 1, 2, 3, 0xC0}, false)), truncated);
  // Cut chunks: RGB, RGBA and LUMA operands.
  EXPECT_EQ(error_of(decode_qoi, qoi(1, 1, {0xFE, 1, 2}, false)), truncated);
  EXPECT_EQ(error_of(decode_qoi, qoi(1, 1, {0xFF, 1, 2, 3}, false)), truncated);
  EXPECT_EQ(error_of(decode_qoi, qoi(1, 1, {0x80}, false)), truncated);
}

TEST(Qoi, ProbeAndSizeLimits) {
  auto size = probe_qoi(qoi(300, 200, {}), 0);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 300u);
  EXPECT_EQ(size->height, 200u);
  EXPECT_FALSE(probe_qoi(qoi(0, 5, {}), 0));
  // The decoder refuses an empty picture on its own too.
  EXPECT_EQ(error_of(decode_qoi, qoi(0, 0, {0xFE, 1, 2, 3})), "Invalid image size (0 × 0)");
  EXPECT_EQ(probe_qoi(bytes_of("qoif"), 0).error().id, ImageMsg::DecodeQoiFileTruncated);
  // A huge declared size is refused before the stream is read.
  EXPECT_FALSE(decode_qoi(qoi(0xFFFFFFFF, 0xFFFFFFFF, {0xC0}), {}));
}

}  // namespace qoi_test
}  // namespace velk::image
