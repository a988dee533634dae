/*
 * Checks the exact drawing commands and messages that the window's small widgets produce, without
 * opening a window. A test fills in a widget's public fields, paints it into a display list
 * through a table-based text measurer, then filters the recorded commands by kind and compares
 * rectangles, colours and radii. Rectangles are in DIP, and the scale handed to the painter
 * decides where device pixels fall. The theme flag is shared global state, so the fixture resets
 * it around each test. The chooser cell is also fed pointer events inside a small tree to check
 * its messages.
 */
#include "app/ui/window_widgets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/core/ui_tree.h"
#include "kit/ui/display_list.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {
namespace window_widgets_test {

using kit::DrawCommand;
using kit::Rect;
namespace cmd = kit::cmd;

// Flag 1 selects the light colours that most expectations use. It is set again in TearDown because
// a test may switch to dark and an ASSERT can return early, which would leak dark into later
// tests.
class WindowWidgets : public ::testing::Test {
 protected:
  void SetUp() override { kit::set_theme_flag(1); }
  void TearDown() override { kit::set_theme_flag(1); }
};

SharedImage picture(uint32_t w, uint32_t h) {
  auto image = std::make_shared<image::DecodedImage>();
  image->stored_width = image->full_width = w;
  image->stored_height = image->full_height = h;
  // Widening w first keeps the product in size_t, so it cannot wrap at 32 bits. Four bytes per
  // pixel; the tests look at sizes and never at the pixel values.
  image->pixels.assign(size_t{w} * h * 4, 0x80);
  return image;
}

template <class W>
std::vector<DrawCommand> paint(W& widget, Rect rect, float scale = 1, kit::PaintState state = {}) {
  kit::test::TableMeasure measure;
  kit::DisplayList list;
  {
    // The context owns the painter that writes into the list, so the inner scope ends both before
    // the commands are copied out.
    kit::DrawContext c = kit::new_draw_context(std::make_unique<kit::DisplayListPainter>(list, scale), measure);
    widget.paint(c, rect, state);
  }
  return list.commands();
}

// Keeps painting order, so front() is the bottom-most command of its kind and back() the top-most.
// It returns copies because callers often pass a temporary list.
template <class T>
std::vector<T> all(const std::vector<DrawCommand>& list) {
  std::vector<T> out;
  for (const DrawCommand& c : list) {
    if (const T* x = std::get_if<T>(&c)) out.push_back(*x);
  }
  return out;
}

bool inside(Rect inner, Rect outer) {
  return inner.x >= outer.x - 1e-3f && inner.y >= outer.y - 1e-3f &&
         inner.x + inner.width <= outer.x + outer.width + 1e-3f && inner.y + inner.height <= outer.y + outer.height + 1e-3f;
}

bool on_pixels(float v, float scale) { return std::fabs(v * scale - std::round(v * scale)) < 1e-3f; }

// The label decides whether anything is painted, so the image strip never appears on its own.
TEST_F(WindowWidgets, BubbleWithoutLabelDrawsNothingEvenWithImages) {
  PagePreviewBubble bubble;
  bubble.images = {picture(40, 60)};
  bubble.anchor_x = 100;
  EXPECT_TRUE(paint(bubble, {0, 0, 300, 200}).empty());
}

TEST_F(WindowWidgets, BubblePlacesLabelAndStripAboveTheAnchor) {
  PagePreviewBubble bubble;
  bubble.label = "12";  // 14 DIP wide at 12 px: bubble 34
  bubble.images = {picture(40, 60), picture(20, 30)};
  bubble.anchor_x = 150;
  bubble.pixel_scale = 2;
  const auto list = paint(bubble, {0, 0, 300, 200});
  const auto fills = all<cmd::Fill>(list);
  ASSERT_EQ(fills.size(), 2u);
  // Centred on the anchor, 150 - 34 / 2 = 133, with its bottom at 166 + 26 = 192, 8 above the
  // node's bottom edge. The strip's box below is the 30 x 30 strip at (135, 128) grown by 3 on
  // each side.
  EXPECT_EQ(fills[0].rect, (Rect{133, 166, 34, 26}));
  EXPECT_EQ(fills[0].color, 0xFAFAFBu);
  // Strip 30 x 30 DIP, top = 166 - 8 - 30.
  EXPECT_EQ(fills[1].rect, (Rect{132, 125, 36, 36}));
  const auto images = all<cmd::Image>(list);
  ASSERT_EQ(images.size(), 2u);
  // Pixels are divided by pixel_scale: 40 x 60 becomes 20 x 30 and 20 x 30 becomes 10 x 15. The
  // images touch, and the shorter one is centred vertically: 128 + (30 - 15) / 2 = 135.5.
  EXPECT_EQ(images[0].dest, (Rect{135, 128, 20, 30}));
  EXPECT_EQ(images[1].dest, (Rect{155, 135.5f, 10, 15}));
  ASSERT_EQ(all<cmd::Text>(list).size(), 1u);
  EXPECT_EQ(all<cmd::Text>(list)[0].text, "12");
}

TEST_F(WindowWidgets, BubbleReverseOrderDrawsTheLastImageFirst) {
  PagePreviewBubble bubble;
  bubble.label = "1";
  bubble.images = {picture(40, 60), picture(20, 30)};
  bubble.anchor_x = 150;
  bubble.reverse = true;
  const auto images = all<cmd::Image>(paint(bubble, {0, 0, 300, 200}));
  ASSERT_EQ(images.size(), 2u);
  // The command's width is the source width in pixels, which tells the two pictures apart: the 20
  // pixel one is last in the vector but is drawn first and leftmost.
  EXPECT_EQ(images[0].width, 20u);
  EXPECT_LT(images[0].dest.x, images[1].dest.x);
}

// A zero scale must not divide by zero. With 0.01 in its place the 1 x 2 picture becomes 100 x 200
// DIP, and the node is large enough that clamping plays no part.
TEST_F(WindowWidgets, ZeroPixelScaleCountsAsOneHundredth) {
  PagePreviewBubble bubble;
  bubble.label = "1";
  bubble.images = {picture(1, 2)};
  bubble.anchor_x = 1000;
  bubble.pixel_scale = 0;
  const auto images = all<cmd::Image>(paint(bubble, {0, 0, 2000, 2000}));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NEAR(images[0].dest.width, 100, 1e-2);
  EXPECT_NEAR(images[0].dest.height, 200, 1e-2);
}

TEST_F(WindowWidgets, BubbleAndStripStayInsideTheNode) {
  struct Case {
    float anchor;
    Rect node;
  };
  // Anchors far left and right, and nodes narrower than the bubble or strip.
  const Case cases[] = {{-50, {10, 0, 300, 200}},  {900, {10, 0, 300, 200}}, {50, {20, 0, 30, 200}},
                        {50, {20, 0, 60, 200}},    {0, {0, 0, 0, 200}}};
  for (const Case& k : cases) {
    PagePreviewBubble bubble;
    bubble.label = "page 12";
    bubble.images = {picture(100, 100)};
    bubble.anchor_x = k.anchor;
    const auto fills = all<cmd::Fill>(paint(bubble, k.node));
    ASSERT_EQ(fills.size(), 2u);
    for (const auto& f : fills) {
      // A margin of 4 is kept on both sides, hence 8. The test is made for each fill, since the
      // bubble and the strip are placed separately and one may fit where the other does not.
      const bool fits = f.rect.width + 8 <= k.node.width;
      if (fits) {
        EXPECT_TRUE(inside(f.rect, k.node)) << k.anchor << " " << k.node.width;
      } else {
        // Too wide: kept at the node's left edge plus 4 (the box of the
        // strip reaches 3 DIP further out).
        EXPECT_GE(f.rect.x, k.node.x) << k.node.width;
        EXPECT_LE(f.rect.x, k.node.x + 4);
      }
    }
  }
  // Arguments are anchor, width, node left and node width. A width of 100 in a node of 30 falls
  // back to 20 + 4 = 24. With room, the left edge is clamped: 195 becomes 100 - 10 - 4 = 86, and
  // -15 becomes 4.
  EXPECT_EQ(place_centred(50, 100, 20, 30), 24);
  EXPECT_EQ(place_centred(-10, 10, 0, 100), 4);
  EXPECT_EQ(place_centred(200, 10, 0, 100), 86);
}

TEST_F(WindowWidgets, ImagePreviewSnapsEdgesToDevicePixels) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    ImagePreview preview;
    preview.image = picture(301, 199);
    const Rect node{10.3f, 7.7f, 100.1f, 80.6f};
    const auto fills = all<cmd::Fill>(paint(preview, node, scale));
    ASSERT_EQ(fills.size(), 1u) << scale;
    const Rect i = fills[0].rect;
    // The four edges are tested instead of the size, because each edge has to land on a pixel
    // boundary for the frame to look sharp. Rounding can push an edge slightly outside the node,
    // so the check below allows 1 DIP.
    for (float v : {i.x, i.y, i.x + i.width, i.y + i.height}) EXPECT_TRUE(on_pixels(v, scale)) << scale << " " << v;
    EXPECT_TRUE(inside(i, {node.x - 1, node.y - 1, node.width + 2, node.height + 2}));
  }
}

