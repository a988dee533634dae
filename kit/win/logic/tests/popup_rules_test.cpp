#include "kit/win/logic/popup_rules.h"

#include <gtest/gtest.h>

namespace velk::kit {
namespace popup_rules_test {

constexpr PxRect kWork{0, 0, 1280, 760};

TEST(TooltipPlacement, CentredAboveTheAnchor) {
  // Anchor centre 150, top 200: 100 wide, 30 high, 8 above.
  EXPECT_EQ(place_tooltip({100, 200, 100, 20}, 1, 100, 8, {0, 0}, kWork), (PxRect{100, 162, 200, 192}));
  // The client origin moves it to the screen; 1.5 scales every part.
  EXPECT_EQ(place_tooltip({100, 200, 100, 20}, 1.5f, 100, 8, {40, 60}, kWork),
            (PxRect{40 + 225 - 75, 60 + 300 - 12 - 45, 40 + 225 + 75, 60 + 300 - 12}));
}

TEST(TooltipPlacement, EdgesOfTheWorkArea) {
  // Near the top: below the anchor, gap under its bottom edge.
  EXPECT_EQ(place_tooltip({100, 10, 100, 20}, 1, 100, 8, {0, 0}, kWork).top, 38);
  // Exactly fitting above (top - gap - height = 4) stays above.
  EXPECT_EQ(place_tooltip({100, 42, 100, 20}, 1, 100, 8, {0, 0}, kWork).top, 4);
  // Near the bottom: pushed up to 4 above it, even over the anchor.
  EXPECT_EQ(place_tooltip({100, 10, 100, 740}, 1, 100, 8, {0, 0}, PxRect{0, 0, 1280, 760}).top, 760 - 30 - 4);
  // Near the right: ends 4 inside; near the left: starts 4 inside.
  EXPECT_EQ(place_tooltip({1250, 200, 20, 20}, 1, 100, 8, {0, 0}, kWork).right, 1276);
  EXPECT_EQ(place_tooltip({0, 200, 20, 20}, 1, 100, 8, {0, 0}, kWork).left, 4);
  // Wider than the work area: the left margin wins and nothing narrows it.
  const PxRect wide = place_tooltip({600, 200, 20, 20}, 1, 2000, 8, {0, 0}, kWork);
  EXPECT_EQ(wide.left, 4);
  EXPECT_EQ(wide.right - wide.left, 2000);
  // Odd widths halve toward zero.
  EXPECT_EQ(place_tooltip({100, 200, 100, 20}, 1, 101, 8, {0, 0}, kWork).left, 100);
}

TEST(TooltipPlacement, AFailedMonitorQueryFallsBackToTheOwnersMonitor) {
  const PxRect anchor_monitor{0, 0, 1280, 760};
  const PxRect owner_monitor{1280, 0, 2560, 760};
  EXPECT_EQ(tooltip_work_area(anchor_monitor, owner_monitor), anchor_monitor);
  EXPECT_EQ(tooltip_work_area(std::nullopt, owner_monitor), owner_monitor);
  // With neither, the tooltip goes where it belongs, not into a corner.
  const PxRect free = tooltip_work_area(std::nullopt, std::nullopt);
  EXPECT_EQ(place_tooltip({100, 200, 100, 20}, 1, 100, 8, {-3000, -50}, free), (PxRect{-2900, 112, -2800, 142}));
}

TEST(PopupRect, InsetBy8Dip) {
  EXPECT_EQ(popup_window_rect({10, 20, 200, 100}, 1), (PxRect{18, 28, 202, 112}));
  EXPECT_EQ(popup_window_rect({10, 20, 200, 100}, 1.5f), (PxRect{27, 42, 303, 168}));
  // 16 DIP or less: zero size in that dimension.
  const PxRect thin = popup_window_rect({10, 20, 16, 12}, 2);
  EXPECT_EQ(thin.right - thin.left, 0);
  EXPECT_EQ(thin.bottom - thin.top, 0);
}

TEST(PopupMessageKind, Table) {
  constexpr uint32_t kMenuNews = 0xC100, kPopupNews = 0xC101;
  struct Case {
    uint32_t message;
    int64_t lparam;
    PopupMessageKind kind;
  };
  using K = PopupMessageKind;
  const Case cases[] = {
      {0x0006, 0, K::Dismiss},  {0x0008, 0, K::Dismiss},  {0x001F, 0, K::Dismiss},  {0x00A1, 0, K::Dismiss},
      {0x00A4, 0, K::Dismiss},  {0x00A7, 0, K::Dismiss},  {0x0215, 0, K::Dismiss},  {0x02A3, 0, K::Dismiss},
      {kMenuNews, 0, K::News},  {kPopupNews, 0, K::News},
      {0x0200, 0, K::Pointer},  {0x0202, 0, K::Pointer},  {0x0205, 0, K::Pointer},  {0x0208, 0, K::Pointer},
      {0x020C, 0, K::Pointer},  {0x020A, 0, K::Pointer},  {0x020E, 0, K::Pointer},
      {0x007B, 0x00640032, K::Pointer},
      {0x007B, 0xFFFFFFFF, K::Keyboard},  {0x007B, -1, K::Keyboard},
      {0x007B, 0x1FFFFFFFF, K::Keyboard},  // compared as 32 bits
      {0x0201, 0, K::Press},    {0x0203, 0, K::Press},    {0x0204, 0, K::Press},    {0x0207, 0, K::Press},
      {0x020B, 0, K::Press},
      {0x0100, 0, K::Keyboard}, {0x0101, 0, K::Keyboard}, {0x0102, 0, K::Keyboard}, {0x0104, 0, K::Keyboard},
      {0x0105, 0, K::Keyboard}, {0x0106, 0, K::Keyboard}, {0x010D, 0, K::Keyboard}, {0x010E, 0, K::Keyboard},
      {0x010F, 0, K::Keyboard}, {0x0288, 0, K::Keyboard},
      {0x0206, 0, K::Other},    {0x0209, 0, K::Other},    {0x020D, 0, K::Other},    {0x000F, 0, K::Other},
      {0, 0, K::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popup_message_kind(c.message, c.lparam, kMenuNews, kPopupNews), c.kind) << std::hex << c.message;
  }
  // An unregistered (zero) news number never turns message 0 into news.
  EXPECT_EQ(popup_message_kind(0, 0, 0, 0), K::Other);
}

}  // namespace popup_rules_test
}  // namespace velk::kit
