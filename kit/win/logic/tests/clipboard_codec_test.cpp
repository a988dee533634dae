/*
 * Covers the conversion between UTF-8 text and the NUL-terminated UTF-16LE bytes of the clipboard,
 * then the labels shown for file filters. Decoding separates a buffer with no whole unit, which
 * gives nothing, from one that starts with a NUL, which gives an empty string.
 */
#include "kit/win/logic/clipboard_codec.h"

#include <gtest/gtest.h>

namespace velk::kit {
namespace clipboard_codec_test {

std::optional<std::string> decode(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> v(bytes);
  return clipboard_text_from_bytes(v);
}

TEST(ClipboardCodec, EncodesUtf16LittleEndianWithOneNul) {
  // U+D55C is stored low byte first, as 5C D5.
  EXPECT_EQ(clipboard_text_bytes("a한"), (std::vector<uint8_t>{'a', 0, 0x5C, 0xD5, 0, 0}));
  EXPECT_EQ(clipboard_text_bytes(""), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(clipboard_text_from_bytes(clipboard_text_bytes("x\xF0\x9F\x98\x80y")), "x\xF0\x9F\x98\x80y");
}

TEST(ClipboardCodec, DecodesBuffers) {
  EXPECT_EQ(decode({}), std::nullopt);
  // One byte is half a unit, so the answer is no text rather than empty text.
  EXPECT_EQ(decode({'a'}), std::nullopt);
  // No terminating NUL: read in full; an odd last byte is not a unit.
  EXPECT_EQ(decode({'a', 0, 'b', 0}), "ab");
  EXPECT_EQ(decode({'a', 0, 'b', 0, 'c'}), "ab");
  // Cut at an embedded NUL.
  EXPECT_EQ(decode({'a', 0, 0, 0, 'b', 0}), "a");
  EXPECT_EQ(decode({0, 0, 'b', 0}), "");
  // A lone surrogate reads back as U+FFFD.
  EXPECT_EQ(decode({'a', 0, 0x3D, 0xD8, 'b', 0}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(decode({0x00, 0xDE}), "\xEF\xBF\xBD");
}

TEST(FilterLabel, NamesAndPatterns) {
  EXPECT_EQ(filter_label("Images", "*.png;*.jpg"), "Images (*.png;*.jpg)");
  // Two patterns are still spelled out in the label; three are left off.
  EXPECT_EQ(filter_label("Images", "*.png;*.jpg;*.gif"), "Images");
  EXPECT_EQ(filter_label("All files", "*.*"), "All files");
  // A catch-all pattern is recognised despite the spaces around it, and its label stays bare.
  EXPECT_EQ(filter_label("Any", "*.png; * "), "Any");
  EXPECT_EQ(filter_label("Settings", "*.json"), "Settings (*.json)");
  EXPECT_EQ(filter_label("설정", " *.json "), "설정 ( *.json )");
  EXPECT_EQ(filter_label("Settings", save_pattern("json")), "Settings (*.json)");
}

}  // namespace clipboard_codec_test
}  // namespace velk::kit