TEST_F(WindowWidgets, ImagePreviewShrinksLargeImagesAndInsetsByOnePixel) {
  ImagePreview preview;
  preview.image = picture(400, 200);
  preview.corner_radius = 4;
  const auto list = paint(preview, {0, 0, 100, 100}, 2);
  const auto fills = all<cmd::Fill>(list);
  ASSERT_EQ(fills.size(), 1u);
  // At scale 2 the picture is 200 x 100 DIP, halved to fit the 100 wide node, and centred
  // vertically: (100 - 50) / 2 = 25.
  EXPECT_EQ(fills[0].rect, (Rect{0, 25, 100, 50}));
  EXPECT_EQ(fills[0].color, 0xE1E1E7u);
  const auto images = all<cmd::Image>(list);
  ASSERT_EQ(images.size(), 1u);
  // One device pixel at scale 2 is 0.5 DIP, so the image loses 1 DIP in each direction and the
  // fill behind shows as a thin border. The clip radius shrinks by the same 0.5, from 4 to 3.5, to
  // stay concentric.
  EXPECT_EQ(images[0].dest, (Rect{0.5f, 25.5f, 99, 49}));
  ASSERT_TRUE(images[0].clip);
  EXPECT_FLOAT_EQ(images[0].clip->radius, 3.5f);
}

