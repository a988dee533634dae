// The console window on the screen at the prefix's dpi: its client and
// minimum tracking sizes, the background and the top line read back, a line
// logged while it is open drawn after one poll, Escape (real key input)
// closing it with the view handed back, and the key bound to ConsoleDock
// queued as the viewer's command.
#include <gtest/gtest.h>

#include "app/win/console_window.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/console/tests/fake_ring.h"
#include "kit/ui/theme.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/tooltip.h"

namespace velk::app {
namespace console_window_test {

using kit::test::client_pixel;
using kit::test::close_to;
using kit::test::pump;
using kit::test::pump_until;

constexpr uint32_t kBackground = 0xF4F4F6;
constexpr uint32_t kTopLine = 0xE1E1E7;

// Stands in for the viewer and only writes down what the window asks for. No request is acted on:
// after dock() or run_command() the window stays open until the test or OpenConsole closes it.
struct RecordingSink final : ConsoleTaskSink {
  std::vector<std::pair<POINT, bool>> drags;
  ConsoleViewPtr returned;
  int docks = 0;
  std::vector<CommandId> commands;
  std::vector<bool> milliseconds;
  void drag(POINT point, bool released) override { drags.emplace_back(point, released); }
  std::optional<kit::PlacedRect> returned_rect;
  // Takes over the view, which keeps its model readable after the window has gone. A non-null
  // `returned` is also what the Escape test waits for.
  void give_back(ConsoleViewPtr view, std::optional<kit::PlacedRect> rect) override {
    returned = std::move(view);
    returned_rect = rect;
  }
  void dock() override { ++docks; }
  void run_command(CommandId command) override { commands.push_back(command); }
  void store_milliseconds(bool shown) override { milliseconds.push_back(shown); }
};

uint32_t screen_dpi() { return GetDpiForSystem(); }

// One open console with a viewer window, a fake log ring and a recording sink behind it. A
// constructor cannot use ASSERT, so a failed opening shows only as a null `window`, which the
// tests check first. The destructor closes the console before the members go, so the viewer
// outlives it.
struct OpenConsole {
  std::shared_ptr<test::FakeRing> ring = std::make_shared<test::FakeRing>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::unique_ptr<kit::test::TestWindow> viewer;
  HWND window = nullptr;
  float scale = 1;

