/*
 * Checks how clipboard content becomes something that can be opened: dib_to_bmp puts a file header
 * before a bare bitmap, and pasted_text_path takes a path out of text. The bitmap tests use
 * hand-built headers for the offset arithmetic and the rejections, then files written by
 * ImageMagick to compare whole results byte for byte. The text tests are tables in which nullopt
 * means that no path results. An accepted path may still be relative, which
 * is_absolute_windows_path tells apart.
 */
#include "app/core/command/clipboard_paste.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "image/formats.h"
#include "image/probe.h"
#include "kit/core/os.h"

namespace velk::app {
namespace clipboard_paste_test {

// Builds a little-endian DIB of 2 x 2 pixels with one plane; bytes not written stay zero. The size
// argument is both the stored header size and the room kept for it, while extra covers masks,
// palette and pixels. Fields are written up to byte 35, so size plus extra must be at least 36.
std::vector<uint8_t> dib_header(uint32_t size, uint16_t bits, uint32_t compression, uint32_t colours_used,
                                size_t extra) {
  std::vector<uint8_t> b(size + extra, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  put32(0, size);
  put32(4, 2);
  put32(8, 2);
  b[12] = 1;
  b[14] = uint8_t(bits);
  put32(16, compression);
  put32(32, colours_used);
  return b;
}

// The pixel offset sits little-endian in bytes 10 to 13 of the BMP file header.
uint32_t offset_of(const std::vector<uint8_t>& bmp) {
  return uint32_t(bmp[10]) | uint32_t(bmp[11]) << 8 | uint32_t(bmp[12]) << 16 | uint32_t(bmp[13]) << 24;
}

TEST(DibToBmp, PixelOffsetsAndRejections) {
  struct Case {
    const char* what;
    std::vector<uint8_t> dib;
    std::optional<uint32_t> offset;
  };
  // An offset is 14 for the file header, plus the DIB header, plus any masks or palette at 4 bytes
  // an entry. Three colours used at 4 bits give 14 + 40 + 3 x 4 = 66. At 8 bits a count of 0 means
  // all 256 entries, so 14 + 40 + 1024 = 1078.
  const Case cases[] = {
      {"32-bit BI_BITFIELDS, 40-byte header: masks follow", dib_header(40, 32, 3, 0, 12 + 16), 14 + 40 + 12},
      {"BI_ALPHABITFIELDS: four masks", dib_header(40, 32, 6, 0, 16 + 16), 14 + 40 + 16},
      {"V5 header with bitfields: masks inside", dib_header(124, 32, 3, 0, 16), 14 + 124},
      {"24-bit, no palette", dib_header(40, 24, 0, 0, 12), 14 + 40},
      {"8-bit, full palette", dib_header(40, 8, 0, 0, 1024 + 4), 14 + 40 + 1024},
      {"4-bit, three colours used", dib_header(40, 4, 0, 3, 12 + 2), 14 + 40 + 12},
      {"1-bit: two entries", dib_header(40, 1, 0, 0, 8 + 4), 14 + 40 + 8},
      {"colours-used 0xFFFFFFFF", dib_header(40, 8, 0, 0xFFFFFFFF, 1024), std::nullopt},
      {"4-bit with 17 colours", dib_header(40, 4, 0, 17, 17 * 4), std::nullopt},
      {"24-bit with 257 colours", dib_header(40, 24, 0, 257, 257 * 4), std::nullopt},
      {"palette past the data", dib_header(40, 8, 0, 0, 100), std::nullopt},
      {"header shorter than 40", dib_header(12, 24, 0, 0, 40), std::nullopt},
      {"header size past the data", [] { auto d = dib_header(40, 24, 0, 0, 0); d.resize(30); return d; }(),
       std::nullopt},
      {"three bytes", {40, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto bmp = dib_to_bmp(c.dib);
    // Has to be an ASSERT, because the expected offset is dereferenced below once a BMP came back.
    ASSERT_EQ(bmp.has_value(), c.offset.has_value()) << c.what;
    if (!bmp) continue;
    EXPECT_EQ(offset_of(*bmp), *c.offset) << c.what;
    EXPECT_EQ(bmp->size(), c.dib.size() + 14) << c.what;
    EXPECT_EQ((*bmp)[0], 'B');
    EXPECT_EQ(uint32_t((*bmp)[2] | (*bmp)[3] << 8 | (*bmp)[4] << 16), c.dib.size() + 14) << c.what;
    EXPECT_TRUE(std::equal(c.dib.begin(), c.dib.end(), bmp->begin() + 14)) << c.what;
  }
}

// A real BMP from ImageMagick, its 14-byte file header cut off as a program
// copying an image leaves it, made back into a BMP the decoder reads.
TEST(DibToBmp, ImageMagickBmpWithoutItsFileHeaderDecodesAgain) {
  const std::string dir = os::temp_dir() + "/velk-dib-" + std::to_string(os::process_id());
  std::filesystem::create_directories(dir);
  for (const char* type : {"truecolor", "palette"}) {
    const std::string file = dir + "/" + type + ".bmp";
    // Needs ImageMagick's convert on the PATH; the test fails here without it.
    const std::string command = std::string("convert -size 5x3 gradient:red-blue -type ") + type + " bmp3:" + file;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto bytes = os::read_file(file);
    ASSERT_TRUE(bytes);
    const std::vector<uint8_t> dib(bytes->begin() + 14, bytes->end());
    const auto bmp = dib_to_bmp(dib);
    ASSERT_TRUE(bmp) << type;
    EXPECT_EQ(*bmp, *bytes) << type;  // the same offset ImageMagick wrote
    const auto probed = image::probe_image(*bmp, {});
    ASSERT_TRUE(probed) << type;
    EXPECT_EQ(probed->width, 5u);
    EXPECT_EQ(probed->height, 3u);
  }
  std::filesystem::remove_all(dir);
}

TEST(PastedText, PathsAndFileUrls) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  // The slash before a drive letter is dropped, while the one in /home/x.jpg stays. A host other
  // than localhost remains as the first part of the path, without leading slashes. Quotes come off
  // only as a pair, so a lone quote is returned as it is.
  const Case cases[] = {
      {"file:///C:/Comics/a%20b.cbz", "C:/Comics/a b.cbz"},
      {"file://localhost/C:/x.png", "C:/x.png"},
      {"file://server/share/x.png", "server/share/x.png"},
      {"file:///C:/%zz.png", std::nullopt},
      {"file:///C:/a%2", std::nullopt},
      {"file:///C:/a%", std::nullopt},
      {"file:///C:/%ED%95%9C.jpg", "C:/\xED\x95\x9C.jpg"},
      {"file:///C:/%FF.jpg", std::nullopt},  // not UTF-8
      {"file:///C:/%+4.jpg", "C:/\x04.jpg"},   // an unsigned parse takes a plus sign
      {"file:///home/x.jpg", "/home/x.jpg"},
      {"file://", ""},
      {"  \"C:\\Comics\\b.cbz\"\t\n", "C:\\Comics\\b.cbz"},
      {"\xE3\x80\x80" "C:\\a.jpg" "\xC2\xA0", "C:\\a.jpg"},  // ideographic and no-break spaces
      {"C:\\a.jpg\nC:\\b.jpg", std::nullopt},
      {"\"", "\""},
      {"relative\\x.jpg", "relative\\x.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(pasted_text_path(c.text), c.want) << c.text;
}

TEST(PastedText, AbsoluteWindowsPaths) {
  for (const char* p : {"C:/Comics/a b.cbz", "c:\\x", "\\\\server\\share\\x.png", "\\\\?\\C:\\x", "\\\\.\\pipe\\x",
                        "//server/share"})
    EXPECT_TRUE(is_absolute_windows_path(p)) << p;
  // A drive letter needs a separator after it, and a server name needs a share that is not empty.
  for (const char* p : {"server/share/x.png", "C:x.png", "x.png", "\\x.png", "/home/x.jpg", "\\\\server", "",
                        "\\\\server\\"})
    EXPECT_FALSE(is_absolute_windows_path(p)) << p;
}

}  // namespace clipboard_paste_test
}  // namespace velk::app