TEST_F(WindowWidgets, SmallImageAtNaturalSizeOnTheBackdropPastTheThreshold) {
  struct Case {
    bool framed;
    float threshold;
    bool backdrop;
  };
  // The same picture gets a backdrop at threshold 40 but not at 80, and an unframed preview gets
  // none even at 10.
  const Case cases[] = {{true, 40, true}, {true, 80, false}, {false, 10, false}};
  for (const Case& k : cases) {
    ImagePreview preview;
    preview.framed = k.framed;
    preview.backdrop_threshold = k.threshold;
    preview.image = picture(60, 40);  // 40 x 20 DIP... at scale 1.5
    const auto fills = all<cmd::Fill>(paint(preview, {0, 0, 100, 100}, 1.5f));
    ASSERT_EQ(fills.size(), k.backdrop ? 2u : 1u);
    if (k.backdrop) {
      EXPECT_EQ(fills[0].rect, (Rect{0, 0, 100, 100}));
      EXPECT_EQ(fills[0].color, 0xFFFFFFu);
    }
    // The backdrop is painted first, so the last fill is the image's own frame in every case. Its
    // size is the natural one, 60 / 1.5 = 40 by 40 / 1.5 = 26.67.
    const Rect i = fills.back().rect;
    EXPECT_NEAR(i.width, 40, 1e-3);
    EXPECT_NEAR(i.height, 80.0f / 3, 1e-3);
  }
}