  // `docked_at`: the view comes from the viewer's dock, drawn there at that
  // origin (DIP) in the viewer's client area.
  explicit OpenConsole(std::optional<kit::WindowPlacement> remembered = std::nullopt,
                       std::optional<std::pair<float, float>> docked_at = std::nullopt,
                       RECT viewer_rect = {0, 0, 900, 600}) {
    kit::set_theme_flag(1);
    viewer = kit::test::open_test_window(viewer_rect.left, viewer_rect.top, viewer_rect.right - viewer_rect.left,
                                         viewer_rect.bottom - viewer_rect.top, WS_OVERLAPPEDWINDOW);
    ConsoleModel model;
    model.source = ring;
    // A fixed day keeps the model independent of the clock.
    model.today = [] { return std::string("2025-03-07"); };
    ConsoleWindowOptions options{.log_file = "C:\\velkview.log",
                                 .viewer = viewer->window,
                                 .remembered = remembered,
                                 .viewer_dpi = screen_dpi(),
                                 .ui_percent = 100,
                                 .activate = true,
                                 .cache = kit::test::test_cache()};
    // Worked out from the same dpi and percentage the window is given, so the tests can turn DIP
    // into the window's pixels: 1.5 at 144 dpi and 100 percent.
    scale = console_window_scale(options.viewer_dpi, options.ui_percent);
    ConsoleViewPtr view = new_console_view(std::move(model), 1.0f);
    // Has to be set before the view moves into the window: the dock test checks that opening
    // clears it.
    view->window.embedding_origin = docked_at;
    window = open_console_window(std::move(view), options, sink);
    // With a null window the condition never holds, and the wait simply runs out after ten
    // seconds.
    pump_until([&] { return window && kit::is_window_painted(window); }, 10000);
    pump(100);
  }
  ~OpenConsole() {
    // Tests that closed the window themselves leave a stale handle here, which IsWindow turns
    // away. The view that comes back is dropped, as nobody needs it any more.
    if (window && IsWindow(window)) close_console_window();
    pump(50);
  }
  RECT client() const {
    // A client rectangle starts at 0, 0, so its right and bottom serve as width and height.
    RECT rc{};
    GetClientRect(window, &rc);
    return rc;
  }
  // Pumps until the window's next poll has read the ring and it repainted.
  bool wait_for_poll(size_t reads_before) {
    // The comma expression runs only once the ring has been read: it forces a repaint at once,
    // pumps a little longer and yields true. A timeout gives false without repainting.
    return pump_until([&] { return ring->reads > reads_before; }, 20000) &&
           (RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW), pump(50), true);
  }
};

// Real input goes to whichever window has the keyboard, so callers bring the console to the
// foreground first. With shift the order is shift down, key down, key up, shift up, four events;
// without it two.
void press_key(WORD vk, bool shift = false) {
  std::vector<INPUT> inputs;
  auto key = [&](WORD code, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = code;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(in);
  };
  if (shift) key(VK_SHIFT, false);
  key(vk, false);
  key(vk, true);
  if (shift) key(VK_SHIFT, true);
  // One call for the whole sequence, so no other input can slip in between the shift and the key.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// With VELK_CONSOLE_SHOT naming a folder, the window's screen pixels go to
// <name>.bmp there, for a person to look at.
void save_screen_shot(HWND window, const char* name) {
  const char* folder = std::getenv("VELK_CONSOLE_SHOT");
  if (!folder) return;
  velk::kit::test::save_window_bmp(window,
                                   std::string(folder) + "/" + name + "-" + std::to_string(screen_dpi()) + ".bmp");
}

TEST(ConsoleWindow, ClientAndMinimumSizesAtTheScreensDpi) {
  // Without the variable any dpi is accepted; with it, a prefix set up at another dpi fails here
  // and not in a confusing size check later.
  if (const char* want = std::getenv("VELK_EXPECT_DPI")) ASSERT_EQ(screen_dpi(), static_cast<uint32_t>(std::atoi(want)));
  OpenConsole console;
  ASSERT_TRUE(console.window);
  EXPECT_EQ(console_window_record().window, console.window);

  // Starts as the wanted client size and is grown in place by the frame. Left and top become
  // negative, so the outer size is the difference of the edges, not right and bottom.
  RECT outer{0, 0, static_cast<LONG>(1120 * console.scale), static_cast<LONG>(760 * console.scale)};
  AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
  const std::optional<RECT> work = kit::window_work_area(console.viewer->window);
  ASSERT_TRUE(work);
  RECT frame{};
  GetWindowRect(console.window, &frame);
  const RECT client = console.client();
  // The exact client size can be asked for only where the whole window fits. At 144 dpi the client
  // alone is 1680 x 1140, too tall for a 1080-pixel screen, and the other branch applies.
  if (outer.right - outer.left <= work->right - work->left && outer.bottom - outer.top <= work->bottom - work->top) {
    EXPECT_EQ(client.right, static_cast<LONG>(1120 * console.scale));
    EXPECT_EQ(client.bottom, static_cast<LONG>(760 * console.scale));
  } else {
    // Limited to the work area: the whole window lies inside it.
    EXPECT_GE(frame.left, work->left);
    EXPECT_GE(frame.top, work->top);
    EXPECT_LE(frame.right, work->right);
    EXPECT_LE(frame.bottom, work->bottom);
  }

  MINMAXINFO info{};
  // Asks the window directly for the limits it would give Windows. `info` starts at zero, so a
  // window that left them unset would fail the comparison.
  SendMessageW(console.window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, static_cast<LONG>(640 * console.scale));
  EXPECT_EQ(info.ptMinTrackSize.y, static_cast<LONG>(360 * console.scale));
  // Plain numbers that do not pass through console.scale, so a wrong scale cannot cancel out on
  // both sides: 640 * 1.5 = 960 and 360 * 1.5 = 540.
  if (screen_dpi() == 144) {
    EXPECT_EQ(info.ptMinTrackSize.x, 960);
    EXPECT_EQ(info.ptMinTrackSize.y, 540);
  }
}

TEST(ConsoleWindow, BackgroundTopLineAndALoggedLineOnScreen) {
  OpenConsole console;
  ASSERT_TRUE(console.window);
  const RECT client = console.client();
  const int mid_x = client.right / 2;
  EXPECT_TRUE(close_to(client_pixel(console.window, mid_x, 0), kTopLine, 6))
      << std::hex << client_pixel(console.window, mid_x, 0);

  // The list's first row sits below the toolbar; find the toolbar's rule first.
  // A row of the list: 6 DIP of padding under the toolbar, 22 DIP high.
  ConsoleView* view = nullptr;
  // The view stays owned by the window's state, so the borrowed pointer is good only while the
  // window is open. If the callback is not run it stays null and the next check stops the test.
  kit::with_window_handler<ConsoleWindowState>(
      console.window, std::function<void(ConsoleWindowState&)>([&](ConsoleWindowState& s) { view = s.view.get(); }));
  ASSERT_TRUE(view);
  const kit::Rect list = kit::node_layout_rect(view->window.tree, view->ids.list);
  // Half of the 22 DIP row height below the list's top, so that the scan line crosses the letters
  // and not the gap between rows.
  const int row_y = static_cast<int>((list.y + 11) * console.scale);
  const int text_left = static_cast<int>((list.x + 4) * console.scale), text_right = client.right - 20;
  // Samples every second pixel along the row and counts those further than 40 from the background,
  // so faint smoothing at the edges of letters does not count as text.
  const auto dark_pixels = [&] {
    int n = 0;
    for (int x = text_left; x < text_right; x += 2) {
      const uint32_t p = client_pixel(console.window, x, row_y);
      if (!close_to(p, kBackground, 40)) ++n;
    }
    return n;
  };
  // The row has to be empty first; otherwise the count after the push would not show that the new
  // line was drawn.
  EXPECT_TRUE(close_to(client_pixel(console.window, mid_x, row_y), kBackground, 2));
  EXPECT_EQ(dark_pixels(), 0);

  // Taken before the push, as wait_for_poll needs the count from before the read that brings the
  // line in.
  const size_t reads = console.ring->reads;
  // The run of wide letters puts plenty of ink on the scan line, well over the ten samples asked
  // for below. The Korean part is not checked by itself, only through the total.
  console.ring->push(test::log_line("warning", "book", "WWWWWWWW MMMMMMMM \uCC45\uC744 \uC5F4\uC9C0 \uBABB\uD588\uC2B5\uB2C8\uB2E4 Couldn't open the book"));
  ASSERT_TRUE(console.wait_for_poll(reads));
  EXPECT_EQ(view->model.store->len(), 1u);
  EXPECT_GT(dark_pixels(), 10);
  save_screen_shot(console.window, "console");
}

TEST(ConsoleWindow, EscapeClosesAndHandsTheViewBack) {
  OpenConsole console;
  ASSERT_TRUE(console.window);
  // This one line marks the model: finding it in the returned view's store shows that the view
  // came back with its contents and was not made anew.
  console.ring->push(test::log_line("info", "app", "kept across the close"));
  const size_t reads = console.ring->reads;
  ASSERT_TRUE(console.wait_for_poll(reads));
  SetForegroundWindow(console.window);
  SetFocus(console.window);
  // The result is not checked here. If the window does not reach the foreground, the key goes
  // elsewhere and the wait for the returned view fails instead.
  pump_until([&] { return GetForegroundWindow() == console.window; }, 3000);
  RECT before{};
  // Has to be read while the window exists, to compare with the rectangle the sink receives after
  // the close.
  ASSERT_TRUE(GetWindowRect(console.window, &before));
  press_key(VK_ESCAPE);
  ASSERT_TRUE(pump_until([&] { return console.sink->returned != nullptr; }, 10000));
  // Checked straight after the view arrives: the window must already be gone by the time it is
  // handed back.
  EXPECT_FALSE(IsWindow(console.window));
  ASSERT_TRUE(console.sink->returned_rect) << "read before the window went";
  EXPECT_EQ(*console.sink->returned_rect,
            (kit::PlacedRect{before.left, before.top, before.right - before.left, before.bottom - before.top}));
  EXPECT_FALSE(console_window_record().present);
  EXPECT_EQ(console.sink->returned->model.store->len(), 1u);
  // Closing by Escape is neither a dock request nor a viewer command, so give_back is the only one
  // of the three to have been called.
  EXPECT_EQ(console.sink->docks, 0);
  EXPECT_TRUE(console.sink->commands.empty());
}

TEST(ConsoleWindow, TheConsoleDockKeyQueuesTheViewersCommand) {
  OpenConsole console;
  ASSERT_TRUE(console.window);
  SetForegroundWindow(console.window);
  SetFocus(console.window);
  pump_until([&] { return GetForegroundWindow() == console.window; }, 3000);
  press_key(VK_OEM_3, true);
  ASSERT_TRUE(pump_until([&] { return !console.sink->commands.empty(); }, 10000));
  // Comparing the whole list also catches a key press that queues its command twice.
  EXPECT_EQ(console.sink->commands, (std::vector<CommandId>{CommandId::ConsoleDock}));
  EXPECT_TRUE(IsWindow(console.window));

  // The viewer's side closes it: the view comes back with its rectangle.
  ClosedConsole closed = close_console_window();
  ASSERT_TRUE(closed.view);
  EXPECT_TRUE(closed.rect);
  EXPECT_FALSE(IsWindow(console.window));
  EXPECT_EQ(console.sink->returned, nullptr);  // closing from the viewer queues no return task
}

TEST(ConsoleWindow, ARememberedRectangleOffEveryMonitorComesBack) {
  // The rectangle would span 9000 to 9700 across and 9000 to 9500 down, beyond any usual desktop.
  // It is also marked as maximized, yet the window is expected to open unmaximized.
  OpenConsole console(kit::WindowPlacement{.x = 9000, .y = 9000, .width = 700, .height = 500, .maximized = true});
  ASSERT_TRUE(console.window);
  // Taken from the console and not from the viewer, so the limits are those of the monitor the
  // window ended up on.
  const std::optional<RECT> work = kit::window_work_area(console.window);
  ASSERT_TRUE(work);
  RECT frame{};
  GetWindowRect(console.window, &frame);
  EXPECT_GE(frame.left, work->left);
  EXPECT_GE(frame.top, work->top);
  EXPECT_LE(frame.right, work->right);
  EXPECT_LE(frame.bottom, work->bottom);
  EXPECT_FALSE(IsZoomed(console.window));
}

// Null when the window has no ConsoleWindowState to offer. The pointer is borrowed from that state
// and must not be used after the window closes.
ConsoleView* view_of(HWND window) {
  ConsoleView* view = nullptr;
  kit::with_window_handler<ConsoleWindowState>(
      window, std::function<void(ConsoleWindowState&)>([&](ConsoleWindowState& s) { view = s.view.get(); }));
  return view;
}

// A real left click at the middle of a node of the window's view.
void click_node(const OpenConsole& console, const ConsoleView& view, kit::NodeId id) {
  const kit::Rect r = kit::node_layout_rect(view.window.tree, id);
  // Layout is in DIP from the client area's corner. A node at x = 100, 40 wide, at scale 1.5 gives
  // (100 + 20) * 1.5 = 180 pixels, which ClientToScreen then moves to the desktop.
  POINT at{static_cast<LONG>((r.x + r.width / 2) * console.scale), static_cast<LONG>((r.y + r.height / 2) * console.scale)};
  ClientToScreen(console.window, &at);
  SetCursorPos(at.x, at.y);
  // Lets the window handle the pointer's move before the button goes down.
  pump(50);
  std::vector<INPUT> inputs(2);
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  // The button events carry no position of their own and act wherever SetCursorPos left the
  // pointer.
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, inputs.data(), sizeof(INPUT));
}

// The view undocked from the viewer takes the mouse and typing in its own
// window as it did in the dock: a tab chosen by a click, a filter typed, the
// list scrolled by the wheel.
TEST(ConsoleWindow, AViewFromTheDockTakesClicksTypingAndTheWheel) {
  // The view is marked as drawn 420 DIP down in the viewer. Were that origin kept, clicks in the
  // new window could miss their nodes by that much.
  OpenConsole console(std::nullopt, std::pair{0.0f, 420.0f});
  ASSERT_TRUE(console.window);
  // 200 rows of 22 DIP make 4400 DIP, far more than the window's height, so there is something to
  // scroll. Even numbers are info and odd ones error.
  for (int i = 0; i < 200; ++i) console.ring->push(test::log_line(i % 2 ? "error" : "info", "app", "line " + std::to_string(i)));
  ASSERT_TRUE(console.wait_for_poll(console.ring->reads));
  ConsoleView* view = view_of(console.window);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->window.embedding_origin) << "drawn at its own window's origin";
  SetForegroundWindow(console.window);
  pump_until([&] { return GetForegroundWindow() == console.window; }, 3000);

