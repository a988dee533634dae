/*
 * Pins the text of the timing log lines, the rule for which messages are logged, and the
 * conversion from device-independent units to pixels.
 */
#include "kit/win/logic/frame_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velk::kit {

TEST(FrameTiming, MessageLines) {
  EXPECT_EQ(message_timing_line(12.345, 0x0005, "VelkKit.Test", 0.5), "     12.35 size VelkKit.Test took    0.50\n");
  // A message without a name is written as "msg" and four hex digits.
  EXPECT_EQ(message_timing_line(1000, 0x0111, "A", 2.25), "   1000.00 msg0111 A took    2.25\n");
  EXPECT_EQ(message_timing_line(0, 0xC123, "B", 10), "      0.00 msgC123 B took   10.00\n");
}

TEST(FrameTiming, FrameLines) {
  EXPECT_EQ(frame_timing_line(5, "VelkKit.Test", 0, 1.5, 0.25, 3),
            "      5.00 frame VelkKit.Test gap    0.00 wait    1.50 prepare    0.25 draw    3.00\n");
}

TEST(FrameTiming, WhichMessagesAreLogged) {
  EXPECT_FALSE(message_timing_wanted(0x0200, 1.0)) << "exactly 1 ms writes nothing";
  EXPECT_TRUE(message_timing_wanted(0x0200, 1.001));
  // A size message is logged even when it took no time.
  EXPECT_TRUE(message_timing_wanted(0x0005, 0.0));
}

TEST(FrameTiming, DipToPixels) {
  EXPECT_EQ(dip_to_px(10, 96), 10);
  // 144 dpi is 1.5 times the base of 96, so 10 becomes 15.
  EXPECT_EQ(dip_to_px(10, 144), 15);
  EXPECT_EQ(dip_to_px(1, 144), 2);    // 1.5 away from zero
  EXPECT_EQ(dip_to_px(-1, 144), -2);
  EXPECT_EQ(dip_to_px(std::nanf(""), 144), 0);
  // Values beyond int32 stop at its limit, and NaN above gives 0.
  EXPECT_EQ(dip_to_px(1e30f, 96), std::numeric_limits<int32_t>::max());
}

}  // namespace velk::kit
