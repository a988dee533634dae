// The window host: re-entry protection, deferred messages, painting passes
// and the timing log, through a recording handler.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kit/core/os.h"
#include "kit/win/overlay.h"
#include "kit/win/tests/backend_support.h"

namespace velk::kit {
namespace host_test {

using test::open_test_window;
using test::pump;

// Drives real windows of the host through a handler that records its messages and paints. A test
// puts its step in on_message and sends kRun, so the step runs while the handler is busy; other
// messages get nullopt and take their normal way. Results noted inside the step are compared with
// those after SendMessage returns, which shows what was held back, dropped or delivered late.
// Further tests cover painting passes, menus and popups, the creation filter and the main loop.
constexpr UINT kRun = WM_APP + 1;  // the handler runs the test's step

TEST(WindowHost, SizeDuringABusyHandlerReachesItOnceAfterwards) {
  auto w = open_test_window(10, 10, 200, 100);
  ASSERT_TRUE(w);
  size_t sizes_inside = 0;
  w->handler->on_message = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kRun) return std::nullopt;
    // Forgets the messages from creating and showing the window, so that the counts cover this
    // step alone.
    w->handler->messages.clear();
    // Sends WM_SIZE before it returns, while this handler is still running; that is the re-entry
    // the host has to hold back.
    SetWindowPos(window, nullptr, 0, 0, 260, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    // Has to be read inside the step, since the held message arrives before the outer SendMessage
    // returns.
    sizes_inside = w->handler->count(WM_SIZE);
    return 0;
  };
  SendMessageW(w->window, kRun, 0, 0);
  EXPECT_EQ(sizes_inside, 0u) << "not re-entered";
  EXPECT_EQ(w->handler->count(WM_SIZE), 1u) << "delivered once after the call";
  EXPECT_EQ(w->handler->count(WM_MOUSEMOVE), 0u) << "mouse input to a busy handler is dropped";
}

TEST(WindowHost, PaintRefusedWhileBusyBecomesOneInvalidation) {
  auto w = open_test_window(10, 10, 120, 80);
  ASSERT_TRUE(w);
  // Works off the first paints, so that the count taken next stays still until the step.
  pump(30);
  const int before = w->handler->paints;
  w->handler->on_message = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kRun) return std::nullopt;
    // RDW_UPDATENOW forces WM_PAINT during this call instead of leaving it to the message loop, so
    // it meets the busy handler.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return 0;
  };
  SendMessageW(w->window, kRun, 0, 0);
  EXPECT_EQ(w->handler->paints, before) << "no paint inside the busy call";
  EXPECT_TRUE(GetUpdateRect(w->window, nullptr, FALSE)) << "invalidated again afterwards";
  pump(50);
  // Exactly one paint makes up for the refused one; a region that was never validated would lead
  // to more.
  EXPECT_EQ(w->handler->paints, before + 1);
}

TEST(WindowHost, CloseDuringABusyHandlerWaitsAndThenCloses) {
  auto w = open_test_window(10, 10, 120, 80);
  ASSERT_TRUE(w);
  bool alive_inside = false;
  w->handler->on_message = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kRun) return std::nullopt;
    SendMessageW(window, WM_CLOSE, 0, 0);
    // Default handling of WM_CLOSE destroys the window at once, which would pull it away from
    // under the running handler.
    alive_inside = IsWindow(window) != FALSE;
    return 0;
  };
  SendMessageW(w->window, kRun, 0, 0);
  EXPECT_TRUE(alive_inside) << "the system's close did not destroy the window under its handler";
  // The late close goes to the handler first. As it answers nullopt, the default handling then
  // destroys the window.
  EXPECT_EQ(w->handler->count(WM_CLOSE), 1u);
  EXPECT_FALSE(IsWindow(w->window)) << "the handler left the close to the system: closed once free";
}

TEST(WindowHost, DestroyDuringABusyHandlerReachesItAfterwards) {
  auto w = open_test_window(10, 10, 120, 80);
  ASSERT_TRUE(w);
  test::RecordingHandler* handler = w->handler;
  std::shared_ptr<WindowCell> cell = w->cell;  // keeps the handler alive to look at
  // Starts at a value the step cannot produce, so the check for 0 below fails if the step did not
  // run.
  size_t destroys_inside = 99;
  handler->on_message = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kRun) return std::nullopt;
    // The system destroys the window within this call, so the handler hears WM_DESTROY only when
    // the handle is already gone.
    DestroyWindow(window);
    destroys_inside = handler->count(WM_DESTROY);
    return 0;
  };
  SendMessageW(w->window, kRun, 0, 0);
  EXPECT_EQ(destroys_inside, 0u);
  EXPECT_EQ(handler->count(WM_DESTROY), 1u) << "the handler learns its window is gone";
  EXPECT_FALSE(is_host_window(w->window));
}