  const kit::Rect list = kit::node_layout_rect(view->window.tree, view->ids.viewport);
  // Read after the lines are in, so that the wheel is the change being measured and not the list
  // following its end.
  const float before = kit::node_at(view->window.tree, view->ids.viewport).scroll_y;
  POINT at{static_cast<LONG>((list.x + list.width / 2) * console.scale),
           static_cast<LONG>((list.y + list.height / 2) * console.scale)};
  ClientToScreen(console.window, &at);
  // The pointer is put over the middle of the list first, so that the turn of the wheel is meant
  // for it.
  SetCursorPos(at.x, at.y);
  pump(50);
  INPUT wheel{};
  wheel.type = INPUT_MOUSE;
  wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
  wheel.mi.mouseData = DWORD(WHEEL_DELTA);  // up, away from the end the list follows
  SendInput(1, &wheel, sizeof(INPUT));
  // Any change of the offset will do; how far one notch scrolls is left open.
  ASSERT_TRUE(pump_until([&] { return kit::node_at(view->window.tree, view->ids.viewport).scroll_y != before; }, 5000))
      << "the wheel scrolled the list";

  click_node(console, *view, view->ids.tabs[1]);  // Error
  // The tab's index and the filter's value are not the same number: tabs[1] sets level_filter to
  // 0.
  ASSERT_TRUE(pump_until([&] { return view->model.level_filter == 0; }, 5000)) << "the Error tab took the click";

