// Own-drawn menus under Wine: sizes and placement, keyboard and mouse
// tracking, the flush and the accessibility events, painting.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kit/core/i18n.h"
#include "kit/core/key_chord.h"
#include "kit/core/os.h"
#include "kit/ui/display_list.h"
#include "kit/win/logic/menu_layout.h"
#include "kit/win/menu.h"
#include "kit/win/menu_state.h"
#include "kit/win/overlay.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/tests/menu_support.h"
#include "kit/win/tooltip.h"

namespace velk::kit {
namespace test {

// False means no menu was open, so a test can assert on the result. The local shared pointer keeps
// the menu object alive while the key it handles closes it.
bool menu_key(UINT message, WPARAM code) {
  std::shared_ptr<ActiveMenu> menu = active_menu();
  if (!menu) return false;
  MSG msg{};
  msg.message = message;
  msg.wParam = code;
  return menu->pre_translate(msg);
}

// Level rects are screen pixels while x and y are DIP, so only the offsets are scaled: at 144 dpi,
// x = 50 lands 75 px from the level's left edge.
POINT row_point(const MenuProbe::Level& level, uint32_t dpi, float x, float y) {
  return {level.rect.left + round_px(double{x} * dpi / 96), level.rect.top + round_px(double{y} * dpi / 96)};
}

// SendMessageW returns only after the level has handled the message, so a test can probe right
// afterwards. The point is a copy, which leaves the caller's screen point unchanged by the
// conversion.
void mouse(HWND level, UINT message, POINT screen) {
  ScreenToClient(level, &screen);
  SendMessageW(level, message, 0, MAKELPARAM(screen.x, screen.y));
}

void save_screenshot(const RECT& area, const char* name) {
  const auto dir = os::environment_variable("VELK_SCREENSHOT_DIR");
  if (!dir || dir->empty()) return;
  const int w = area.right - area.left, h = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  // The negative height makes the rows run top-down, the same order as the screen. At 32 bits a
  // pixel the rows need no padding, so the image is exactly w * h * 4 bytes.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
  // The string first holds just room for the two headers, 14 + 40 = 54 bytes, so its size serves
  // below as the offset of the pixels. The pixels are appended only after both headers are copied
  // in.
  std::string file(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER), '\0');
  BITMAPFILEHEADER header{0x4D42, static_cast<DWORD>(file.size() + size_t(w) * h * 4), 0, 0,
                          static_cast<DWORD>(file.size())};
  std::memcpy(file.data(), &header, sizeof(header));
  std::memcpy(file.data() + sizeof(header), &info.bmiHeader, sizeof(BITMAPINFOHEADER));
  file.append(static_cast<const char*>(bits), size_t(w) * h * 4);
  // The bitmap has to leave the DC before it can be deleted, and the pixels had to be copied
  // before this point because deleting the section frees them.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  (void)os::write_file(*dir + "/" + name, std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
}

}  // namespace test