TEST(WindowHost, StaleDeferredMessagesAreDroppedAndBusyOnesWait) {
  auto a = open_test_window(10, 10, 100, 60);
  auto b = open_test_window(120, 10, 100, 60);
  ASSERT_TRUE(a && b);
  // Queued for a window that is destroyed before the queue runs; the record must be thrown away
  // and not be sent to a dead handle.
  defer_window_message(a->window, WM_APP + 7, 0, 0);
  DestroyWindow(a->window);
  run_deferred_work();  // the record of a gone window is dropped
  size_t inside = 99;
  b->handler->on_message = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kRun) return std::nullopt;
    defer_window_message(window, WM_APP + 8, 0, 0);
    // Running the queue from inside a handler is allowed. A message for a busy window stays where
    // it is.
    run_deferred_work();  // still busy: stays queued
    inside = b->handler->count(WM_APP + 8);
    return 0;
  };
  SendMessageW(b->window, kRun, 0, 0);
  EXPECT_EQ(inside, 0u);
  // Delivered once the handler is free and before SendMessage returns, with no pumping of the
  // message loop.
  EXPECT_EQ(b->handler->count(WM_APP + 8), 1u);
}

TEST(WindowHost, DeferredTasksRunAfterTheMessageInOrder) {
  auto w = open_test_window(10, 10, 100, 60);
  ASSERT_TRUE(w);
  std::string order;
  w->handler->on_message = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kRun) return std::nullopt;
    // Tasks run after this handler has returned, so what they capture by reference has to live
    // longer than the call, as order does.
    post_deferred_task([&] {
      order += "1";
      post_deferred_task([&] { order += "3"; });  // the run takes the queue again at its end
    });
    post_deferred_task([&] { order += "2"; });
    order += "h";
    return 0;
  };
  SendMessageW(w->window, kRun, 0, 0);
  // The handler finishes first and adds h. The run then takes tasks 1 and 2 together; 1 queues
  // another, which has to wait until 2 is done, giving h123.
  EXPECT_EQ(order, "h123");
  run_deferred_work();
  EXPECT_EQ(order, "h123") << "each task runs once";
}

TEST(WindowHost, WithWindowHandlerRunsOnlyOnAFreeHandlerOfItsType) {
  auto w = open_test_window(10, 10, 100, 60);
  ASSERT_TRUE(w);
  int runs = 0;
  // The return value tells whether the callback ran. It is true for a free handler, false for a
  // busy one and false for a null window, and runs stays at 1 after the two refusals.
  EXPECT_TRUE(with_window_handler<test::RecordingHandler>(w->window, [&](test::RecordingHandler&) { ++runs; }));
  w->handler->on_message = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kRun) return std::nullopt;
    EXPECT_FALSE(with_window_handler<test::RecordingHandler>(window, [&](test::RecordingHandler&) { ++runs; }));
    return 0;
  };
  SendMessageW(w->window, kRun, 0, 0);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(with_window_handler<test::RecordingHandler>(nullptr, [&](test::RecordingHandler&) { ++runs; }));
}

TEST(WindowPainting, TwoWindowsInOnePass) {
  auto a = open_test_window(10, 200, 100, 60);
  auto b = open_test_window(130, 200, 100, 60);
  ASSERT_TRUE(a && b);
  pump(30);
  const int a0 = a->handler->paints, b0 = b->handler->paints;
  InvalidateRect(a->window, nullptr, FALSE);
  InvalidateRect(b->window, nullptr, FALSE);
  // The message goes to the first window alone, yet the pass also takes in the second one, whose
  // region is waiting.
  SendMessageW(a->window, WM_PAINT, 0, 0);
  EXPECT_EQ(a->handler->paints, a0 + 1);
  EXPECT_EQ(b->handler->paints, b0 + 1) << "painted in the same pass";
  EXPECT_FALSE(GetUpdateRect(b->window, nullptr, FALSE)) << "no WM_PAINT of its own is left";
  pump(30);
  // Pumping brings no second paint, because the pass validated the region of the second window
  // too.
  EXPECT_EQ(b->handler->paints, b0 + 1);
}

