// Metafiles drawn by GDI+: EMF and WMF files recorded here with GDI, their
// gzip forms, the size from a header with a known frame and resolution, and
// several threads drawing at once.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "image/decode/metafile.h"
#include "image/messages.h"
#include "image/tests/gzip_bytes.h"
#include "image/win/metafile_gdiplus.h"

namespace velk::image {
namespace metafile_gdiplus_test {

using Bytes = std::vector<uint8_t>;

// The recorded picture: 240 x 120 pixels at 96 DPI, a red rectangle from
// (60, 30) to (180, 90) on nothing.
constexpr int kWidth = 240;
constexpr int kHeight = 120;
constexpr RECT kRed{60, 30, 180, 90};

void put_u32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void put_i32(Bytes& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

// An EMF recorded with GDI. Its header's frame and reference device are then
// set to exact values (the screen Wine offers as reference has its own size
// in millimetres): `dpi` dots per inch, a frame of width x height device
// units.
Bytes record_emf(int dpi = 96, int width = kWidth, int height = kHeight) {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(dc);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &kRed, red);
  DeleteObject(red);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  EXPECT_TRUE(emf);
  Bytes bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, UINT(bytes.size()), bytes.data());
  DeleteEnhMetaFile(emf);
  EXPECT_GE(bytes.size(), 88u);
  // rclBounds (8), rclFrame (24, in 0.01 mm), szlDevice (72), szlMillimeters (80).
  put_i32(bytes, 8, 0);
  put_i32(bytes, 12, 0);
  put_i32(bytes, 16, width - 1);
  put_i32(bytes, 20, height - 1);
  put_i32(bytes, 24, 0);
  put_i32(bytes, 28, 0);
  put_i32(bytes, 32, int32_t(double(width) * 2540 / dpi + 0.5));
  put_i32(bytes, 36, int32_t(double(height) * 2540 / dpi + 0.5));
  put_u32(bytes, 72, uint32_t(dpi) * 10);
  put_u32(bytes, 76, uint32_t(dpi) * 10);
  put_u32(bytes, 80, 254);
  put_u32(bytes, 84, 254);
  return bytes;
}

// A placeable WMF recorded with GDI: the same drawing, 96 units per inch,
// its window set to the picture as WMF writers do.
Bytes record_wmf() {
  HDC dc = CreateMetaFileW(nullptr);
  EXPECT_TRUE(dc);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetWindowExtEx(dc, kWidth, kHeight, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, red);
  SelectObject(dc, GetStockObject(NULL_PEN));
  // Without a pen the rectangle's right and bottom edges stay outside.
  Rectangle(dc, kRed.left, kRed.top, kRed.right + 1, kRed.bottom + 1);
  HMETAFILE wmf = CloseMetaFile(dc);
  EXPECT_TRUE(wmf);
  Bytes records(GetMetaFileBitsEx(wmf, 0, nullptr));
  GetMetaFileBitsEx(wmf, UINT(records.size()), records.data());
  DeleteMetaFile(wmf);
  DeleteObject(red);
  const uint16_t head[10] = {0xCDD7, 0x9AC6, 0, 0, 0, uint16_t(kWidth), uint16_t(kHeight), 96, 0, 0};
  uint16_t checksum = 0;
  for (uint16_t w : head) checksum ^= w;
  Bytes bytes(22);
  std::memcpy(bytes.data(), head, sizeof head);
  std::memcpy(&bytes[20], &checksum, 2);
  bytes.insert(bytes.end(), records.begin(), records.end());
  return bytes;
}

using test::gzip_of;

std::array<uint8_t, 4> pixel(const DecodedImage& img, uint32_t x, uint32_t y) {
  const size_t i = (size_t(y) * img.stored_width + x) * 4;
  return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
}

constexpr std::array<uint8_t, 4> kRedPixel{0, 0, 255, 255};   // B G R A
constexpr std::array<uint8_t, 4> kNothing{0, 0, 0, 0};

// The red rectangle where it was drawn, scaled by `s`: inside it red, two
// pixels outside it untouched.
void expect_red_rectangle(const DecodedImage& img, double s) {
  const auto at = [&](double x, double y) { return pixel(img, uint32_t(x * s), uint32_t(y * s)); };
  EXPECT_EQ(at(120, 60), kRedPixel);
  EXPECT_EQ(at(kRed.left + 2, kRed.top + 2), kRedPixel);
  EXPECT_EQ(at(kRed.right - 3, kRed.bottom - 3), kRedPixel);
  EXPECT_EQ(at(kRed.left - 3, kRed.top - 3), kNothing);
  EXPECT_EQ(at(kRed.right + 2, kRed.bottom + 2), kNothing);
  EXPECT_EQ(at(10, 10), kNothing);
  EXPECT_EQ(at(230, 110), kNothing);
  EXPECT_FALSE(img.opaque);
}

class GdiplusMetafiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { install_gdiplus_metafiles(); }
};

TEST_F(GdiplusMetafiles, StartsOnce) {
  EXPECT_EQ(start_gdiplus(), 0);
  EXPECT_EQ(start_gdiplus(), 0);
}

TEST_F(GdiplusMetafiles, EmfDrawsItsRectangleAtFullSize) {
  const auto img = decode_metafile(record_emf(), DecodeTarget{});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->full_width, uint32_t(kWidth));
  EXPECT_EQ(img->full_height, uint32_t(kHeight));
  ASSERT_EQ(img->stored_width, uint32_t(kWidth));
  ASSERT_EQ(img->stored_height, uint32_t(kHeight));
  ASSERT_EQ(img->pixels.size(), size_t(kWidth) * kHeight * 4);
  expect_red_rectangle(*img, 1);
}

