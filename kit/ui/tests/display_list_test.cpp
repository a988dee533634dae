/*
 * Checks that calls on a DisplayListPainter turn into stored commands and that replaying them
 * draws the same things on another painter. The recording painter writes into a DisplayList that
 * the test owns, and the assertions read either the commands by index or the text lines a
 * PainterLog produces during the replay. Commands keep what they need themselves, so the list can
 * outlive the texts, paths and pixels handed to the painter.
 */
#include "kit/ui/display_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/ui/draw_context.h"
#include "kit/ui/tests/support.h"

namespace velk::kit {
namespace display_list_test {

using test::PainterLog;
using test::TableMeasure;

TEST(DisplayList, EveryPainterCallBecomesItsKind) {
  DisplayList list;
  DisplayListPainter p(list, 1.25f);
  EXPECT_EQ(p.device_scale(), 1.25f);
  p.set_output(1, 203);  // records nothing
  ImageCacheSlot slot;
  const uint8_t px[4] = {1, 2, 3, 4};
  const ImageView img{px, 1, 1};
  const PathSegment seg{};
  p.fill_rect({1, 2, 3, 4}, 1, 0x010203, 0.5f);
  p.stroke_rect({1, 2, 3, 4}, 1, 0, 1, 2);
  p.dash_rect({1, 2, 3, 4}, 1, 0, 1, 2, 3, 4);
  p.stroke_line(1, 2, 3, 4, 0, 1, 1);
  p.stroke_path({&seg, 1}, 0, 1, 1);
  p.text_line("t", FontSpec{}, 0, 1, {}, TextAlign::Center);
  p.text_layout("t", FontSpec{}, 0, 1, {}, 20, TextAlign::Right);
  p.image_rect(img, {});
  EXPECT_TRUE(p.cached_image_rect(slot, img, {}));
  p.rounded_image_rect(img, {}, {0, 0, 1, 1}, 2);
  p.push_clip({});
  p.pop_clip();
  p.push_opacity(0.5f);
  p.pop_opacity();
  p.set_transform(2, 3, 4);
  // One variant index for each recorded call, in call order. The three image calls share index 7,
  // and set_output adds no entry.
  const size_t want[] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(list.commands().size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(list.commands()[i].index(), want[i]) << i;
  EXPECT_EQ(slot.prepared, nullptr);  // the slot is left alone
  // Entry 8 is the cached image and entry 9 the rounded one; within their shared kind, the clip
  // sets them apart.
  EXPECT_FALSE(std::get<cmd::Image>(list.commands()[8]).clip.has_value());
  const auto& rounded = std::get<cmd::Image>(list.commands()[9]);
  ASSERT_TRUE(rounded.clip.has_value());
  EXPECT_EQ(rounded.clip->radius, 2);
  const auto& dashed = std::get<cmd::Dashed>(list.commands()[2]);
  EXPECT_EQ(dashed.dash, 3);
  EXPECT_EQ(dashed.gap, 4);
}

TEST(DisplayList, TextsSegmentsAndPixelsAreCopied) {
  DisplayList list;
  DisplayListPainter p(list, 1);
  {
    std::string text = "borrowed text";
    std::vector<PathSegment> path(3);
    path[2].v[0] = 7;
    std::vector<uint8_t> pixels(8, 9);
    p.text_line(text, FontSpec{14, FontRole::Monospace, 1, 2, 3}, 0, 1, {}, TextAlign::Left);
    p.stroke_path(path, 0, 1, 1);
    p.image_rect({pixels, 2, 1}, {0, 0, 2, 1});
    // Each source is overwritten at its old length while the list is alive, so a command that had
    // kept a view into it would not show the recorded values.
    text.assign(text.size(), 'x');
    path[2].v[0] = 0;
    pixels.assign(8, 0);
  }
  const auto& text = std::get<cmd::Text>(list.commands()[0]);
  EXPECT_EQ(text.text, "borrowed text");
  EXPECT_EQ(text.font, (FontSpec{14, FontRole::Monospace, 1, 2, 3}));
  EXPECT_EQ(std::get<cmd::Path>(list.commands()[1]).segments.at(2).v[0], 7);
  const auto& image = std::get<cmd::Image>(list.commands()[2]);
  EXPECT_EQ(*image.pixels, std::vector<uint8_t>(8, 9));
  // Handing the command on shares its pixels instead of copying them again.
  const DrawCommand copy = list.commands()[2];
  EXPECT_EQ(std::get<cmd::Image>(copy).pixels.get(), image.pixels.get());
  EXPECT_EQ(image.pixels.use_count(), 2);
}

TEST(DisplayList, ReplayComposesTransformsAndRestoresTheContexts) {
  DisplayList list;
  DisplayListPainter p(list, 1);
  p.set_transform(1, 8, 8);
  p.fill_rect({0, 0, 2, 2}, 0, 0, 1);
  p.set_transform(0.5f, -4, 2);
  TableMeasure m;
  auto lines = std::make_shared<std::vector<std::string>>();
  DrawContext c = new_draw_context(std::make_unique<PainterLog>(lines), m);
  draw_set_transform(c, 2, -16, -16);
  // Drops the line logged for the context's own transform, so the expected lines hold just what
  // the replay draws.
  lines->clear();
  replay_display_list(list, c);
  // A recorded transform is applied inside the context's: scale 2 * 1 = 2 and offset 2 * 8 - 16 =
  // 0, then scale 2 * 0.5 = 1 with x 2 * -4 - 16 = -24 and y 2 * 2 - 16 = -12. The last line puts
  // the context's own 2, -16, -16 back.
  EXPECT_EQ(*lines, (std::vector<std::string>{
                        "set_transform 2.0000 0.0000 0.0000",
                        "fill_rect [0.0000,0.0000 2.0000x2.0000] r0.0000 #000000@1.0000",
                        "set_transform 1.0000 -24.0000 -12.0000",
                        "set_transform 2.0000 -16.0000 -16.0000",
                    }));
  EXPECT_EQ(c.transform_scale(), 2);
  EXPECT_EQ(c.offset_x(), -16);
}

TEST(DisplayList, ReplayDrawsClippedImagesRounded) {
  DisplayList list;
  DisplayListPainter p(list, 1);
  const uint8_t px[4] = {0, 0, 0, 255};
  p.image_rect({px, 1, 1}, {0, 0, 1, 1});
  p.rounded_image_rect({px, 1, 1}, {0, 0, 4, 4}, {1, 1, 2, 2}, 1.5f);
  TableMeasure m;
  auto lines = std::make_shared<std::vector<std::string>>();
  DrawContext c = new_draw_context(std::make_unique<PainterLog>(lines), m);
  replay_display_list(list, c);
  // Two images, then the transform that a replay sets again at its end; the images are what is
  // compared by text.
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0], "image_rect 1x1#00000000 [0.0000,0.0000 1.0000x1.0000]");
  EXPECT_EQ((*lines)[1],
            "rounded_image_rect 1x1#00000000 [0.0000,0.0000 4.0000x4.0000] [1.0000,1.0000 2.0000x2.0000] r1.5000");
}

}  // namespace display_list_test
}  // namespace velk::kit