  click_node(console, *view, view->ids.filter);
  // Gives the filter time to take the click before the key is sent.
  pump(100);
  // Virtual key codes of the digits equal their characters, so '7' can be passed as it is.
  press_key('7');
  ASSERT_TRUE(pump_until([&] { return view->model.filter_text == "7"; }, 5000)) << "the filter took the key";
}

// Without a remembered rectangle the window is centred over the viewer,
// within the work area.
TEST(ConsoleWindow, CentredOverTheViewer) {
  // The viewer's middle is at (400 + 888) / 2 = 644, so a console 1120 pixels wide would start at
  // 644 - 560 = 84.
  OpenConsole console(std::nullopt, std::nullopt, RECT{400, 0, 888, 764});
  ASSERT_TRUE(console.window);
  RECT frame{}, viewer{};
  ASSERT_TRUE(GetWindowRect(console.window, &frame));
  ASSERT_TRUE(GetWindowRect(console.viewer->window, &viewer));
  const std::optional<RECT> work = kit::window_work_area(console.window);
  ASSERT_TRUE(work);
  const LONG width = frame.right - frame.left, height = frame.bottom - frame.top;
  EXPECT_LE(width, work->right - work->left);
  EXPECT_LE(height, work->bottom - work->top);
  // The centre is worked out from the rectangles read back and then kept inside the work area. A
  // console 800 high over a viewer from 0 to 764 gives (764 - 800) / 2 = -18, which a work area
  // starting at 0 turns into 0.
  const LONG want_x = std::clamp<LONG>((viewer.left + viewer.right - width) / 2, work->left, work->right - width);
  const LONG want_y = std::clamp<LONG>((viewer.top + viewer.bottom - height) / 2, work->top, work->bottom - height);
  // One pixel of leeway covers the rounding when an odd difference is halved.
  EXPECT_NEAR(frame.left, want_x, 1);
  EXPECT_NEAR(frame.top, want_y, 1);
}