TEST(WindowPainting, ABusyWindowKeepsItsRegionForItsOwnPaint) {
  auto a = open_test_window(10, 200, 100, 60);
  auto b = open_test_window(130, 200, 100, 60);
  ASSERT_TRUE(a && b);
  pump(30);
  const int a0 = a->handler->paints, b0 = b->handler->paints;
  bool b_region_kept = false;
  b->handler->on_message = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kRun) return std::nullopt;
    // Both windows are made invalid and the first is painted at once, so a pass begins while the
    // second is still inside its handler.
    InvalidateRect(window, nullptr, FALSE);
    InvalidateRect(a->window, nullptr, FALSE);
    UpdateWindow(a->window);
    // The region must survive the pass. Were it validated without being painted, no WM_PAINT would
    // follow and the window would keep its old picture.
    b_region_kept = GetUpdateRect(window, nullptr, FALSE) != FALSE;
    return 0;
  };
  SendMessageW(b->window, kRun, 0, 0);
  EXPECT_EQ(a->handler->paints, a0 + 1);
  EXPECT_EQ(b->handler->paints, b0) << "skipped while busy";
  EXPECT_TRUE(b_region_kept);
  // With the handler free again, the kept region brings an ordinary WM_PAINT from the loop.
  EXPECT_TRUE(test::pump_until([&] { return b->handler->paints == b0 + 1; }));
}

TEST(WindowPainting, AWindowShownPaintedHasItsFrameBeforeItTakesTheActivation) {
  auto owner = open_test_window(10, 400, 100, 60, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(owner);
  // The owner must hold the activation first, or there would be none for it to lose.
  SetForegroundWindow(owner->window);
  pump(30);
  auto made = test::make_test_window(130, 400, 120, 80, WS_POPUP, owner->window);
  ASSERT_TRUE(made);
  const HWND shown_window = made->window;
  test::RecordingHandler* shown = made->handler;
  // The value -1 stands for a message that never came, so a missing activation fails the checks as
  // surely as one that came before the frame.
  int painted_when_owner_lost = -1, painted_when_activated = -1;
  owner->handler->on_message = [&](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
    // Notes how often the new window has painted at the moment the owner is told it is inactive; a
    // 0 would mean that it took over while still blank.
    if (message == WM_ACTIVATE && LOWORD(wparam) == WA_INACTIVE) painted_when_owner_lost = shown->paints;
    return std::nullopt;
  };
  shown->on_message = [&](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) painted_when_activated = shown->paints;
    return std::nullopt;
  };
  show_window_painted(shown_window, SW_SHOW, true);
  EXPECT_TRUE(IsWindowVisible(shown_window));
  EXPECT_GE(shown->paints, 1) << "painted before the call returns";
  EXPECT_GE(painted_when_owner_lost, 1) << "the owner loses the activation after the frame";
  EXPECT_GE(painted_when_activated, 1);
  EXPECT_EQ(GetActiveWindow(), shown_window);
  EXPECT_EQ(GetFocus(), shown_window);
  // The two lambdas refer to locals that are destroyed before made and owner, so they are taken
  // off before late activation messages can reach them.
  owner->handler->on_message = nullptr;
  shown->on_message = nullptr;
}

