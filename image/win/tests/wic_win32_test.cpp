// The WIC backend under Wine: its decodes agree with the library's own
// decoders, alpha comes premultiplied, unknown bytes find no codec, and a
// synthetic camera RAW file still shows its large embedded JPEG.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/decode.h"
#include "image/decode/camera_raw.h"
#include "image/decode/wic.h"
#include "image/messages.h"
#include "image/tests/raw_tiff_builder.h"
#include "image/win/wic_win32.h"

namespace velk::image {
namespace wic_win32_test {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const std::string& name) {
  const char* d = std::getenv("VELK_FIXTURES_IMAGE_WIC");
  std::ifstream in(std::string(d ? d : "") + "/" + name, std::ios::binary);
  if (!in) ADD_FAILURE() << "fixture " << name << " missing";
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WicWin32 : public testing::Test {
 protected:
  void SetUp() override { install_wic_backend(); }
  void TearDown() override { set_wic_backend(nullptr); }
};

// Largest difference of any byte.
int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST_F(WicWin32, DecodesAgreeWithTheLibrarysOwnDecoders) {
  for (const char* name : {"alpha.png", "colour.png", "colour.jpg", "colour.gif", "colour.bmp"}) {
    const Bytes file = fixture(name);
    auto size = run_wic_probe(file);
    ASSERT_TRUE(size) << name << ": " << size.error().text;
    EXPECT_EQ(*size, (ImageSize{61, 37})) << name;
    auto wic = run_wic_decode(file);
    ASSERT_TRUE(wic) << name << ": " << wic.error().text;
    ASSERT_EQ(wic->width, 61u) << name;
    ASSERT_EQ(wic->height, 37u) << name;
    ASSERT_EQ(wic->pixels.size(), 61u * 37u * 4u) << name;
    auto own = decode_image(file, decode_options_for_path(std::nullopt, name), DecodeTarget{});
    ASSERT_TRUE(own) << name << ": " << own.error().text;
    ASSERT_EQ(own->pixels.size(), wic->pixels.size()) << name;
    EXPECT_LE(max_difference(own->pixels, wic->pixels), 2) << name;
  }
}

TEST_F(WicWin32, DecodesTiff) {
  const Bytes png = fixture("colour.png"), tif = fixture("colour.tif");
  auto a = run_wic_decode(png);
  auto b = run_wic_decode(tif);
  ASSERT_TRUE(a) << a.error().text;
  ASSERT_TRUE(b) << b.error().text;
  EXPECT_EQ(b->width, 61u);
  EXPECT_EQ(b->height, 37u);
  EXPECT_LE(max_difference(a->pixels, b->pixels), 2);  // the same lossless picture
}

TEST_F(WicWin32, AlphaIsPremultiplied) {
  auto bitmap = run_wic_decode(fixture("half-white.png"));
  ASSERT_TRUE(bitmap) << bitmap.error().text;
  ASSERT_EQ(bitmap->pixels.size(), 4u * 4u * 4u);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(int(bitmap->pixels[k]), 128, 2) << "byte " << k;
}

TEST_F(WicWin32, UnknownBytesFindNoCodec) {
  Bytes noise(4096);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37 + 11);
  for (const Bytes& bytes : {noise, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}}) {
    auto probe = run_wic_probe(bytes);
    ASSERT_FALSE(probe);
    EXPECT_TRUE(probe.error().is_no_codec()) << probe.error().text;
    auto decode = run_wic_decode(bytes);
    ASSERT_FALSE(decode);
    EXPECT_TRUE(decode.error().is_no_codec());
    auto preview = run_wic_preview(bytes, DecodeTarget{1, 100, 100});
    ASSERT_FALSE(preview);
    EXPECT_TRUE(preview.error().is_no_codec());
    EXPECT_FALSE(run_wic_orientation(bytes));
  }
}

TEST_F(WicWin32, FilesWithoutPreviewOrThumbnailGiveNone) {
  for (const char* name : {"colour.png", "colour.jpg", "colour.tif"})
    for (const bool fit : {false, true}) {
      auto preview = run_wic_preview(fixture(name), DecodeTarget{fit, 16, 16});
      ASSERT_TRUE(preview) << name << ": " << preview.error().text;
      EXPECT_FALSE(*preview) << name;
    }
}

// The memory stream's length is 32 bits: 4 GiB of input would be cut to
// what is left over. Zero pages committed but never touched cost nothing.
TEST_F(WicWin32, InputOf4GiBIsRefusedBeforeTheLengthIsCut) {
  const SIZE_T size = (SIZE_T(1) << 32) + 2;
  void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!pages) GTEST_SKIP() << "no room for 4 GiB of address space";
  uint8_t* bytes = static_cast<uint8_t*>(pages);
  // Cut to 32 bits, the length would be 2: a PNG signature's first bytes.
  bytes[0] = 0x89;
  bytes[1] = 'P';
  auto probe = run_wic_probe(std::span<const uint8_t>(bytes, size));
  VirtualFree(pages, 0, MEM_RELEASE);
  ASSERT_FALSE(probe);
  EXPECT_FALSE(probe.error().is_no_codec());
  EXPECT_EQ(probe.error().text, image_message_text(ImageMsg::DecodeCannotCreateMemoryStream));
}

TEST_F(WicWin32, ErrorTextsComeFromTheSystem) {
  EXPECT_TRUE(wic_error(HRESULT(0x88982F50)).is_no_codec());
  const WicError e = wic_error(E_OUTOFMEMORY);
  EXPECT_FALSE(e.is_no_codec());
  EXPECT_FALSE(e.text.empty());
  EXPECT_NE(e.text.back(), '\n');
  EXPECT_NE(e.text.back(), ' ');
}

TEST_F(WicWin32, SyntheticRawShowsItsLargeEmbeddedJpeg) {
  const Bytes thumb = fixture("thumb.jpg"), large = fixture("large.jpg");
  const Bytes raw = test::synthetic_raw(thumb, 160, 120, large, 960, 640);
  // Wine's TIFF codec opens the file and sees only IFD0's small grey image;
  // a RAW development would be at least as large as the embedded preview.
  auto frame = run_wic_probe(raw);
  ASSERT_TRUE(frame) << frame.error().text;
  EXPECT_EQ(*frame, (ImageSize{160, 120}));

  auto probe = probe_camera_raw(raw);
  ASSERT_TRUE(probe) << probe.error().text;
  EXPECT_EQ(*probe, (ImageSize{960, 640}));
  for (const uint8_t mode : {0, 1, 2}) {
    auto r = decode_camera_raw(raw, DecodeTarget{1, 480, 320}, mode);
    ASSERT_TRUE(r) << "mode " << int(mode) << ": " << r.error().text;
    EXPECT_EQ(r->full_width, 960u);
    EXPECT_EQ(r->full_height, 640u);
    ASSERT_FALSE(r->pixels.empty());
    EXPECT_GT(r->pixels[0], 240) << "mode " << int(mode);  // blue, not the red thumbnail
    EXPECT_LT(r->pixels[2], 16) << "mode " << int(mode);
  }
}

}  // namespace wic_win32_test
}  // namespace velk::image
