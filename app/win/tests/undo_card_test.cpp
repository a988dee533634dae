// The undo card on the screen at the screen's dpi: placed by the viewer's own
// placement over a page-coloured window and painted through Direct2D, its
// fill covers its rows, its bottom edge rests 28 DIP above the window's, and
// its Undo button's label is drawn in the accent colour. Under Wine no card
// comes from a real trash (no Recycle Bin behind IFileOperation), so the card
// is drawn here the way the viewer's overlay draws it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ui/viewer/overlay/undo_bar.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/theme.h"
#include "kit/win/tests/backend_support.h"

namespace velk::app {
namespace undo_card_test {

using kit::test::client_pixel;
using kit::test::close_to;

constexpr uint32_t kPage = 0x2080C0;

TEST(UndoCard, TheCardsFillCoversItsRowsAboveThePageBottomWithTheAccentUndo) {
  const uint32_t dpi = GetDpiForSystem();
  if (const char* expect = std::getenv("VELK_EXPECT_DPI")) {
    ASSERT_EQ(dpi, uint32_t(std::atoi(expect)));
  }
  const float s = float(dpi) / 96.0f;
  const auto px = [&](float dip) { return int(std::lround(dip * s)); };
  const int width = px(640), height = px(360);
  auto window = kit::test::open_test_window(20, 20, width, height);
  ASSERT_TRUE(window);
  std::shared_ptr<kit::DrawCache> cache = kit::test::test_cache();

  for (const bool light : {true, false}) {
    kit::set_theme_flag(light ? 1 : 0);
    kit::UiWindow ui(dpi);
    ui.ui_scale = s;
    ui.text_measure = cache.get();
    kit::set_node_rect(ui.tree, ui.tree.root, {0, 0, 640, 360});
    UndoBarSlot slot;
    const UndoBarRequest placed =
        place_undo_bar("a.jpg", UndoBarWindow{dpi, 100, 0, uint32_t(width), uint32_t(height)}, *cache);
    set_undo_bar_node(ui.tree, slot, placed);
    ASSERT_TRUE(slot.card && slot.button);
    kit::layout_ui_window(ui, *cache);
    window->handler->on_paint = [&](kit::DrawContext& c) {
      c.painter().fill_rect({0, 0, 640, 360}, 0, kPage, 1);
      kit::paint_tree(ui, c);
    };
    InvalidateRect(window->window, nullptr, FALSE);
    const int paints = window->handler->paints;
    ASSERT_TRUE(kit::test::pump_until([&] { return window->handler->paints > paints; }));
    // The frame is on the screen once the page colour shows in a corner.
    ASSERT_TRUE(kit::test::pump_until(
        [&] { return close_to(client_pixel(window->window, px(4), px(4)), kPage, 8); }, 5000));
    const kit::Rect shown = kit::node_layer_rect(ui.tree, *slot.card);
    const uint32_t want = light ? kUndoCardLight : kUndoCardDark;
    (void)kit::test::pump_until(
        [&] { return close_to(client_pixel(window->window, px(shown.x + 6), px(shown.y + 22)), want, 8); }, 5000);

    const kit::Rect card = kit::node_layer_rect(ui.tree, *slot.card);
    EXPECT_NEAR(card.y + card.height, 360 - 28, 0.5f) << "28 DIP above the bottom";
    const uint32_t fill = light ? kUndoCardLight : kUndoCardDark;
    // Left of the label, down the card's rows (away from the rounded corners).
    int filled = 0, rows = 0;
    std::string off;
    for (int y = px(card.y + 9); y < px(card.y + card.height - 9); ++y, ++rows) {
      const uint32_t at = client_pixel(window->window, px(card.x + 6), y);
      if (close_to(at, fill, 8)) {
        ++filled;
      } else {
        char line[32];
        std::snprintf(line, sizeof line, " %d:%06X", y, at);
        off += line;
      }
    }
    EXPECT_EQ(filled, rows) << (light ? "light" : "dark") << " card fill 0x" << std::hex << fill << ", off:" << off;
    EXPECT_TRUE(close_to(client_pixel(window->window, px(card.x + 6), px(card.y + card.height + 8)), kPage, 8))
        << "the page below the card";
    EXPECT_TRUE(close_to(client_pixel(window->window, px(card.x + 6), px(card.y - 8)), kPage, 8))
        << "the page above the card";
    const kit::Rect button = kit::node_layer_rect(ui.tree, *slot.button);
    const uint32_t accent_colour = kit::theme_colors()[kit::ThemeRole::Accent].color;
    int accent = 0;
    for (int y = px(button.y); y < px(button.y + button.height); ++y)
      for (int x = px(button.x + 8); x < px(button.x + button.width - 8); ++x)
        accent += close_to(client_pixel(window->window, x, y), accent_colour, 70);
    EXPECT_GT(accent, px(8)) << "the Undo label in the accent colour";
    window->handler->on_paint = nullptr;
  }
  kit::set_theme_flag(1);
}

}  // namespace undo_card_test
}  // namespace velk::app