namespace menu_test {

using test::mouse;
using test::press;
using test::Recorder;
using test::row_point;
using Kind = MenuEvent::Kind;

// Keeps just the event codes, in the order they arrive; window, object and child are dropped, so
// tests can compare a plain list.
struct EventLog final : WinEvents {
  std::vector<DWORD> events;
  void notify(DWORD event, HWND, LONG, LONG) override { events.push_back(event); }
};

// The id is what hot and chosen events carry, not the row's index: a bar menu's first row with id
// 2 reports hot(2).
MenuEntry command(std::string label, uint32_t id, bool enabled = true) {
  MenuEntry e = MenuEntry::action(std::move(label), enabled);
  e.id = id;
  return e;
}

MenuEntry with_shortcuts(MenuEntry e, std::vector<MenuShortcut> shortcuts) {
  e.shortcuts = std::move(shortcuts);
  return e;
}

// One press of a shortcut flagged twice must not choose its entry; the shortcut test relies on
// this with 'G'.
MenuShortcut chord(KeyChord c, bool twice = false) { return {key_chord_parts(c), twice}; }

// The menu's receiver holds a pointer to the recorder and the event seam one to the log, both
// members of this fixture. TearDown therefore closes the menu and detaches the log before the
// members are destroyed.
class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = test::open_test_window(100, 100, 400, 300);
    ASSERT_TRUE(owner);
    set_win_events(&log);
  }
  void TearDown() override {
    // Closing comes first, while recorder and log can still take the events it causes; the pump
    // then handles leftover messages before the log is detached.
    if (auto menu = active_menu()) menu->close();
    test::pump(10);
    set_win_events(nullptr);
  }
  // Opens a context menu, since o.bar stays empty. Position counts from the owner's client origin,
  // and by default nothing is hot because the menu counts as opened by mouse.
  void open(std::vector<MenuEntry> entries, float x = 10, float y = 10, bool keyboard = false, float scale = 1) {
    MenuOpening o;
    o.title = "Menu";
    o.entries = std::move(entries);
    o.x = x;
    o.y = y;
    o.keyboard = keyboard;
    open_menu(std::move(o), {owner->window, 0, 0, scale}, recorder.receiver());
  }
  // Lays the bar items side by side, each 60 wide and 30 high, so item 1 covers x from 60 to 120.
  // Tests that point at an item depend on these numbers, and bar_bottom must match the height.
  void open_bar(std::vector<std::vector<MenuEntry>> menus, uint32_t index, bool keyboard) {
    MenuOpening o;
    o.bar.emplace();
    float x = 0;
    for (auto& entries : menus) {
      o.bar->push_back(BarMenu{Rect{x, 0, 60, 30}, std::move(entries)});
      x += 60;
    }
    o.bar_index = index;
    o.bar_bottom = 30;
    o.keyboard = keyboard;
    open_menu(std::move(o), {owner->window, 0, 0, 1}, recorder.receiver());
  }
  // A snapshot, so tests take a new one after each step that changes the menu. With no menu open
  // it has no levels, and indexing levels[0] is valid only while one is open.
  MenuProbe probe() {
    auto p = probe_open_menu();
    return p ? *p : MenuProbe{};
  }

  std::unique_ptr<test::TestWindow> owner;
  Recorder recorder;
  EventLog log;
};

// The probe's width stays in DIP while its rect is in pixels: at scale 1.5 the width is still 220
// but the window is 330 by 12 px at 144 dpi. The second open replaces the first menu without an
// explicit close.
TEST_F(Menus, AnEmptyMenuIs220By8Dip) {
  for (const float scale : {1.0f, 1.5f}) {
    open({}, 10, 10, false, scale);
    const MenuProbe p = probe();
    ASSERT_EQ(p.levels.size(), 1u);
    EXPECT_EQ(p.levels[0].width, 220);
    EXPECT_EQ(p.levels[0].rect.right - p.levels[0].rect.left, round_px(220.0 * scale));
    EXPECT_EQ(p.levels[0].rect.bottom - p.levels[0].rect.top, round_px(8.0 * scale));
    EXPECT_EQ(p.dpi, static_cast<uint32_t>(96 * scale));
  }
}

TEST_F(Menus, AContextMenuIsPushedInsideTheWorkArea) {
  const auto work = window_work_area(owner->window);
  ASSERT_TRUE(work);
  // The work area is in screen coordinates but open() counts from the owner's client area, hence
  // the subtraction. Pixels can stand in for DIP here because the scale is 1.
  POINT origin{0, 0};
  ClientToScreen(owner->window, &origin);
  // Asked for far beyond the bottom-right corner.
  open({command("A", 1), command("B", 2)}, float(work->right - origin.x + 50), float(work->bottom - origin.y + 50));
  const MenuProbe p = probe();
  ASSERT_EQ(p.levels.size(), 1u);
  EXPECT_EQ(p.levels[0].rect.right, work->right);
  EXPECT_EQ(p.levels[0].rect.bottom, work->bottom);
  RECT shown{};
  // Checks the real window too, so that the probe's rect is not just a number the menu keeps.
  GetWindowRect(p.levels[0].window, &shown);
  EXPECT_EQ(shown.left, p.levels[0].rect.left);
  EXPECT_TRUE(IsWindowVisible(p.levels[0].window));
}

