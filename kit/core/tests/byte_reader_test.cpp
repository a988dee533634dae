/*
 * Checks a reader that moves through bytes, and loads at absolute offsets, against one ten-byte
 * array. A reader keeps both its position and its failure, so cases that need a clean start build
 * a new one.
 */
#include "kit/core/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace velk {
namespace byte_reader_test {

constexpr std::array<uint8_t, 10> kBytes = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0xAB, 0xCD};

TEST(ByteReader, ReadsBothByteOrders) {
  ByteReader r(kBytes);
  EXPECT_TRUE(r.match("II"));
  EXPECT_EQ(r.u16le(), 42);
  EXPECT_EQ(r.u32le(), 8u);
  EXPECT_EQ(r.u16be(), 0xABCD);
  EXPECT_TRUE(r.at_end());
  EXPECT_TRUE(r.ok());
  ByteReader b(kBytes);
  b.skip(2);
  // After the skip the bytes are 2A 00 08 00, then 00 00 AB, whose last byte is the highest in
  // little-endian order, then CD.
  EXPECT_EQ(b.u32be(), 0x2A000800u);
  EXPECT_EQ(b.uint_le(3), 0xAB0000u);
  EXPECT_EQ(b.uint_be(1), 0xCDu);
}

TEST(ByteReader, ReadPastTheEndFailsAndSticks) {
  ByteReader r(kBytes);
  r.skip(8);
  EXPECT_EQ(r.u32le(), 0u);  // only two bytes remain
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0u);  // later reads fail too
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, TakeAndSeekAreChecked) {
  ByteReader r(kBytes);
  auto head = r.take(4);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ((*head)[2], 0x2A);
  // Six bytes remain after the first four, so seven are refused.
  EXPECT_FALSE(r.take(7).has_value());
  EXPECT_FALSE(r.ok());
  ByteReader s(kBytes);
  // Offset 10 equals the size and is a valid end position; 11 is past it.
  EXPECT_TRUE(s.seek(10));
  EXPECT_TRUE(s.at_end());
  EXPECT_FALSE(s.seek(11));
  EXPECT_FALSE(s.ok());
  ByteReader t(kBytes);
  EXPECT_FALSE(t.skip(size_t(-1)));  // no wrap-around
}

TEST(ByteReader, AbsoluteLoadsGiveZeroOutOfRange) {
  EXPECT_EQ(load_u16le(kBytes, 2), 42);
  EXPECT_EQ(load_u32be(kBytes, 6), 0x0000ABCDu);
  // Needs offsets 7 to 10, one past the last byte. In the next check, adding 2 to the largest
  // size_t would wrap to 1 and look in range.
  EXPECT_EQ(load_u32le(kBytes, 7), 0u);
  EXPECT_EQ(load_u16be(kBytes, size_t(-1)), 0u);
}

}  // namespace byte_reader_test
}  // namespace velk
