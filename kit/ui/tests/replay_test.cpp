// Every test frame drawn through a display list and replayed gives the same
// painter calls as the frame drawn directly.
#include <gtest/gtest.h>

#include "kit/ui/display_list.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/tests/support.h"

namespace velk::kit {
namespace replay_test {

using test::PainterLog;
using test::TableMeasure;
using Lines = std::vector<std::string>;

TEST(Replay, EveryFrameReplaysToTheSameCalls) {
  for (const float scale : {1.0f, 1.5f}) {
    for (const test::Frame& frame : test::test_frames()) {
      TableMeasure m;
      Lines direct = test::painter_calls(m, frame.draw, scale);
      // A list keeps no painter's cache: cached images come back plain.
      for (std::string& line : direct)
        if (line.starts_with("cached_image_rect ")) line.erase(0, 7);
      DisplayList list;
      {
        CaptureScope capture;
        DrawContext c = new_draw_context(std::make_unique<DisplayListPainter>(list, scale), m);
        frame.draw(c);
      }
      auto replayed = std::make_shared<Lines>();
      {
        DrawContext target = new_draw_context(std::make_unique<PainterLog>(replayed, scale), m);
        replay_display_list(list, target);
      }
      ASSERT_FALSE(replayed->empty());
      EXPECT_EQ(replayed->back(), "set_transform 1.0000 0.0000 0.0000");  // the context's transform back
      replayed->pop_back();
      EXPECT_EQ(*replayed, direct) << frame.name << " at " << scale;
      EXPECT_GT(direct.size(), 2u) << frame.name;
    }
  }
}

TEST(Replay, FramesRecordTheSameLinesInAndOutOfACapture) {
  // Inside a window's record, a layer captured for a popup appends its lines
  // too; the captured frame writes the same lines as drawn directly.
  for (const test::Frame& frame : test::test_frames()) {
    TableMeasure m;
    const Lines direct = test::recorded("direct.0", m, frame.draw);
    const Lines captured = test::recorded("captured.0", m, [&](DrawContext&) {
      DisplayList list;
      CaptureScope capture;
      DrawContext layer = new_draw_context(std::make_unique<DisplayListPainter>(list, 1), m, "layer.0");
      frame.draw(layer);
    });
    EXPECT_EQ(captured, direct) << frame.name;
  }
}

}  // namespace replay_test
}  // namespace velk::kit