TEST_F(Menus, ASubmenuOpensLeftWhenItDoesNotFitOverlapping4Dip) {
  const auto work = window_work_area(owner->window);
  ASSERT_TRUE(work);
  POINT origin{0, 0};
  ClientToScreen(owner->window, &origin);
  const std::vector<MenuEntry> rows = {command("A", 1), MenuEntry::submenu("More", {command("B", 2)})};
  // Opened by keyboard, the menu starts with "A" hot, so one Down reaches "More" and Right opens
  // it.
  open(rows, 20, 20, true);
  ASSERT_TRUE(press(VK_DOWN));
  ASSERT_TRUE(press(VK_RIGHT));
  MenuProbe p = probe();
  ASSERT_EQ(p.levels.size(), 2u);
  EXPECT_EQ(p.levels[1].rect.left, p.levels[0].rect.right - 4) << "to the right";
  // The parent's second row starts at 4 + 32 = 36. The submenu starts 32 down and has its own 4
  // DIP margin, so its first row also starts at 36.
  EXPECT_EQ(p.levels[1].rect.top, p.levels[0].rect.top + 32) << "lined up with its row";
  EXPECT_EQ(p.levels[1].hot, 0u) << "Right makes its first entry hot";
  // One Esc for the submenu and one for the menu itself, so the next open starts from nothing.
  press(VK_ESCAPE);
  press(VK_ESCAPE);

  // With both levels 220 wide, the parent ends 80 px short of the work area's edge. A submenu to
  // its right, overlapping by 4, would run 136 px past that edge, so it has to flip.
  open(rows, float(work->right - origin.x - 300), 20, true);
  press(VK_DOWN);
  press(VK_RIGHT);
  p = probe();
  ASSERT_EQ(p.levels.size(), 2u);
  EXPECT_EQ(p.levels[1].rect.right, p.levels[0].rect.left + 4) << "to the left";
}

// Rows 1 and 2 are a separator and a disabled entry, so only 0 and 3 can become hot. Up with
// nothing hot starts at the end, Down from 3 wraps to 0, and Up from 0 goes back to 3.
TEST_F(Menus, UpAndDownWrap) {
  open({command("A", 1), MenuEntry::separator(), command("B", 2, false), command("C", 3)});
  EXPECT_EQ(probe().levels[0].hot, std::nullopt) << "a mouse-opened context menu starts without a hot row";
  press(VK_UP);
  EXPECT_EQ(probe().levels[0].hot, 3u);
  press(VK_DOWN);
  EXPECT_EQ(probe().levels[0].hot, 0u);
  press(VK_UP);
  EXPECT_EQ(probe().levels[0].hot, 3u);
  ASSERT_GE(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events.back(), MenuEvent::hot(3));
}

TEST_F(Menus, EscClosesOneLevelAtATime) {
  open({MenuEntry::submenu("One", {MenuEntry::submenu("Two", {command("X", 1)})})}, 10, 10, true);
  press(VK_RIGHT);
  press(VK_RIGHT);
  ASSERT_EQ(probe().levels.size(), 3u);
  // Taken before Esc, since the probe no longer lists the level afterwards.
  const HWND deepest = probe().levels[2].window;
  press(VK_ESCAPE);
  EXPECT_EQ(probe().levels.size(), 2u);
  EXPECT_EQ(probe().active_level, 1u);
  EXPECT_FALSE(IsWindow(deepest)) << "destroyed by the flush";
  press(VK_ESCAPE);
  EXPECT_EQ(probe().levels.size(), 1u);
  // Dropping a submenu is not a close for the receiver; Closed comes only when the last level
  // goes.
  EXPECT_EQ(recorder.count(Kind::Closed), 0u);
  press(VK_ESCAPE);
  EXPECT_FALSE(active_menu());
  EXPECT_EQ(recorder.events.back(), MenuEvent::closed());
}

