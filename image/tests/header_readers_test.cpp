// The ICO directory and the XBM header, as detection reads them.
#include <gtest/gtest.h>

#include <string>

#include "image/decode/ico_dir.h"
#include "image/decode/x11_header.h"

namespace velk::image {
namespace header_readers_test {

using Bytes = std::vector<uint8_t>;

Bytes ico_with(std::vector<std::pair<uint32_t, uint32_t>> entries, size_t file_size, uint16_t type = 1) {
  Bytes b = {0, 0, uint8_t(type), 0, uint8_t(entries.size()), 0};
  for (auto [size, offset] : entries) {
    Bytes e(16, 0);
    for (int i = 0; i < 4; ++i) e[8 + i] = uint8_t(size >> (8 * i)), e[12 + i] = uint8_t(offset >> (8 * i));
    b.insert(b.end(), e.begin(), e.end());
  }
  b.resize(std::max(b.size(), file_size), 0);
  return b;
}

TEST(IcoDirectory, EntriesAndRefusals) {
  const auto dir = read_ico_directory(ico_with({{40, 38}, {10, 78}}, 88));
  ASSERT_TRUE(dir);
  ASSERT_EQ(dir->size(), 2u);
  EXPECT_EQ((*dir)[0].start, 38u);
  EXPECT_EQ((*dir)[1].length, 10u);
  EXPECT_TRUE(read_ico_directory(ico_with({{40, 22}}, 62, 2)));  // a cursor
  // The second entry runs past the end: the whole directory is refused.
  EXPECT_FALSE(read_ico_directory(ico_with({{40, 38}, {11, 78}}, 88)));
  EXPECT_FALSE(read_ico_directory(ico_with({{40, 22}}, 62, 3)));
  EXPECT_FALSE(read_ico_directory(ico_with({}, 62)));
  Bytes reserved = ico_with({{40, 22}}, 62);
  reserved[0] = 1;
  EXPECT_FALSE(read_ico_directory(reserved));
  // Three entries declared, one present.
  Bytes truncated = ico_with({{0, 0}}, 22);
  truncated[4] = 3;
  EXPECT_FALSE(read_ico_directory(truncated));
  // Offsets near 2^32 do not wrap.
  EXPECT_FALSE(read_ico_directory(ico_with({{0xFFFFFFFF, 0xFFFFFFFF}}, 62)));
}

std::optional<XbmHeader> header(std::string_view text) {
  return parse_xbm_header(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(XbmHeader, DefinesUpToTheData) {
  const std::string x10 = "#define x_width 10\n#define x_height 3\nstatic short x_bits[] = {\n 0x01, 0x02 };\n";
  const auto h = header(x10);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->width, 10u);
  EXPECT_EQ(h->height, 3u);
  EXPECT_EQ(h->data_start, x10.find("\nstatic"));  // the end of the line before "{"
  EXPECT_EQ(header("#define width 4\n#define height +2\n")->height, 2u);  // up to the end of the file

  EXPECT_FALSE(header("#define x_width 0\n#define x_height 3\n{"));
  EXPECT_FALSE(header("#define x_width 8\n{\n#define x_height 3\n"));  // after the header
  EXPECT_FALSE(header("#define x_width 8\n#define x_height 99999999999\n"));
  EXPECT_FALSE(header("#define x_WIDTH 8\n#define x_height 3\n"));  // case-sensitive
  EXPECT_FALSE(header(" #defined x_width 8\n#define x_height 3\n"));
  EXPECT_FALSE(header("#define x_width 8a\n#define x_height 3\n"));
  EXPECT_FALSE(header("#define idth 8\n#define x_height 3\n"));
  const auto first_line = header("{ #define x_width 8");
  EXPECT_FALSE(first_line);
  EXPECT_TRUE(header("\t#define  a_width\t7\r\n#define b_height 1\r\n"));
}

}  // namespace header_readers_test
}  // namespace velk::image
