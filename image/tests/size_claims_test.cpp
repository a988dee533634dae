// A header that claims a picture far too large for memory, followed by almost
// no data: the answer is "too large", told before the length of the data is.
#include <gtest/gtest.h>

#include <string>

#include "image/decode.h"
#include "image/messages.h"
#include "image/tests/error_checks.h"
#include "image/tests/png_gif_builders.h"

namespace velk::image {
namespace size_claims_test {

using testing::Bytes;

// At four bytes a pixel, a square of this side needs 40 GB, and its 10^10 pixels also overflow a
// 32-bit count.
constexpr uint32_t kSide = 100000;

// Appends the lowest byte first: 100000 (0x186A0) becomes A0 86 01 00.
void put_le32(Bytes& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

Bytes bmp_claim() {
  Bytes b = {'B', 'M'};
  // The file size field agrees with the 70 bytes built here, so only the sides are out of
  // proportion.
  put_le32(b, 14 + 40 + 16);
  put_le32(b, 0);
  put_le32(b, 54);
  put_le32(b, 40);
  put_le32(b, kSide);
  put_le32(b, kSide);
  testing::put_le16(b, 1);
  testing::put_le16(b, 24);
  for (int i = 0; i < 6; ++i) put_le32(b, 0);
  b.resize(b.size() + 16, 0);
  return b;
}

// The chunks are well formed, but the 64 inflated bytes fall far short of one row, which takes
// 400001 with its filter byte.
Bytes png_claim() {
  return testing::png_file({testing::ihdr(kSide, kSide, 8, 6), testing::png_chunk("IDAT", testing::zlib_stored(Bytes(64, 0))),
                            testing::iend()});
}

Bytes qoi_claim() {
  Bytes b = {'q', 'o', 'i', 'f'};
  testing::put_be32(b, kSide);
  testing::put_be32(b, kSide);
  // Four channels and colour space 0, then directly the eight-byte end marker: no pixel is
  // encoded.
  b.insert(b.end(), {4, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  return b;
}

// TGA sides are 16-bit: 65535 x 65535 is its largest claim.
Bytes tga_claim() {
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  testing::put_le16(b, 65535);
  testing::put_le16(b, 65535);
  // 32 bits a pixel, 8 of them alpha; the 100 bytes that follow hold just 25 pixels.
  b.insert(b.end(), {32, 8});
  b.resize(b.size() + 100, 0);
  return b;
}

ImageError too_large(uint32_t w, uint32_t h) {
  return format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(w)}, {"height", double(h)}});
}

TEST(SizeClaims, HugeDeclaredSizeIsTooLargeNotIncomplete) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t side;
  };
  const Case cases[] = {
      {"BMP", bmp_claim(), kSide},
      {"PNG", png_claim(), kSide},
      {"QOI", qoi_claim(), kSide},
      {"TGA", tga_claim(), 65535},
  };
  for (const Case& c : cases) {
    // TGA has no signature at its start, so each claim is passed with a name that carries its
    // format as extension.
    auto r = decode_image(c.bytes, decode_options_for_path(std::nullopt, std::string("claim.") + c.name), {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is(ImageMsg::DecodeImageTooLargeX)) << c.name;
    EXPECT_TRUE(testing::same_message(r.error(), too_large(c.side, c.side))) << c.name;
  }
}

}  // namespace size_claims_test
}  // namespace velk::image