TEST_F(Menus, EscClosesOnlyASubmenuThePointerOpened) {
  open({command("A", 1), MenuEntry::submenu("More", {command("B", 2)})});
  MenuProbe p = probe();
  // 4 DIP of margin, one 32 DIP row and half a row more give y = 52, the middle of the second row.
  // The other tests build their row positions the same way.
  mouse(p.levels[0].window, WM_MOUSEMOVE, row_point(p.levels[0], 96, 50, 4 + 32 + 16));  // rests on "More"
  ASSERT_TRUE(test::pump_until([&] { return probe().levels.size() == 2; }, 30'000));
  ASSERT_EQ(probe().active_level, 0u) << "the pointer stayed on the parent";
  press(VK_ESCAPE);
  EXPECT_TRUE(active_menu()) << "the menu stays open";
  EXPECT_EQ(probe().levels.size(), 1u);
  EXPECT_EQ(probe().levels[0].hot, 1u);
  EXPECT_EQ(recorder.count(Kind::Closed), 0u);
  // The pointer still rests on "More", so this waits out the full delay to show that Esc left no
  // timer armed.
  test::pump(probe().submenu_delay + 50);
  EXPECT_EQ(probe().levels.size(), 1u) << "no timer opens it again";
  press(VK_ESCAPE);
  EXPECT_FALSE(active_menu());
}

// The keys walk 0 to 1, back to 0, around to 2 and forward to 0, which gives the four switches
// compared below. Each switch replaces the open level instead of adding one.
TEST_F(Menus, LeftAndRightGoAroundTheBar) {
  open_bar({{command("&New", 1)}, {command("&Copy", 2)}, {command("&Help", 3)}}, 0, true);
  EXPECT_EQ(probe().levels[0].hot, 0u) << "a keyboard-opened bar menu starts hot";
  press(VK_RIGHT);
  EXPECT_EQ(probe().bar_index, 1u);
  ASSERT_GE(recorder.events.size(), 2u);
  // A switch by key appends the hot event and then BarSwitched, so the hot one is second from the
  // end. Its 2 is the id of "&Copy", which is row 0 of its menu.
  EXPECT_EQ(recorder.events[recorder.events.size() - 2], MenuEvent::hot(2)) << "the new level reports first";
  press(VK_LEFT);
  press(VK_LEFT);
  EXPECT_EQ(probe().bar_index, 2u) << "wraps to the last";
  press(VK_RIGHT);
  EXPECT_EQ(probe().bar_index, 0u) << "and back to the first";
  std::vector<MenuEvent> switches;
  for (const MenuEvent& e : recorder.events) {
    if (e.kind == Kind::BarSwitched) switches.push_back(e);
  }
  EXPECT_EQ(switches, (std::vector{MenuEvent::bar_switched(1), MenuEvent::bar_switched(0), MenuEvent::bar_switched(2),
                                   MenuEvent::bar_switched(0)}));
  ASSERT_EQ(probe().levels.size(), 1u);
  // Hovering another bar item switches without a hot entry.
  POINT item{70, 10};
  ClientToScreen(owner->window, &item);
  // The point lies over the owner's bar, yet the message goes to the menu level, which has to work
  // out the bar item itself. The level's window is probed anew for each message because a switch
  // replaces the level.
  mouse(probe().levels[0].window, WM_MOUSEMOVE, item);
  EXPECT_EQ(probe().bar_index, 1u);
  EXPECT_EQ(probe().levels[0].hot, std::nullopt);
  // Pressing the open menu's own item closes it.
  mouse(probe().levels[0].window, WM_LBUTTONDOWN, item);
  EXPECT_FALSE(active_menu());
}

// In a bar menu the key-down alone does nothing visible and the character message that follows
// makes the choice. In a context menu neither of them chooses.
TEST_F(Menus, LettersChooseInABarMenuOnly) {
  open({command("&Open", 1), command("&Save", 2)});
  press('S');
  test::menu_key(WM_CHAR, 's');
  EXPECT_TRUE(active_menu()) << "a context menu has no access keys";
  EXPECT_EQ(recorder.count(Kind::Chosen), 0u);
  active_menu()->close();

  open_bar({{command("&Open", 1), command("&Save", 2)}}, 0, false);
  press('S');
  EXPECT_TRUE(active_menu()) << "the character message chooses";
  test::menu_key(WM_CHAR, 's');
  EXPECT_FALSE(active_menu());
  EXPECT_EQ(recorder.events.back(), MenuEvent::chosen(2));
}

// 'G' needs two presses, 'H' and 'J' share one entry, 'K' is disabled and Left has no parent level
// to return to. Each is still consumed, so press returns true while the menu stays open. 'L'
// chooses an entry of a submenu that was never opened.
TEST_F(Menus, ShortcutsChooseOnlyPlainSingleOnesAndDisabledOnesKeepItOpen) {
  open({with_shortcuts(command("Twice", 1), {chord({'G', 0, 0, 0, 0}, true)}),
        with_shortcuts(command("Two", 2), {chord({'H', 0, 0, 0, 0}), chord({'J', 0, 0, 0, 0})}),
        with_shortcuts(command("Off", 3, false), {chord({'K', 0, 0, 0, 0})}),
        MenuEntry::submenu("More", {with_shortcuts(command("Deep", 4), {chord({'L', 0, 0, 0, 0})})})});
  for (WPARAM key : {WPARAM('G'), WPARAM('H'), WPARAM('J'), WPARAM('K'), WPARAM(VK_LEFT)}) {
    EXPECT_TRUE(press(key));
    EXPECT_TRUE(active_menu()) << key;
  }
  EXPECT_EQ(recorder.count(Kind::Chosen), 0u);
  press('L');
  EXPECT_FALSE(active_menu());
  EXPECT_EQ(recorder.events.back(), MenuEvent::chosen(4));
}

TEST_F(Menus, AZeroDelayArmsA1MsTimer) {
  UINT old = 400;
  SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &old, 0);
  if (!SystemParametersInfoW(SPI_SETMENUSHOWDELAY, 0, nullptr, 0)) GTEST_SKIP() << "the delay cannot be set here";
  open({command("A", 1), MenuEntry::submenu("More", {command("B", 2)})});
  // Restored before the first assertion, so a failing check cannot leave the system setting
  // changed. The menu took its delay while opening and keeps 0.
  SystemParametersInfoW(SPI_SETMENUSHOWDELAY, old, nullptr, 0);
  MenuProbe p = probe();
  ASSERT_EQ(p.submenu_delay, 0u);
  // Zero here means that no timer is armed, which is distinct from the 1 ms timer a zero delay
  // leads to.
  EXPECT_EQ(p.submenu_timer_ms, 0u);
  mouse(p.levels[0].window, WM_MOUSEMOVE, row_point(p.levels[0], 96, 50, 4 + 32 + 16));
  EXPECT_EQ(probe().levels.size(), 1u) << "opens on the timer, not at once";
  EXPECT_EQ(probe().submenu_timer_ms, 1u) << "a 1 ms timer, not the usual 400 ms";
  // The timer that was armed opens it; the bound only ends a broken run.
  ASSERT_TRUE(test::pump_until([&] { return probe().levels.size() == 2; }, 30'000));
  EXPECT_EQ(probe().submenu_timer_ms, 0u) << "the timer is gone once it has fired";
  EXPECT_EQ(probe().levels[1].hot, std::nullopt) << "resting opens it without a hot entry";
}

// On the way to a submenu the pointer can cross a sibling row, which schedules a close. Reaching
// the submenu before the delay ends has to cancel it.
TEST_F(Menus, CrossingRowsIntoTheOpenSubmenuKeepsItOpen) {
  open({MenuEntry::submenu("More", {command("B", 2)}), command("A", 1)});
  MenuProbe p = probe();
  mouse(p.levels[0].window, WM_LBUTTONUP, row_point(p.levels[0], 96, 50, 4 + 16));  // a release opens at once
  ASSERT_EQ(probe().levels.size(), 2u);
  mouse(p.levels[0].window, WM_MOUSEMOVE, row_point(p.levels[0], 96, 50, 4 + 32 + 16));  // schedules a close
  // The earlier probe was taken with one level open; the submenu's window is only in a new one.
  p = probe();
  mouse(p.levels[1].window, WM_MOUSEMOVE, row_point(p.levels[1], 96, 50, 4 + 16));  // cancels it
  test::pump(p.submenu_delay + 100);
  EXPECT_EQ(probe().levels.size(), 2u);
}

// Disabled rows and separators alone give a submenu nothing to show, whereas a caption is enough
// to open it. The path {1} is the index of the parent row it came from.
TEST_F(Menus, ASubmenuOfDisabledRowsCannotOpenOneWithACaptionCan) {
  open({MenuEntry::submenu("Dead", {command("Off", 1, false), MenuEntry::separator()}),
        MenuEntry::submenu("Notes", {MenuEntry::caption("Nothing yet")})});
  const MenuProbe p = probe();
  mouse(p.levels[0].window, WM_LBUTTONUP, row_point(p.levels[0], 96, 50, 4 + 16));
  EXPECT_EQ(probe().levels.size(), 1u);
  mouse(p.levels[0].window, WM_LBUTTONUP, row_point(p.levels[0], 96, 50, 4 + 32 + 16));
  ASSERT_EQ(probe().levels.size(), 2u);
  EXPECT_EQ(probe().levels[1].path, std::vector<size_t>{1});
}

// The separator is 9 DIP high and spans 36 to 45, so y = 40 hits it and the middle of "B" is 45 +
// 16 = 61. Releases on the separator, on the margin or beside the level leave the menu open, while
// a press outside closes it.
TEST_F(Menus, ReleasesChooseAndPressesOutsideCloseAndPassOn) {
  open({command("A", 1), MenuEntry::separator(), command("B", 2)});
  MenuProbe p = probe();
  mouse(p.levels[0].window, WM_LBUTTONUP, row_point(p.levels[0], 96, 50, 4 + 32 + 4));  // the separator
  mouse(p.levels[0].window, WM_LBUTTONUP, row_point(p.levels[0], 96, 50, 2));           // the margin
  POINT beside{p.levels[0].rect.right + 5, p.levels[0].rect.top + 10};
  mouse(p.levels[0].window, WM_RBUTTONUP, beside);
  EXPECT_TRUE(active_menu());
  mouse(p.levels[0].window, WM_RBUTTONUP, row_point(p.levels[0], 96, 50, 4 + 32 + 9 + 16));
  EXPECT_FALSE(active_menu());
  EXPECT_EQ(recorder.events.back(), MenuEvent::chosen(2)) << "a right release chooses too";

  open({command("A", 1)}, 10, 10);
  p = probe();
  // Cleared first so that the count below covers just the press passed on by the menu.
  owner->handler->messages.clear();
  // The menu starts at x = 10 and is about 220 wide, so x = 300 is inside the 400 wide owner but
  // clear of the menu.
  POINT in_owner{300, 200};
  ClientToScreen(owner->window, &in_owner);
  mouse(p.levels[0].window, WM_LBUTTONDOWN, in_owner);
  EXPECT_FALSE(active_menu());
  test::pump(30);
  EXPECT_EQ(owner->handler->count(WM_LBUTTONDOWN), 1u) << "the press reaches the window under it";
}

// The first menu has its own recorder, so its Closed is not mixed with the second menu's events.
// It was not opened by keyboard, so no hot event comes before Closed.
TEST_F(Menus, ASecondMenuClosesTheFirstAndNothingFollowsChosen) {
  Recorder first;
  MenuOpening o;
  o.entries = {command("A", 1)};
  open_menu(std::move(o), {owner->window, 0, 0, 1}, first.receiver());
  open({command("B", 2)}, 10, 10, true);
  ASSERT_EQ(first.events, std::vector{MenuEvent::closed()});
  ASSERT_FALSE(recorder.events.empty());
  // Holding the menu past its end lets the test question it and close it a second time.
  std::shared_ptr<ActiveMenu> menu = active_menu();
  bool borrowed_at_delivery = true;
  bool level_alive_at_delivery = true;
  HWND level = probe().levels[0].window;
  recorder.events.clear();
  // While the choice is delivered the state is free and the window gone.
  auto chosen = std::make_shared<std::vector<MenuEvent>>();
  press(VK_RETURN);
  borrowed_at_delivery = !menu->owner();
  level_alive_at_delivery = IsWindow(level);
  EXPECT_EQ(recorder.events, std::vector{MenuEvent::chosen(2)});
  EXPECT_FALSE(borrowed_at_delivery);
  EXPECT_FALSE(level_alive_at_delivery);
  menu->close();
  mouse(level, WM_MOUSEMOVE, {1, 1});
  EXPECT_EQ(recorder.events.size(), 1u) << "nothing after Chosen";
  EXPECT_FALSE(menu->is_open());
}

// Looks at the menu from inside the receiver. Opening by keyboard already delivers a hot event
// before seen and level are set, so the receiver ignores everything but Chosen, which comes after
// both are filled in.
TEST_F(Menus, TheReceiverRunsWithTheStateReleased) {
  std::shared_ptr<ActiveMenu> seen;
  bool owner_readable = false;
  bool levels_gone = false;
  MenuOpening o;
  o.entries = {command("A", 7)};
  o.keyboard = true;
  HWND level = nullptr;
  open_menu(std::move(o), {owner->window, 0, 0, 1}, [&](const MenuEvent& e) {
    if (e.kind != Kind::Chosen) return;
    owner_readable = seen && seen->owner() == owner->window;  // none while borrowed
    levels_gone = !IsWindow(level);
  });
  seen = active_menu();
  level = probe().levels[0].window;
  press(VK_SPACE);
  EXPECT_TRUE(owner_readable);
  EXPECT_TRUE(levels_gone);
}

// Opening gives menu start, focus on the first row and popup start, in that order. Down adds the
// second focus, and Esc ends the menu before its popup.
TEST_F(Menus, AccessibilityEventsGoThroughTheSeam) {
  open({command("A", 1), command("B", 2)}, 10, 10, true);
  press(VK_DOWN);
  press(VK_ESCAPE);
  EXPECT_EQ(log.events, (std::vector<DWORD>{EVENT_SYSTEM_MENUSTART, EVENT_OBJECT_FOCUS, EVENT_SYSTEM_MENUPOPUPSTART,
                                            EVENT_OBJECT_FOCUS, EVENT_SYSTEM_MENUEND, EVENT_SYSTEM_MENUPOPUPEND}));
}

Result<std::shared_ptr<DrawCache>, HRESULT> no_cache() { return Err(E_FAIL); }

TEST_F(Menus, ADrawCacheFailureClosesInsteadOfStopping) {
  set_menu_cache_factory(no_cache);
  open({command("A", 1)});
  // A null factory brings back the normal one, without which the second open would fail as well.
  set_menu_cache_factory(nullptr);
  EXPECT_EQ(recorder.events, std::vector{MenuEvent::closed()});
  EXPECT_FALSE(active_menu());
  open({command("A", 1)});
  EXPECT_TRUE(active_menu()) << "the next menu makes its cache";
}

TEST_F(Menus, TheToolkitReceiverPostsMenuNews) {
  std::vector<std::pair<WPARAM, LPARAM>> news;
  // Returning nullopt leaves the message to the window's usual handling; the hook only listens.
  owner->handler->on_message = [&](HWND, UINT message, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (message == menu_news_message()) news.emplace_back(w, l);
    return std::nullopt;
  };
  MenuRequest request;
  request.node = NodeId{3, 9};
  request.items = {command("A", 5)};
  request.from_keyboard = true;
  show_menu(owner->window, std::move(request), 0, 0, 1, 0x1234);
  press(VK_RETURN);
  // The news is posted, so it reaches the owner only once messages are pumped. Two arrive: the hot
  // row from the keyboard opening, then the choice, which must bring back the node and the 0x1234
  // given to show_menu.
  test::pump(30);
  ASSERT_EQ(news.size(), 2u);
  const auto last = decode_menu_news(news[1].first, news[1].second);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, (MenuNews{{3, 9}, 0x1234, MenuEvent::chosen(5)}));
  // The hook refers to the local news vector, and TearDown still pumps messages after that vector
  // is gone.
  owner->handler->on_message = nullptr;
}

// Paints the open menu's first level into a display list.
DisplayList record_level(uint32_t dpi) {
  // Painting by hand needs the menu's cache and paint method, which are reached through its
  // concrete type. With no menu open the result is an empty list.
  auto menu = std::dynamic_pointer_cast<menu_detail::SharedMenu>(active_menu());
  DisplayList list;
  if (!menu) return list;
  const float scale = dpi / 96.0f;
  DrawContext context = new_draw_context(std::make_unique<DisplayListPainter>(list, scale), menu->cache());
  draw_set_transform(context, scale, 0, 0);
  menu->paint(probe_open_menu()->levels[0].window, context);
  return list;
}

// Callers depend on the row order: the pixel test relabels rows 0 and 2 and looks for the badge on
// row 2. The last row is disabled but has both a shortcut and a badge, to show which of them is
// still drawn.
std::vector<MenuEntry> sample_menu() {
  MenuEntry check = with_shortcuts(command("Show grid", 1), {chord({'G', 1, 0, 0, 0})});
  check.mark = MenuEntry::Mark::Check;
  MenuEntry radio = command("Fit width", 2);
  radio.mark = MenuEntry::Mark::Radio;
  MenuEntry badge = command("Convert", 3);
  badge.badge = "New";
  MenuEntry off = with_shortcuts(command("Print", 4, false), {chord({'P', 1, 0, 0, 0})});
  off.badge = "Soon";
  return {check, radio, badge, MenuEntry::separator(), MenuEntry::submenu("Open with", {command("Editor", 5)}), off};
}

TEST_F(Menus, PaintingRecordsRowsMarksAndAlpha) {
  open(sample_menu(), 10, 10, true);
  const DisplayList list = record_level(96);
  bool disabled_label = false, disabled_badge_full = false, keycap_texts = false, chevron = false, dot = false;
  // Counted instead of flagged, so that a highlight on a second row fails the test too.
  size_t highlight = 0;
  for (const DrawCommand& c : list.commands()) {
    if (const auto* t = std::get_if<cmd::Text>(&c)) {
      if (t->text == "Print") disabled_label = std::abs(t->alpha - 0.45f) < 1e-4f;
      if (t->text == "Soon") disabled_badge_full = t->alpha == 1;
      if (t->text == "P") ADD_FAILURE() << "a disabled row draws no keycaps";
      if (t->text == "G") keycap_texts = true;
    }
    if (const auto* f = std::get_if<cmd::Fill>(&c)) {
      // The highlight is black at 5 percent. Alpha is compared with a small tolerance because it
      // is a float.
      if (f->color == 0x000000 && std::abs(f->alpha - 0.05f) < 1e-4f) ++highlight;
      if (f->color == 0x2563D9 && f->rect.width == 6) dot = true;
    }
    if (const auto* l = std::get_if<cmd::Line>(&c)) chevron = chevron || std::abs(l->width - 1.3f) < 1e-4f;
  }
  EXPECT_TRUE(disabled_label);
  EXPECT_TRUE(disabled_badge_full);
  EXPECT_TRUE(keycap_texts);
  EXPECT_TRUE(chevron);
  EXPECT_TRUE(dot);
  EXPECT_EQ(highlight, 1u) << "only the hot row";
}

// The screen's pixels of a painted menu: background, highlight, badge.
void expect_menu_pixels(HWND owner_window, Recorder& recorder, bool korean) {
  set_ui_language(korean ? 1 : 2);
  std::vector<MenuEntry> rows = sample_menu();
  if (korean) {
    rows[0].label = "격자 보기";
    rows[2].label = "변환";
    rows[2].badge = "새 기능";
  }
  // Uses the owner's real dpi, not a fixed scale of 1, so that the positions computed by px match
  // what is on the screen.
  const uint32_t dpi = GetDpiForWindow(owner_window);
  MenuOpening o;
  o.entries = rows;
  o.keyboard = true;
  o.x = 10;
  o.y = 10;
  open_menu(std::move(o), {owner_window, 0, 0, dpi / 96.0f}, recorder.receiver());
  const MenuProbe p = *probe_open_menu();
  const HWND level = p.levels[0].window;
  // Gives the level time to paint before the screenshot and the pixel reads.
  test::pump(150);

  const auto px = [&](float dip) { return round_px(double{dip} * dpi / 96); };
  const auto work = window_work_area(owner_window);
  ASSERT_TRUE(work);
  EXPECT_GE(p.levels[0].rect.left, work->left);
  EXPECT_LE(p.levels[0].rect.bottom, work->bottom);
  const float w = p.levels[0].width;
  test::save_screenshot(RECT{p.levels[0].rect.left - 10, p.levels[0].rect.top - 10, p.levels[0].rect.right + 10,
                       p.levels[0].rect.bottom + 10},
                  korean ? "menu-ko.bmp" : "menu-en.bmp");

  EXPECT_TRUE(test::close_to(test::client_pixel(level, px(2), px(2)), 0xFBFBFC, 3)) << "background";
  // Black at 5 percent over the background: 0xFB is 251, and 251 * 0.95 is about 238, or 0xEE;
  // 0xFC becomes 0xEF in the same way. The sample sits 7 DIP from the right edge.
  EXPECT_TRUE(test::close_to(test::client_pixel(level, px(w - 7), px(4 + 16)), 0xEEEEEF, 3)) << "the hot row";
  EXPECT_TRUE(test::close_to(test::client_pixel(level, px(w - 7), px(4 + 32 + 16)), 0xFBFBFC, 3)) << "a plain row";
  // The badge pill ends 14 DIP from the right edge (no shortcuts on that row).
  EXPECT_TRUE(test::close_to(test::client_pixel(level, px(w - 16), px(4 + 64 + 16)), 0xECECF1, 3)) << "badge";
  active_menu()->close();
  set_ui_language(2);
}

// Both runs share one owner and recorder, which works because each closes its menu and sets the
// language back to 2 at its end.
TEST_F(Menus, ScreenPixelsInEnglishAndKorean) {
  if (!test::running_on_wine()) GTEST_SKIP();
  expect_menu_pixels(owner->window, recorder, false);
  expect_menu_pixels(owner->window, recorder, true);
}

}  // namespace menu_test
}  // namespace velk::kit