// Runs all four combinations. Selection wins over dimming: a selected preview gets the ring and no
// veil, even when dimmed is set.
TEST_F(WindowWidgets, SelectedPreviewRingsAndNeverVeils) {
  for (bool dimmed : {false, true}) {
    for (bool selected : {false, true}) {
      ImagePreview preview;
      preview.image = picture(50, 50);
      preview.corner_radius = 6;
      preview.dimmed = dimmed;
      preview.selected = selected;
      const auto list = paint(preview, {0, 0, 50, 50});
      const auto strokes = all<cmd::Stroke>(list);
      const auto fills = all<cmd::Fill>(list);
      // The veil is painted over the picture, so it would be the last fill, and it is recognised
      // by being translucent.
      const bool veil = !fills.empty() && fills.back().alpha < 1;
      EXPECT_EQ(strokes.size(), selected ? 1u : 0u);
      EXPECT_EQ(veil, dimmed && !selected);
      if (selected) {
        EXPECT_EQ(strokes[0].color, 0x2563D9u);
        // Drawn inside the grown rectangle: radius 7 less half the width.
        EXPECT_FLOAT_EQ(strokes[0].width, 2);
        EXPECT_FLOAT_EQ(strokes[0].radius, 6);
        // The ring's outer rectangle is the node grown by 1, (-1, -1, 52, 52). A stroke is
        // recorded along its centre line, half the width of 2 further in, which gives the node's
        // rectangle again.
        EXPECT_EQ(strokes[0].rect, (Rect{0, 0, 50, 50}));
      }
    }
  }
}

// With no image set, the preview still paints a placeholder, here in the dark colours.
TEST_F(WindowWidgets, EmptyPreviewFillsBackdropAndFramesWhenFramed) {
  kit::set_theme_flag(0);
  ImagePreview preview;
  preview.framed = true;
  const auto list = paint(preview, {0, 0, 40, 40});
  ASSERT_EQ(all<cmd::Fill>(list).size(), 1u);
  EXPECT_EQ(all<cmd::Fill>(list)[0].color, 0x17171Au);
  ASSERT_EQ(all<cmd::Stroke>(list).size(), 1u);
  EXPECT_EQ(all<cmd::Stroke>(list)[0].color, 0x2E2E35u);
}

// Drives one cell through several events and keeps the messages in order. The cell outlives each
// send, so its double-click latch carries over as in a real window. The tree must be declared
// before the node, whose initializer adds a child to it.
struct CellRun {
  kit::UiTree tree;
  kit::NodeId node = kit::add_empty_child(tree, tree.root);
  ChoiceCellFrame cell;
  std::vector<std::string> messages;

  void send(const kit::WidgetEvent& event) {
    // A fresh context for each event means that only the messages of this event are read, and none
    // is counted twice.
    kit::EventContext context;
    kit::NodeContext node_context = kit::make_node_context(tree, node, node, context);
    cell.event(event, node_context);
    for (auto& m : context.messages) {
      if (m.payload.get<kit::Clicked>()) messages.push_back("click");
      if (m.payload.get<DoublePressed>()) messages.push_back("double");
    }
  }
  // Follows the order of a real click: down, up, then Click. Only the down event carries the click
  // count.
  void press_release(uint32_t clicks) {
    send(kit::WidgetEvent::pointer_down(5, 5, clicks));
    send(kit::WidgetEvent::pointer(kit::WidgetEventKind::PointerUp, 5, 5));
    send(kit::WidgetEvent::simple(kit::WidgetEventKind::Click));
  }
};