TEST(ConsoleWindow, TitleBarDragsAndTheDockButtonBecomeViewerTasks) {
  OpenConsole console;
  ASSERT_TRUE(console.window);
  // The same three messages, in the same order, that Windows sends for a title bar drag.
  // SendMessageW returns once each is handled, but the tasks reach the sink later, hence the wait.
  SendMessageW(console.window, WM_ENTERSIZEMOVE, 0, 0);
  RECT moving{};
  GetWindowRect(console.window, &moving);
  SendMessageW(console.window, WM_MOVING, 0, reinterpret_cast<LPARAM>(&moving));
  SendMessageW(console.window, WM_EXITSIZEMOVE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return console.sink->drags.size() == 2; }, 5000));
  // The move gives a drag that is still held, the end of the move one that is released.
  EXPECT_FALSE(console.sink->drags[0].second);
  EXPECT_TRUE(console.sink->drags[1].second);
  // A size drag (no WM_MOVING) gives no drag task.
  SendMessageW(console.window, WM_ENTERSIZEMOVE, 0, 0);
  SendMessageW(console.window, WM_EXITSIZEMOVE, 0, 0);
  // A task that should not come cannot be waited for, so the queue gets a fixed time to deliver
  // one before the count is checked.
  pump(100);
  EXPECT_EQ(console.sink->drags.size(), 2u);

  // A real click on the Dock button, the only dock button of the window form.
  ConsoleView* view = view_of(console.window);
  ASSERT_TRUE(view);
  SetForegroundWindow(console.window);
  pump_until([&] { return GetForegroundWindow() == console.window; }, 3000);
  // The real click needs the console in front, as another window lying over the button would take
  // it.
  click_node(console, *view, view->ids.dock);
  ASSERT_TRUE(pump_until([&] { return console.sink->docks == 1; }, 10000));
  EXPECT_TRUE(IsWindow(console.window));  // the viewer's dock task closes it
}

}  // namespace console_window_test
}  // namespace velk::app