TEST(WindowPainting, EraseOnlyBeforeTheFirstFrame) {
  auto w = open_test_window(10, 300, 100, 60);
  ASSERT_TRUE(w);
  pump(30);
  EXPECT_TRUE(is_window_painted(w->window));
  HDC dc = GetDC(w->window);
  // A result of 1 tells the system that the background is dealt with, so nothing is filled over
  // the frame already on screen.
  EXPECT_EQ(SendMessageW(w->window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  ReleaseDC(w->window, dc);
}

TEST(WindowPainting, GdiPaintingSkipsTheSurface) {
  // Returns true from paint_gdi to say that the frame is done. The host must then neither call
  // paint nor create a drawing surface.
  struct GdiHandler final : WindowHandler {
    std::shared_ptr<DrawCache> cache = test::test_cache();
    int gdi = 0, paints = 0;
    TypeId type_id() const override { return type_id_of<GdiHandler>(); }
    DrawCache& draw_cache() override { return *cache; }
    uint32_t dpi() override { return 96; }
    void paint(DrawContext&) override { ++paints; }
    bool paint_gdi(HDC) override { return ++gdi, true; }
    std::optional<LRESULT> handle_message(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
  };
  WindowSpec spec;
  spec.class_name = L"VelkKit.Test";
  spec.x = spec.y = 20;
  spec.width = spec.height = 50;
  spec.style = WS_POPUP;
  const CreatedWindow created = register_window_class(spec);
  ASSERT_TRUE(created.window);
  auto handler = std::make_unique<GdiHandler>();
  // attach_window_handler takes over the ownership, so a plain pointer is kept for reading the
  // counters; it is last used before the window is destroyed.
  GdiHandler* h = handler.get();
  auto cell = attach_window_handler(created.window, std::move(handler));
  ShowWindow(created.window, SW_SHOWNOACTIVATE);
  // Sends WM_PAINT directly, so the counters can be checked without pumping.
  UpdateWindow(created.window);
  EXPECT_GE(h->gdi, 1);
  EXPECT_EQ(h->paints, 0);
  EXPECT_FALSE(cell->surface);
  DestroyWindow(created.window);
}

TEST(WindowHost, TimingLines) {
  const auto path = os::environment_variable("VELKKIT_FRAMES");
  if (!path) GTEST_SKIP() << "VELKKIT_FRAMES is not set";
  auto w = open_test_window(10, 10, 100, 60);
  ASSERT_TRUE(w);
  // Provides the size line that is looked for in the log.
  SetWindowPos(w->window, nullptr, 0, 0, 140, 70, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  w->handler->on_message = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Makes the message take a measurable time, so that it has something to show in the timing
    // log.
    if (message == kRun) Sleep(5);
    return std::nullopt;
  };
  SendMessageW(w->window, kRun, 0, 0);
  pump(50);
  // The log is read while the process is still running, so the lines must have reached the file by
  // now.
  std::ifstream in(*path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  EXPECT_NE(log.find(" size VelkKit.Test took "), std::string::npos) << log;
  // The message number is written in hexadecimal: WM_APP is 0x8000 and kRun is one more, hence
  // 8001.
  EXPECT_NE(log.find(" msg8001 VelkKit.Test took "), std::string::npos) << log;
  EXPECT_NE(log.find(" frame VelkKit.Test gap "), std::string::npos) << log;
  EXPECT_NE(log.find(" prepare "), std::string::npos);
}

TEST(WindowHost, MouseInputOfADisabledWindowIsSwallowed) {
  auto w = open_test_window(10, 10, 100, 60);
  ASSERT_TRUE(w);
  EnableWindow(w->window, FALSE);
  // SendMessage goes past the system's own input routing, which would keep the mouse from a
  // disabled window, so it is the host that has to swallow this one.
  EXPECT_EQ(SendMessageW(w->window, WM_LBUTTONDOWN, 0, 0), 0);
  EXPECT_EQ(w->handler->count(WM_LBUTTONDOWN), 0u);
  EnableWindow(w->window, TRUE);
  SendMessageW(w->window, WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(w->handler->count(WM_LBUTTONDOWN), 1u);
}

// Counts the requests to close but goes on reporting itself open. The host therefore keeps asking
// it, and one menu can be closed several times in a test.
class FakeMenu final : public ActiveMenu {
 public:
  explicit FakeMenu(HWND owner) : owner_(owner) {}
  // Claims a single message number, whichever window it is meant for, and lets the others pass to
  // normal dispatch.
  bool pre_translate(const MSG& msg) override { return msg.message == WM_APP + 40; }
  void close() override { ++closes; }
  bool is_open() override { return true; }
  HWND owner() override { return owner_; }
  bool owns_window(HWND window) override { return window == owner_; }
  int closes = 0;

 private:
  HWND owner_;
};

TEST(WindowHost, TheOpenMenuClosesWhenItsOwnerMovesAway) {
  auto w = open_test_window(10, 10, 100, 60);
  auto other = open_test_window(200, 10, 100, 60);
  ASSERT_TRUE(w && other);
  auto menu = std::make_shared<FakeMenu>(w->window);
  set_active_menu(menu);
  SendMessageW(other->window, WM_CANCELMODE, 0, 0);
  EXPECT_EQ(menu->closes, 0) << "another window's message";
  // A change of size alone leaves the menu open; of the two kinds sent here only minimizing closes
  // it.
  SendMessageW(w->window, WM_SIZE, SIZE_RESTORED, 0);
  EXPECT_EQ(menu->closes, 0);
  SendMessageW(w->window, WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_EQ(menu->closes, 1);
  // In WM_ACTIVATE lparam names the window that gains the activation. The menu counts that one as
  // its own, so it stays open.
  SendMessageW(w->window, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(w->window));
  EXPECT_EQ(menu->closes, 1) << "activation goes to one of the menu's own windows";
  SendMessageW(w->window, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(other->window));
  SendMessageW(w->window, WM_CANCELMODE, 0, 0);
  // One close from minimizing, one from activation going to a foreign window and one from the
  // owner's WM_CANCELMODE.
  EXPECT_EQ(menu->closes, 3);
  set_active_menu(nullptr);
}

TEST(WindowHost, AnOwnerThatMovesClosesItsPopupsAfterTheMessage) {
  auto owner = open_test_window(10, 10, 100, 60);
  ASSERT_TRUE(owner);
  std::vector<std::vector<uint32_t>> news;
  owner->handler->on_message = [&](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    // The ids are copied, because lparam is a pointer into the sender's data and is read only
    // while the message is being handled.
    if (message == popup_news_message()) news.push_back(reinterpret_cast<const PopupNews*>(lparam)->closed_ids);
    return std::nullopt;
  };
  add_popup_anchor(owner->window, nullptr, 41);
  add_popup_anchor(owner->window, nullptr, 42);
  SendMessageW(owner->window, WM_MOVE, 0, 0);
  ASSERT_EQ(news.size(), 1u);
  // A single message carries both ids, in the order in which the popups were added.
  EXPECT_EQ(news[0], (std::vector<uint32_t>{41, 42}));
  // The news of closing does not remove an anchor by itself: 42 is still known when it is noted
  // below, while 41 is dropped because it was removed here.
  remove_popup_anchor(41);
  note_popup_after_press(owner->window, 41);  // closed meanwhile: dropped
  note_popup_after_press(owner->window, 42);
  SendMessageW(owner->window, popup_after_press_message(), 0, 0);
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[1], (std::vector<uint32_t>{42}));
  remove_popup_anchor(42);
}

struct FilterSeen {
  int unavailable = 0;
  int available = 0;
};
// Global because the filter is a plain function with no state of its own; the test resets it
// before creating a window.
FilterSeen g_filter;

// The last argument is true while the window has no handler to call. A returned value ends the
// message there, and nullopt passes it on to the handler.
std::optional<LRESULT> count_and_answer(HWND, UINT message, WPARAM, LPARAM, bool unavailable) {
  (unavailable ? g_filter.unavailable : g_filter.available) += 1;
  if (message == WM_APP + 50) return 77;
  return std::nullopt;
}

TEST(WindowHost, ThePreFilterSeesMessagesFromCreationOn) {
  g_filter = {};
  WindowSpec spec;
  spec.class_name = L"VelkKit.Test";
  spec.style = WS_POPUP;
  spec.width = spec.height = 30;
  spec.pre_filter = count_and_answer;
  const CreatedWindow created = register_window_class(spec);
  ASSERT_TRUE(created.window);
  // Creating a window already sends it messages, before attach_window_handler can be called, and
  // the filter must see those as well.
  EXPECT_GT(g_filter.unavailable, 0) << "before it is attached";
  auto handler = std::make_unique<test::RecordingHandler>(test::test_cache());
  test::RecordingHandler* seen = handler.get();
  auto cell = attach_window_handler(created.window, std::move(handler));
  EXPECT_EQ(SendMessageW(created.window, WM_APP + 50, 0, 0), 77);
  EXPECT_EQ(seen->count(WM_APP + 50), 0u) << "answered by the filter";
  EXPECT_GT(g_filter.available, 0);
  SendMessageW(created.window, WM_APP + 51, 0, 0);
  // The filter saw this one too but gave no answer, so it went on to the handler.
  EXPECT_EQ(seen->count(WM_APP + 51), 1u);
  DestroyWindow(created.window);
}

TEST(WindowHost, AClassIsRecordedOnceRegistered) {
  WindowSpec spec;
  spec.style = WS_POPUP;
  EXPECT_FALSE(is_class_registered(L"VelkKit.Test.Once"));
  spec.class_name = L"VelkKit.Test.Once";
  const CreatedWindow first = register_window_class(spec);
  // The second window reuses the class; registering the same name again must not make its creation
  // fail.
  const CreatedWindow second = register_window_class(spec);
  EXPECT_TRUE(first.window && second.window);
  EXPECT_TRUE(is_class_registered(spec.class_name));
  DestroyWindow(first.window);
  DestroyWindow(second.window);
}

TEST(WindowHost, DpiChangeMovesToTheSuggestedRectangle) {
  auto w = open_test_window(10, 10, 100, 60);
  ASSERT_TRUE(w);
  // Left 30, top 40, right 180 and bottom 130, so the window should end up 150 wide and 90 high.
  RECT suggested{30, 40, 30 + 150, 40 + 90};
  EXPECT_EQ(SendMessageW(w->window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
  RECT now{};
  GetWindowRect(w->window, &now);
  EXPECT_EQ(now.left, 30);
  EXPECT_EQ(now.top, 40);
  EXPECT_EQ(now.right - now.left, 150);
  EXPECT_EQ(now.bottom - now.top, 90);
}

TEST(DrawRecord, FramesAreRecordedUnderTheWindowsClassAndOwnerCount) {
  const auto folder = os::environment_variable("VELKKIT_RECORD");
  if (!folder) GTEST_SKIP() << "VELKKIT_RECORD is not set";
  auto owner = open_test_window(10, 10, 60, 40);
  ASSERT_TRUE(owner);
  auto w = open_test_window(100, 10, 60, 40);
  ASSERT_TRUE(w);
  // For a top-level window this sets the owner and not a parent. One owner gives the 1 in the name
  // of the record file read below.
  SetWindowLongPtrW(w->window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner->window));
  w->handler->on_paint = [](DrawContext& c) { draw_fill(c, Rect{0, 0, 10, 10}, 0, 0x123456, 1); };
  InvalidateRect(w->window, nullptr, FALSE);
  // Paints before it returns, and the record is read right after, so the frame has to be written
  // to disk by then.
  UpdateWindow(w->window);
  std::ifstream in(*folder + "/VelkKit.Test.1.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("fill"), std::string::npos) << text.str();
  // The fill colour appears in the record as hexadecimal digits.
  EXPECT_NE(text.str().find("123456"), std::string::npos) << text.str();
}

TEST(MessageLoop, AMainWindowEndsTheLoopAndTheRestAreDestroyed) {
  WindowSpec spec;
  spec.class_name = L"VelkKit.Test";
  spec.style = WS_POPUP;
  spec.width = spec.height = 40;
  const CreatedWindow main = register_window_class(spec);
  const CreatedWindow other = register_window_class(spec);
  ASSERT_TRUE(main.window && other.window);
  // The kind Main is what lets the closing of this window end the loop; the other window is
  // attached without a kind.
  attach_window_handler(main.window, std::make_unique<test::RecordingHandler>(test::test_cache()), WindowKind::Main);
  auto other_handler = std::make_unique<test::RecordingHandler>(test::test_cache());
  test::RecordingHandler* seen = other_handler.get();
  // Keeps the handler alive beyond its window, since its counts are read after the loop has
  // destroyed it.
  std::shared_ptr<WindowCell> other_cell = attach_window_handler(other.window, std::move(other_handler));
  auto menu = std::make_shared<FakeMenu>(other.window);
  set_active_menu(menu);
  PostMessageW(other.window, WM_APP + 40, 0, 0);  // the menu takes it
  PostMessageW(other.window, WM_APP + 41, 0, 0);
  // Posted messages are taken in order, so both messages for the other window are dealt with
  // before the close ends the loop.
  PostMessageW(main.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(run_message_loop(), 0);
  set_active_menu(nullptr);
  EXPECT_EQ(seen->count(WM_APP + 40), 0u) << "consumed by the open menu";
  EXPECT_EQ(seen->count(WM_APP + 41), 1u);
  EXPECT_FALSE(IsWindow(main.window));
  EXPECT_FALSE(IsWindow(other.window)) << "destroyed after the loop";
  EXPECT_EQ(seen->count(WM_DESTROY), 1u);
  MSG msg;
  // A WM_QUIT left in the thread's queue would end the next message loop on this thread as soon as
  // it started.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "no second quit";
}

}  // namespace host_test
}  // namespace velk::kit