TEST_F(WindowWidgets, ChooserCellClickAndDoubleClick) {
  CellRun one;
  one.press_release(1);
  EXPECT_EQ(one.messages, (std::vector<std::string>{"click"}));

  CellRun two;
  two.press_release(1);
  // The double press is reported on the second pointer down, before the release. The Click that
  // follows must then be swallowed, or the user's one double-click would also count as a second
  // single click.
  two.send(kit::WidgetEvent::pointer_down(5, 5, 2));
  EXPECT_EQ(two.messages, (std::vector<std::string>{"click", "double"}));
  two.send(kit::WidgetEvent::pointer(kit::WidgetEventKind::PointerUp, 5, 5));
  two.send(kit::WidgetEvent::simple(kit::WidgetEventKind::Click));
  EXPECT_EQ(two.messages, (std::vector<std::string>{"click", "double"}));
  // The latch is cleared: the next single click counts again.
  two.press_release(1);
  EXPECT_EQ(two.messages, (std::vector<std::string>{"click", "double", "click"}));
}

TEST_F(WindowWidgets, ChooserCellRingColours) {
  struct Case {
    uint8_t light;
    bool selected, hovered;
    uint32_t ring;
    float alpha;
    size_t fills;
  };
  // Selection gives a solid accent ring and a faint accent fill; hover alone gives the same accent
  // at 0.45 and no fill; idle shows the neutral border of the theme.
  const Case cases[] = {{1, true, false, 0x2563D9, 1, 1},  {0, true, false, 0x86B2FF, 1, 1},
                        {1, false, true, 0x2563D9, 0.45f, 0}, {1, false, false, 0xE1E1E7, 1, 0},
                        {0, false, false, 0x2E2E35, 1, 0}};
  for (const Case& k : cases) {
    kit::set_theme_flag(k.light);
    ChoiceCellFrame cell;
    cell.selected = k.selected;
    kit::PaintState state;
    state.hovered = k.hovered;
    const auto list = paint(cell, {0, 0, 80, 100}, 1, state);
    const auto fills = all<cmd::Fill>(list);
    ASSERT_EQ(fills.size(), k.fills);
    if (k.fills) EXPECT_FLOAT_EQ(fills[0].alpha, k.light ? 0.08f : 0.12f);
    const auto strokes = all<cmd::Stroke>(list);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].color, k.ring);
    EXPECT_FLOAT_EQ(strokes[0].alpha, k.alpha);
  }
}

TEST_F(WindowWidgets, PadlockBodyShackleArcAndKeyhole) {
  AccentBadge badge;
  badge.glyph = BadgeGlyph::Padlock;
  // The badge's centre is (30, 40), and the glyph's square is 22 wide, so it starts 11 to the left
  // and above.
  const auto list = paint(badge, {10, 20, 40, 40});  // square origin (19, 29)
  const auto fills = all<cmd::Fill>(list);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_FLOAT_EQ(fills[0].alpha, 0.12f);
  EXPECT_FLOAT_EQ(fills[1].radius, 1.3f);
  // The keyhole is a dot of radius 1.3 centred on x 30, so its left edge is 28.7; the tolerance
  // leaves room for pixel snapping.
  EXPECT_NEAR(fills[1].rect.x, 28.7f, 0.5f);
  const auto strokes = all<cmd::Stroke>(list);
  ASSERT_EQ(strokes.size(), 1u);
  // 1.6 DIP snaps to 2 device pixels at scale 1, drawn inside the body.
  EXPECT_FLOAT_EQ(strokes[0].width, 2);
  EXPECT_FLOAT_EQ(strokes[0].radius, 2);
  const auto paths = all<cmd::Path>(list);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].segments.size(), 4u);
  const kit::PathSegment& arc = paths[0].segments[2];
  EXPECT_EQ(arc.kind, kit::PathSegment::Kind::Arc);
  // The arc ends at (33.5, 36) with both radii 3.5. The path starts at x 26.5, so the legs are 7
  // apart and the arc is a half circle centred on x 30. Unlike the body's outline, the path keeps
  // its unsnapped 1.6 width.
  EXPECT_FLOAT_EQ(arc.v[0], 33.5f);
  EXPECT_FLOAT_EQ(arc.v[1], 36);
  EXPECT_FLOAT_EQ(arc.v[2], 3.5f);
  EXPECT_FLOAT_EQ(arc.v[3], 3.5f);
  EXPECT_EQ(paths[0].segments[0].v[0], 26.5f);
  EXPECT_FLOAT_EQ(paths[0].width, 1.6f);
}