TEST_F(GdiplusMetafiles, EmfDrawnToCoverAFitTarget) {
  const auto img = decode_metafile(record_emf(), DecodeTarget{1, 480, 100});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->full_width, uint32_t(kWidth));
  ASSERT_EQ(img->stored_width, 480u);
  ASSERT_EQ(img->stored_height, 240u);
  expect_red_rectangle(*img, 2);
}

TEST_F(GdiplusMetafiles, FrameAt192DpiIsHalvedTo96) {
  auto m = open_metafile(record_emf(192, 1000, 500));
  ASSERT_TRUE(m) << m.error().text;
  MetafileFrame frame;
  ASSERT_EQ(gdiplus_metafile_backend().frame(m->handle(), &frame), 0);
  EXPECT_EQ(frame.width, 1000);
  EXPECT_EQ(frame.height, 500);
  EXPECT_FLOAT_EQ(frame.dpi_x, 192);
  const auto size = metafile_size(*m);
  ASSERT_TRUE(size) << size.error().text;
  EXPECT_FLOAT_EQ(size->width, 500);
  EXPECT_FLOAT_EQ(size->height, 250);
  const auto probe = probe_metafile(record_emf(192, 1000, 500), 0);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->width, 500u);
  EXPECT_EQ(probe->height, 250u);
}

TEST_F(GdiplusMetafiles, EmzDrawsTheSamePixels) {
  const Bytes emf = record_emf();
  const auto plain = decode_metafile(emf, DecodeTarget{});
  const auto packed = decode_metafile(gzip_of(emf), DecodeTarget{});
  ASSERT_TRUE(plain) << plain.error().text;
  ASSERT_TRUE(packed) << packed.error().text;
  EXPECT_EQ(packed->stored_width, plain->stored_width);
  EXPECT_TRUE(packed->pixels == plain->pixels);
  Bytes cut = gzip_of(emf);
  cut.resize(cut.size() / 2);
  const auto refused = decode_metafile(cut, DecodeTarget{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, image_error(ImageMsg::DecodeMetafileInflatesTooLarge).text);
}

TEST_F(GdiplusMetafiles, PlaceableWmfAndWmzDraw) {
  // The size comes from the placeable header. Wine's GDI+ plays the WMF
  // records of this picture over the whole bitmap, so only the centre of the
  // rectangle is checked here; the EMF tests check where drawing lands.
  const Bytes wmf = record_wmf();
  const auto plain = decode_metafile(wmf, DecodeTarget{});
  const auto packed = decode_metafile(gzip_of(wmf), DecodeTarget{});
  ASSERT_TRUE(plain) << plain.error().text;
  ASSERT_TRUE(packed) << packed.error().text;
  EXPECT_EQ(plain->full_width, uint32_t(kWidth));
  EXPECT_EQ(plain->full_height, uint32_t(kHeight));
  ASSERT_EQ(plain->stored_width, uint32_t(kWidth));
  ASSERT_EQ(plain->stored_height, uint32_t(kHeight));
  EXPECT_EQ(pixel(*plain, 120, 60), kRedPixel);
  EXPECT_TRUE(packed->pixels == plain->pixels);
}

TEST_F(GdiplusMetafiles, RegionOfAMetafile) {
  // The right half of the picture at twice its size, in a 240 x 240 bitmap.
  auto m = open_metafile(record_emf());
  ASSERT_TRUE(m);
  const auto pixels = render_metafile(*m, 240, 240, MetafileDrawRect{-240, 0, 480, 240});
  ASSERT_TRUE(pixels) << pixels.error().text;
  const auto at = [&](uint32_t x, uint32_t y) {
    const size_t i = (size_t(y) * 240 + x) * 4;
    return std::array<uint8_t, 4>{(*pixels)[i], (*pixels)[i + 1], (*pixels)[i + 2], (*pixels)[i + 3]};
  };
  EXPECT_EQ(at(10, 120), kRedPixel);    // picture x = 125
  EXPECT_EQ(at(110, 120), kRedPixel);   // picture x = 175
  EXPECT_EQ(at(130, 120), kNothing);    // picture x = 185
}

TEST_F(GdiplusMetafiles, NotAMetafileIsAnError) {
  Bytes junk(200, 0x5A);
  junk[0] = 1;
  const auto r = decode_metafile(junk, DecodeTarget{});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("WMF/EMF"), std::string::npos) << r.error().text;
}

struct ThreadJob {
  const Bytes* emf;
  std::vector<uint8_t> pixels;
  bool ok = false;
};

DWORD WINAPI decode_on_thread(LPVOID param) {
  auto* job = static_cast<ThreadJob*>(param);
  for (int i = 0; i < 5; ++i) {
    auto img = decode_metafile(*job->emf, DecodeTarget{});
    job->ok = bool(img);
    if (!img) return 1;
    job->pixels = std::move(img->pixels);
  }
  return 0;
}

TEST_F(GdiplusMetafiles, SeveralThreadsDrawAtOnce) {
  const Bytes emf = record_emf();
  const auto want = decode_metafile(emf, DecodeTarget{});
  ASSERT_TRUE(want);
  ThreadJob jobs[4];
  HANDLE threads[4];
  for (int i = 0; i < 4; ++i) {
    jobs[i].emf = &emf;
    threads[i] = CreateThread(nullptr, 0, decode_on_thread, &jobs[i], 0, nullptr);
    ASSERT_TRUE(threads[i]);
  }
  ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, 60000), DWORD(WAIT_OBJECT_0));
  for (int i = 0; i < 4; ++i) {
    CloseHandle(threads[i]);
    EXPECT_TRUE(jobs[i].ok);
    EXPECT_TRUE(jobs[i].pixels == want->pixels);
  }
}

}  // namespace metafile_gdiplus_test
}  // namespace velk::image
