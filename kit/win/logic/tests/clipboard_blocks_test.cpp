/*
 * Checks the byte blocks built for the Windows clipboard: a 32-bit bitmap with its header, a
 * file-drop list and the copy drop effect. The tests build a block from plain input, check its
 * size where later reads depend on it, then read fields back at fixed offsets through the two
 * little-endian helpers.
 */
#include "kit/win/logic/clipboard_blocks.h"

#include <gtest/gtest.h>

namespace velk::kit {
namespace clipboard_blocks_test {

// Assembles the value byte by byte, so it needs no alignment and does not depend on the host's
// byte order. The caller must keep at + 3 inside the vector, because operator[] checks nothing.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(ClipboardDib, HeaderOfATwoByOneImage) {
  const std::vector<uint8_t> px{1, 2, 3, 255, 4, 5, 6, 255};
  const std::vector<uint8_t> dib = clipboard_dib_from_image({2, 1, px});
  ASSERT_EQ(dib.size(), 48u);
  EXPECT_EQ(u32_at(dib, 0), 40u);
  EXPECT_EQ(u32_at(dib, 4), 2u);
  EXPECT_EQ(u32_at(dib, 8), 1u);
  EXPECT_EQ(u16_at(dib, 12), 1u);
  EXPECT_EQ(u16_at(dib, 14), 32u);
  EXPECT_EQ(u32_at(dib, 16), 0u);
  // Image size in bytes: 2 pixels x 1 row x 4 bytes.
  EXPECT_EQ(u32_at(dib, 20), 8u);
  for (size_t at = 24; at < 40; at += 4) EXPECT_EQ(u32_at(dib, at), 0u) << at;
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40, dib.end()), px);
}

TEST(ClipboardDib, RowsBottomUpAndTrailingBytesIgnored) {
  // Rows 0, 1, 2 and two stray bytes past the last row.
  const std::vector<uint8_t> px{0, 0, 0, 255, 1, 1, 1, 255, 2, 2, 2, 255, 9, 9};
  const std::vector<uint8_t> dib = clipboard_dib_from_image({1, 3, px});
  ASSERT_EQ(dib.size(), 40u + 12u);
  EXPECT_EQ(u32_at(dib, 8), 3u);
  // The last image row comes first, so offsets 40, 44 and 48 hold rows 2, 1 and 0.
  EXPECT_EQ(dib[40], 2);
  EXPECT_EQ(dib[44], 1);
  EXPECT_EQ(dib[48], 0);
}

TEST(ClipboardDropFiles, HeaderPathsAndDoubleNul) {
  const std::vector<std::string> paths{"C:\\a.jpg", "D:\\한.png"};
  const std::vector<uint8_t> b = dropfiles_block(paths);
  // The path list starts right after the 20-byte DROPFILES header.
  EXPECT_EQ(u32_at(b, 0), 20u);
  EXPECT_EQ(u32_at(b, 4), 0u);
  EXPECT_EQ(u32_at(b, 8), 0u);
  EXPECT_EQ(u32_at(b, 12), 0u);
  // A nonzero wide flag marks the paths as UTF-16.
  EXPECT_EQ(u32_at(b, 16), 1u);
  std::u16string units;
  for (size_t at = 20; at + 1 < b.size(); at += 2) units.push_back(char16_t(u16_at(b, at)));
  EXPECT_EQ(units, std::u16string(u"C:\\a.jpg") + u'\0' + u"D:\\한.png" + u'\0' + u'\0');
  EXPECT_EQ(b.size() % 2, 0u);
}

TEST(ClipboardDropFiles, NoPathsGiveOneNul) {
  const std::vector<uint8_t> b = dropfiles_block({});
  ASSERT_EQ(b.size(), 22u);
  EXPECT_EQ(u32_at(b, 0), 20u);
  EXPECT_EQ(u16_at(b, 20), 0u);
}

TEST(ClipboardDropFiles, UnpairedBytesBecomeReplacement) {
  const std::vector<std::string> paths{"a\xFF"};
  const std::vector<uint8_t> b = dropfiles_block(paths);
  // Four units follow the header: 'a', the replacement character, the path's NUL and the list's
  // NUL.
  ASSERT_EQ(b.size(), 20u + 2 * 4);
  EXPECT_EQ(u16_at(b, 22), 0xFFFDu);
  EXPECT_EQ(drop_effect_copy_bytes(), (std::vector<uint8_t>{1, 0, 0, 0}));
}

}  // namespace clipboard_blocks_test
}  // namespace velk::kit