// The size is 22 DIP in device pixels, moved to the nearest 4k + 2. At 1.25, 27.5 becomes 26; at
// 2, 44 lies midway between 42 and 46 and goes up; at 0.05 the result is still 2, never zero. The
// stroke width does not follow the rounding.
TEST_F(WindowWidgets, CheckIconCoversFourKPlusTwoPixels) {
  const struct {
    float scale;
    float pixels;
  } cases[] = {{1, 22}, {1.25f, 26}, {1.5f, 34}, {1.75f, 38}, {2, 46}, {3, 66}, {0.05f, 2}};
  for (const auto& k : cases) {
    EXPECT_NEAR(check_icon_size(k.scale) * k.scale, k.pixels, 1e-3) << k.scale;
    AccentBadge badge;
    badge.glyph = BadgeGlyph::Check;
    const auto paths = all<cmd::Path>(paint(badge, {0, 0, 40, 40}, k.scale));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_FLOAT_EQ(paths[0].width, 1.8f);
  }
}

TEST_F(WindowWidgets, BadgeTintPerTheme) {
  for (uint8_t light : {uint8_t{0}, uint8_t{1}}) {
    kit::set_theme_flag(light);
    AccentBadge badge;
    const auto fills = all<cmd::Fill>(paint(badge, {0, 0, 40, 40}));
    ASSERT_FALSE(fills.empty());
    // The tint is the first fill, under any glyph. Dark uses a lighter accent and a slightly
    // higher alpha.
    EXPECT_EQ(fills[0].color, light ? 0x2563D9u : 0x86B2FFu);
    EXPECT_FLOAT_EQ(fills[0].alpha, light ? 0.12f : 0.14f);
    EXPECT_FLOAT_EQ(fills[0].radius, 10);
  }
}

TEST_F(WindowWidgets, LinkLabelTurnsAccentWhenHoveredOrPressed) {
  LinkLabel link;
  link.label.text = "Open";
  // Steps through idle, hovered and pressed, one state at a time, so either state alone must be
  // enough for the accent.
  for (int s = 0; s < 3; ++s) {
    kit::PaintState state;
    state.hovered = s == 1;
    state.pressed = s == 2;
    const auto texts = all<cmd::Text>(paint(link, {0, 0, 100, 20}, 1, state));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].color, s == 0 ? 0x18181Cu : 0x2563D9u) << s;
  }
}

TEST_F(WindowWidgets, BoxesAndRule) {
  TopRule rule;
  // The rule uses only the top 1 DIP of its node, whatever the node's height.
  EXPECT_EQ(all<cmd::Fill>(paint(rule, {5, 6, 50, 10}))[0].rect, (Rect{5, 6, 50, 1}));
  rule.hidden = true;
  EXPECT_TRUE(paint(rule, {5, 6, 50, 10}).empty());
  VariantBox box;
  box.variant = 1;
  EXPECT_EQ(all<cmd::Stroke>(paint(box, {0, 0, 50, 50}))[0].color, 0x2563D9u);
  PanelBox panel;
  const auto list = paint(panel, {0, 0, 50, 50});
  EXPECT_EQ(all<cmd::Fill>(list)[0].radius, 8);
  EXPECT_EQ(all<cmd::Stroke>(list)[0].color, 0xE1E1E7u);
}

}  // namespace window_widgets_test
}  // namespace velk::app
