/*
 * Checks how window messages are shared out between two UI trees, an overlay and a docked console,
 * and when they are left to the viewer. The fixture lays the two fake trees over one client area
 * and passes each message to the router, which may offer it to a tree's step. The fakes log what
 * they were offered, while the router keeps capture, hover and leave_armed on the trees
 * themselves, so one message's outcome depends on those before it. The last test is a plain table
 * for keys the console did not answer.
 */
#include "app/ui/viewer/input/ui_routing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::app {
namespace ui_routing_test {

using kit::PopupMessageKind;
namespace wm = kit::wm;

// Half-open on both axes: the right and bottom edges lie outside, so boxes that share an edge do
// not both claim a point. With the layout below, x = 700 belongs to the console and x = 699 to the
// bar.
struct Box {
  int32_t x0, y0, x1, y1;
  bool has(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A tree over a rectangle with control boxes; it takes pointer messages
// over its controls (the console: anywhere inside) and keys while it holds
// the keyboard.
class FakeTree final : public RoutedTree {
 public:
  bool exists = true;
  bool keyboard = false;
  Box area{0, 0, 0, 0};
  std::vector<Box> controls;
  // Messages in the order they were offered, including those step gave no answer to; the tests
  // read back() for the latest one.
  std::vector<uint32_t> steps;
  int releases = 0;
  int repaints = 0;

  bool present() const override { return exists; }
  bool keyboard_inside() const override { return keyboard; }
  bool contains(int32_t x, int32_t y) const override { return area.has(x, y); }
  bool hits_control(int32_t x, int32_t y) const override {
    for (const Box& b : controls)
      if (b.has(x, y)) return true;
    return false;
  }
  // An empty result means the tree did not answer, and 0 is an answer. Leave and capture changes
  // are logged but give no answer, and keys are answered just while the tree holds the keyboard.
  std::optional<int64_t> step(uint32_t message, uint64_t, int64_t lparam) override {
    steps.push_back(message);
    if (message == wm::kMouseLeave || message == wm::kCaptureChanged) return std::nullopt;
    if (message >= wm::kKeyDown && message <= wm::kSysChar) return keyboard ? std::optional<int64_t>(0) : std::nullopt;
    // The int16_t casts bring back the sign, since a captured drag can report points left of or
    // above the client area.
    const int32_t x = int16_t(lparam & 0xFFFF), y = int16_t((lparam >> 16) & 0xFFFF);
    // Answered without a hit test: this message carries a screen point, which cannot be compared
    // with the client boxes.
    if (message == wm::kContextMenu) return 0;
    return hits_control(x, y) ? std::optional<int64_t>(0) : std::nullopt;
  }
  void release_keyboard() override {
    keyboard = false;
    ++releases;
  }
  void repaint() override { ++repaints; }
};

// Packs a point as mouse messages do, x in the low word and y in the high one. The uint16_t casts
// stop a negative x from spreading sign bits over y.
int64_t at(int32_t x, int32_t y) { return int64_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The overlay covers the client area with a bottom bar; the console is
    // docked on the right.
    overlay.area = {0, 0, 1000, 800};
    overlay.controls = {{0, 760, 700, 800}};
    console.area = {700, 0, 1000, 800};
    console.controls = {{980, 0, 1000, 800}};  // its scroll bar
    window.track_leave = [this] {
      ++tracks;
      return true;
    };
    // Puts the client origin at screen (100, 50), so a point left unconverted lands visibly
    // elsewhere.
    window.screen_to_client = [](int32_t x, int32_t y) { return std::pair<int32_t, int32_t>{x - 100, y - 50}; };
  }
  RouteAnswer send(PopupMessageKind kind, uint32_t message, int32_t x, int32_t y) {
    return route_ui_message(overlay, console, window, kind, message, 0, at(x, y));
  }
  FakeTree overlay, console;
  RoutingWindow window;
  int tracks = 0;
};

TEST_F(Routing, KeysGoToTheTreeHoldingTheKeyboard) {
  console.keyboard = true;
  EXPECT_TRUE(send(PopupMessageKind::Keyboard, wm::kKeyDown, 0, 0).handled) << "no viewer command runs";
  EXPECT_EQ(console.steps, std::vector<uint32_t>{wm::kKeyDown});
  console.keyboard = false;
  EXPECT_FALSE(send(PopupMessageKind::Keyboard, wm::kKeyDown, 0, 0).handled);
  // With both trees claiming the keyboard the overlay comes first. Its log holds just kChar, so
  // the earlier keys were not offered to it.
  overlay.keyboard = console.keyboard = true;
  send(PopupMessageKind::Keyboard, wm::kChar, 0, 0);
  EXPECT_EQ(overlay.steps, std::vector<uint32_t>{wm::kChar});
  // Both keyboard flags are still set here, so it is present() that keeps the key from the trees.
  console.exists = false;
  overlay.exists = false;
  EXPECT_FALSE(send(PopupMessageKind::Keyboard, wm::kKeyDown, 0, 0).handled);
}

TEST_F(Routing, AConsoleDragReleasedOutsideEndsInTheConsole) {
  EXPECT_TRUE(send(PopupMessageKind::Press, wm::kLButtonDown, 990, 300).handled);
  EXPECT_TRUE(console.capture[0]);
  EXPECT_EQ(tracks, 1);
  send(PopupMessageKind::Pointer, wm::kMouseMove, 995, 310);
  EXPECT_EQ(tracks, 1) << "armed once";
  // (300, 300) is outside the console and on no control, so the fake's step gives no answer. The
  // release still counts as handled because the press at (990, 300) had set capture[0].
  EXPECT_TRUE(send(PopupMessageKind::Pointer, wm::kLButtonUp, 300, 300).handled);
  EXPECT_FALSE(console.capture[0]);
  EXPECT_EQ(console.steps.back(), wm::kLButtonUp);
  // Without the press the release outside is not the console's.
  EXPECT_FALSE(route_console_message(console, window, PopupMessageKind::Pointer, wm::kLButtonUp, 0, at(300, 300))
                   .handled);
  // A capture change drops the slots.
  send(PopupMessageKind::Press, wm::kRButtonDown, 990, 300);
  // Each button has its own slot: the left press used 0, the right one uses 1.
  EXPECT_TRUE(console.capture[1]);
  send(PopupMessageKind::Dismiss, wm::kCaptureChanged, 0, 0);
  EXPECT_FALSE(console.capture[1]);
}

TEST_F(Routing, MovingFromTheConsoleToTheBarDropsTheConsolesHover) {
  send(PopupMessageKind::Pointer, wm::kMouseMove, 800, 400);
  EXPECT_TRUE(console.hover);
  // One move does two things: the bar takes it, and the console, which had the hover, is sent a
  // leave and repainted so that no highlight stays behind.
  EXPECT_TRUE(send(PopupMessageKind::Pointer, wm::kMouseMove, 300, 780).handled);
  EXPECT_FALSE(console.hover);
  EXPECT_TRUE(overlay.hover);
  EXPECT_EQ(console.steps.back(), wm::kMouseLeave);
  EXPECT_GE(console.repaints, 1);
  // And back: the overlay loses it.
  send(PopupMessageKind::Pointer, wm::kMouseMove, 800, 400);
  EXPECT_FALSE(overlay.hover);
  EXPECT_EQ(overlay.steps.back(), wm::kMouseLeave);
}

TEST_F(Routing, APressOnThePageReleasesAnOpenSelectOfTheBar) {
  overlay.keyboard = true;  // its select is open
  // The point is inside the overlay's area but on none of its controls. The overlay must let go of
  // the keyboard, yet the press has to stay unhandled so that the page can use it.
  const RouteAnswer a = send(PopupMessageKind::Press, wm::kLButtonDown, 300, 300);
  EXPECT_FALSE(a.handled) << "the viewer's own press handling follows";
  EXPECT_FALSE(overlay.keyboard);
  EXPECT_EQ(overlay.releases, 1);
  // A move does not release it.
  overlay.keyboard = true;
  send(PopupMessageKind::Pointer, wm::kMouseMove, 300, 300);
  EXPECT_TRUE(overlay.keyboard);
}

TEST_F(Routing, WheelPointsAreScreenPointsForTheConsole) {
  // The client point is inside the console but not on its scroll bar, so step has no answer; being
  // inside the area is enough for the wheel to be handled.
  EXPECT_TRUE(route_console_message(console, window, PopupMessageKind::Pointer, wm::kMouseWheel, 0, at(900, 450))
                  .handled);  // client (800, 400)
  // Read as a client point, x = 750 would be inside the console, which starts at 700. Converted it
  // is 650, so this case fails if the conversion is skipped.
  EXPECT_FALSE(route_console_message(console, window, PopupMessageKind::Pointer, wm::kMouseWheel, 0, at(750, 450))
                   .handled);  // client (650, 400)
  EXPECT_FALSE(route_console_message(console, window, PopupMessageKind::Press, wm::kMButtonDown, 0, at(800, 400))
                   .handled);
}

TEST_F(Routing, PopupClosersReachBothTrees) {
  send(PopupMessageKind::Dismiss, wm::kKillFocus, 0, 0);
  EXPECT_EQ(overlay.steps, std::vector<uint32_t>{wm::kKillFocus});
  EXPECT_EQ(console.steps, std::vector<uint32_t>{wm::kKillFocus});
  // A leave ends the system's tracking, so leave_armed has to fall together with hover.
  console.hover = console.leave_armed = true;
  send(PopupMessageKind::Dismiss, wm::kMouseLeave, 0, 0);
  EXPECT_FALSE(console.hover);
  EXPECT_FALSE(console.leave_armed);
}

TEST_F(Routing, RightClickOnABarButtonGoesToTheBarOnThePageToTheGesture) {
  // The first pair is the client point and the second the same place on the screen, (300 + 100,
  // 780 + 50). The client point decides which tree is hit.
  EXPECT_TRUE(route_context_click(overlay, console, std::pair{300, 780}, std::pair{400, 830}));
  EXPECT_EQ(overlay.steps, std::vector<uint32_t>{wm::kContextMenu});
  EXPECT_FALSE(route_context_click(overlay, console, std::pair{300, 300}, std::pair{400, 350}));
  // Without a client point no tree is chosen, even though a screen point is given.
  EXPECT_FALSE(route_context_click(overlay, console, std::nullopt, std::pair{0, 0}));
  EXPECT_TRUE(ui_hover_at(overlay, console, std::pair{990, 10}));
  EXPECT_FALSE(ui_hover_at(overlay, console, std::pair{300, 300}));
  EXPECT_FALSE(ui_hover_at(overlay, console, std::nullopt));
}

TEST(DockedConsoleKeys, TypedTextStaysChordsAndTheConsoleKeysReachTheViewer) {
  struct Case {
    bool ctrl, shift, alt;
    uint16_t key;
    UnansweredKey want;
  };
  // Ctrl or Alt makes a key a chord for the viewer, while Shift alone does not, as it is part of
  // typing. Escape therefore has two outcomes: alone it releases the keyboard, with Ctrl it goes
  // to the viewer.
  const Case cases[] = {
      {false, false, false, 'F', UnansweredKey::Swallow},   // a letter typed into the filter
      {false, true, false, 'F', UnansweredKey::Swallow},
      {false, false, false, 0x20, UnansweredKey::Swallow},  // Space turns no page
      {false, false, false, 0x1B, UnansweredKey::Release},  // Escape hands the keyboard back
      {true, false, false, 0x1B, UnansweredKey::Viewer},
      {true, false, false, 'O', UnansweredKey::Viewer},
      {false, false, true, 0x73, UnansweredKey::Viewer},    // Alt+F4
      {false, false, false, 0xC0, UnansweredKey::Viewer},   // ` (Console)
      {false, true, false, 0xC0, UnansweredKey::Viewer},    // Shift+` (ConsoleDock)
  };
  for (const Case& c : cases)
    EXPECT_EQ(docked_console_unanswered_key(c.ctrl, c.shift, c.alt, c.key), c.want)
        << c.ctrl << c.shift << c.alt << " key " << c.key;
}

}  // namespace ui_routing_test
}  // namespace velk::app
