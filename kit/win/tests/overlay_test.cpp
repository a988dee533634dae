/*
 * Checks which messages a UI tree laid over a host window takes for itself and which it leaves to
 * the host. The tests feed pointer messages straight into route_overlay_pointer with a recording
 * handler, and an empty answer means the host keeps the message. Menu news is put to
 * ui_owns_message directly, while popup news and timer ticks travel through the real window
 * procedure, which reports back through two globals. Those globals and the one host window are
 * shared by the suite, so set-up points them at the test's own overlay and tear-down detaches it
 * and drains the queue.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "kit/win/overlay.h"
#include "kit/win/ui_window_win32.h"

namespace velk::kit {
namespace overlay_test {

// Records what the overlay is given and answers handled with 7; a leave
// leaves the tree needing paint, as hover changes do.
class Recorder final : public UiMessageHandler {
 public:
  std::vector<UINT> messages;
  UiAnswer handle(UiOverlay& overlay, HWND, UINT message, WPARAM, LPARAM) override {
    messages.push_back(message);
    if (message == WM_MOUSELEAVE) overlay.window.tree.needs_paint = 1;
    return UiAnswer{true, 7};
  }
  size_t count(UINT message) const { return std::count(messages.begin(), messages.end(), message); }
};

// What the window procedure saw of the news messages.
struct Seen {
  int popup_news = 0;
  int owned = 0;
  int timers = 0;
};
Seen g_seen;
const UiOverlay* g_overlay = nullptr;

LRESULT CALLBACK host_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // If popup_news_message() were 0 it would match WM_NULL, so the second condition keeps that
  // message from being counted as news.
  if (message == popup_news_message() && message != 0) {
    ++g_seen.popup_news;
    // Asked while the message is being dispatched, since the answer depends on how the message
    // arrived and not just on its contents.
    if (g_overlay && ui_owns_message(*g_overlay, message, wparam, lparam)) ++g_seen.owned;
    return 0;
  }
  if (message == WM_TIMER && wparam == kUiWidgetTimerId) {
    ++g_seen.timers;
    // SetTimer repeats until the timer is killed, so killing it here is what should make the first
    // tick the last.
    kill_ui_window_timer(window);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void pump() {
  MSG msg;
  // Drains the queue without waiting. PeekMessageW also lets sends from other threads reach the
  // window procedure.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The casts keep the low 16 bits, so -5 travels as 0xFFFB and can be sign-extended back to -5 by
// the reader.
LPARAM at(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// A 400 x 300 host window; the overlay is a 200 x 40 bar at the top whose
// first 50 DIP are a button, the rest bare root.
class Overlay : public ::testing::Test {
 protected:
  // One host window for the suite: making and destroying one under Xvfb takes seconds.
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = host_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelkOverlayTestHost";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, L"VelkOverlayTestHost", L"host", WS_OVERLAPPEDWINDOW, 60, 50, 420, 340, nullptr,
                             nullptr, wc.hInstance, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    pump();
  }
  static void TearDownTestSuite() {
    DestroyWindow(window);
    pump();
  }
  void SetUp() override {
    ASSERT_TRUE(window);
    UiTree& tree = overlay.window.tree;
    UiNode& root = node_at(tree, tree.root);
    root.style = NodeStyle{.width = {SizeKind::Fixed, 200}, .height = {SizeKind::Fixed, 40}};
    root.layout = ContainerLayout{.direction = Direction::Row};
    button = add_empty_child(tree, tree.root);
    node_at(tree, button).style = NodeStyle{.width = {SizeKind::Fixed, 50}, .height = {SizeKind::Fixed, 40}};
    // The sizes above count only once a layout has run; the flag requests one.
    tree.needs_layout = 1;
    overlay.content = tree.root;
    g_overlay = &overlay;
    g_seen = {};
  }
  void TearDown() override {
    // Detached before the pump, so that news still queued is counted without asking an overlay
    // that is about to go away.
    g_overlay = nullptr;
    // A failed test can leave its timer running in the shared window.
    KillTimer(window, kUiWidgetTimerId);
    pump();
  }

  // Most checks just look at whether there is a value: with one the overlay took the message,
  // without one it belongs to the host.
  std::optional<UiAnswer> send(UINT message, LPARAM lparam, WPARAM wparam = 0) {
    return route_overlay_pointer(overlay, recorder, window, message, wparam, lparam);
  }
  LPARAM screen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    return at(p.x, p.y);
  }
  bool update_pending() {
    RECT r;
    return GetUpdateRect(window, &r, FALSE) != 0;
  }

  static inline HWND window = nullptr;
  UiOverlay overlay;
  NodeId button;
  Recorder recorder;
};

TEST_F(Overlay, AClickOnTheBareRootIsNotTheOverlays) {
  EXPECT_FALSE(send(WM_LBUTTONDOWN, at(150, 20)));
  EXPECT_FALSE(send(WM_LBUTTONUP, at(150, 20)));
  EXPECT_FALSE(send(WM_MOUSEMOVE, at(150, 20)));
  EXPECT_TRUE(recorder.messages.empty());
  // Other buttons and the right double click are never the overlay's.
  for (UINT m : {UINT(WM_MBUTTONDOWN), UINT(WM_XBUTTONDOWN), UINT(WM_RBUTTONDBLCLK), UINT(WM_KEYDOWN)})
    EXPECT_FALSE(send(m, at(10, 10)));
}

TEST_F(Overlay, APressOnANodeReleasedOutsideGoesToIt) {
  const auto down = send(WM_LBUTTONDOWN, at(10, 10));
  ASSERT_TRUE(down);
  EXPECT_EQ(down->result, 7);
  EXPECT_TRUE(overlay.pressed[0]);
  EXPECT_TRUE(overlay.over);
  // The release lies outside the bar and is taken only because its press was recorded in
  // pressed[0].
  EXPECT_TRUE(send(WM_LBUTTONUP, at(300, 200)));
  EXPECT_FALSE(overlay.pressed[0]);
  EXPECT_FALSE(overlay.over);
  // The exact list also shows that over was cleared without a WM_MOUSELEAVE being handed to the
  // handler.
  EXPECT_EQ(recorder.messages, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  // The right button keeps its own flag; a double click counts as a press.
  EXPECT_TRUE(send(WM_RBUTTONDOWN, at(10, 10)));
  EXPECT_TRUE(overlay.pressed[1] && !overlay.pressed[0]);
  EXPECT_TRUE(send(WM_RBUTTONUP, at(300, 200)));
  EXPECT_TRUE(send(WM_LBUTTONDBLCLK, at(10, 10)));
  EXPECT_TRUE(overlay.pressed[0]);
}

TEST_F(Overlay, AHostPressReleasedOverANodeIsTheHosts) {
  EXPECT_FALSE(send(WM_LBUTTONDOWN, at(300, 200)));
  EXPECT_FALSE(send(WM_LBUTTONUP, at(10, 10)));
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(Overlay, ACapturedDragOutsideGoesToTheOverlay) {
  overlay.window.tree.captured = button;
  EXPECT_TRUE(send(WM_MOUSEMOVE, at(300, 200)));
  EXPECT_TRUE(send(WM_MOUSEMOVE, at(150, 20)));  // over the bare root
  EXPECT_FALSE(overlay.over);
  EXPECT_EQ(recorder.count(WM_MOUSEMOVE), 2u);
  overlay.window.tree.captured.reset();
  EXPECT_FALSE(send(WM_MOUSEMOVE, at(300, 200)));
}

TEST_F(Overlay, LeavingSendsOneLeaveAndInvalidates) {
  EXPECT_TRUE(send(WM_MOUSEMOVE, at(10, 10)));
  EXPECT_TRUE(overlay.over);
  EXPECT_TRUE(overlay.leave_tracking);
  // Empties the update region, and the next line clears the paint flag, so the pending update
  // found at the end has to come from the leave.
  ValidateRect(window, nullptr);
  overlay.window.tree.needs_paint = 0;
  // This move triggers the leave but still belongs to the host; the next one finds over already
  // false and sends no second leave.
  EXPECT_FALSE(send(WM_MOUSEMOVE, at(300, 200)));
  EXPECT_FALSE(send(WM_MOUSEMOVE, at(310, 200)));
  EXPECT_EQ(recorder.count(WM_MOUSELEAVE), 1u);
  EXPECT_FALSE(overlay.over);
  EXPECT_TRUE(update_pending());
}

TEST_F(Overlay, TheHostsLeaveAndCaptureLossResetTheFlags) {
  EXPECT_TRUE(send(WM_LBUTTONDOWN, at(10, 10)));
  EXPECT_TRUE(send(WM_RBUTTONDOWN, at(10, 10)));
  overlay_note_host_message(overlay, WM_CAPTURECHANGED);
  EXPECT_FALSE(overlay.pressed[0] || overlay.pressed[1]);
  EXPECT_FALSE(send(WM_LBUTTONUP, at(300, 200)));  // its press was forgotten: the host's release
  EXPECT_TRUE(send(WM_MOUSEMOVE, at(10, 10)));
  // Windows drops the tracking request once it has delivered a leave, so the flag has to fall too
  // or tracking would not be requested again.
  overlay_note_host_message(overlay, WM_MOUSELEAVE);
  EXPECT_FALSE(overlay.over || overlay.leave_tracking);
  EXPECT_TRUE(send(WM_MOUSEMOVE, at(12, 10)));  // tracking is asked for again
  EXPECT_TRUE(overlay.leave_tracking);
}

TEST_F(Overlay, WheelsRouteByScreenPosition) {
  EXPECT_TRUE(send(WM_MOUSEWHEEL, screen(10, 10), MAKEWPARAM(0, WHEEL_DELTA)));
  EXPECT_TRUE(send(WM_MOUSEHWHEEL, screen(20, 5)));
  // The client point (10, 10) taken as a screen point lies above and left of the window.
  EXPECT_FALSE(send(WM_MOUSEWHEEL, at(10, 10)));
  EXPECT_EQ(recorder.count(WM_MOUSEWHEEL), 1u);
}

TEST_F(Overlay, TheExtentFollowsTheOriginAndTheScale) {
  overlay.origin_x = 100;
  overlay.origin_y = 20;
  EXPECT_FALSE(send(WM_LBUTTONDOWN, at(10, 10)));
  // With the origin at (100, 20) this is (10, 10) inside the bar, on the button.
  EXPECT_TRUE(send(WM_LBUTTONDOWN, at(110, 30)));
  overlay.origin_x = overlay.origin_y = 0;
  overlay.window.ui_scale = 1.5f;
  node_at(overlay.window.tree, button).style->width.value = 200;  // the whole bar is the button
  overlay.window.tree.needs_layout = 1;
  EXPECT_TRUE(send(WM_MOUSEMOVE, at(299, 59)));   // 200 x 40 DIP are 300 x 60 pixels
  // 300 / 1.5 is exactly 200 and 60 / 1.5 exactly 40: the right and bottom edges are outside,
  // while 299 / 1.5 = 199.3 is still in.
  EXPECT_FALSE(send(WM_MOUSEMOVE, at(300, 10)));
  EXPECT_FALSE(send(WM_MOUSEMOVE, at(10, 60)));
}

TEST_F(Overlay, MenuNewsNeedsALiveNodeAndARecentSerial) {
  UiWindow& w = overlay.window;
  for (uint32_t s = 1; s <= 9; ++s) w.recent_menu_serials.push_back(s);
  w.recent_menu_serials.erase(w.recent_menu_serials.begin());  // the last eight: 2 to 9
  const UINT news = menu_news_message();
  ASSERT_NE(news, 0u);
  EXPECT_TRUE(ui_owns_message(overlay, news, menu_news_wparam(button), menu_news_lparam(9)));
  EXPECT_TRUE(ui_owns_message(overlay, news, menu_news_wparam(button), menu_news_lparam(2)));
  EXPECT_FALSE(ui_owns_message(overlay, news, menu_news_wparam(button), menu_news_lparam(1)));  // too old
  const NodeId gone = add_empty_child(w.tree, w.tree.root);
  remove_node(w.tree, gone);
  EXPECT_FALSE(ui_owns_message(overlay, news, menu_news_wparam(gone), menu_news_lparam(9)));
  EXPECT_EQ(menu_news_message(), news);  // registered once
  EXPECT_FALSE(ui_owns_message(overlay, WM_MOUSEMOVE, 0, 0));
}

DWORD WINAPI send_from_another_thread(void* param) {
  auto* args = static_cast<std::pair<HWND, const PopupNews*>*>(param);
  // Blocks until the window's thread has handled the message, which is why the test must pump
  // while it waits for this thread.
  SendMessageW(args->first, popup_news_message(), 0, reinterpret_cast<LPARAM>(args->second));
  return 0;
}

TEST_F(Overlay, PopupNewsIsReadOnlyFromThisThreadsOwnSend) {
  overlay.window.popups.push_back(PopupEntry{.popup_id = 41});
  const PopupNews mine{PopupNews::Kind::FromPopup, 41, {}};
  const PopupNews other{PopupNews::Kind::FromPopup, 5, {}};
  // Lists 41 beside the unknown 3; one open popup in the list is enough for ownership.
  const PopupNews closed{PopupNews::Kind::PopupsClosed, 0, {3, 41}};
  send_popup_news(window, mine);
  send_popup_news(window, other);
  send_popup_news(window, closed);
  EXPECT_EQ(g_seen.popup_news, 3);
  EXPECT_EQ(g_seen.owned, 2);

  // The same record sent from another thread, and a forged pointer posted.
  std::pair<HWND, const PopupNews*> args{window, &mine};
  HANDLE thread = CreateThread(nullptr, 0, send_from_another_thread, &args, 0, nullptr);
  ASSERT_TRUE(thread);
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, 5000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) pump();
  CloseHandle(thread);
  // Reading through this address would fault, so a check that touched the record before refusing
  // it would end the run.
  PostMessageW(window, popup_news_message(), 0, static_cast<LPARAM>(0x1234));
  // A valid record, refused because it was posted and not sent.
  PostMessageW(window, popup_news_message(), 0, reinterpret_cast<LPARAM>(&mine));
  pump();
  EXPECT_EQ(g_seen.popup_news, 6);
  EXPECT_EQ(g_seen.owned, 2);
}

TEST_F(Overlay, TheWidgetTimerFiresOnceWhenKilledOnItsFirstTick) {
  ASSERT_TRUE(SetTimer(window, kUiWidgetTimerId, 10, nullptr));
  // Waits for the first tick however loaded the machine is; the count only
  // ends a broken run.
  for (int i = 0; g_seen.timers == 0 && i < 6000; ++i) {
    // Wakes on a message or after 5 ms, so 6000 rounds give up after about 30 seconds without a
    // tick.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    pump();
  }
  ASSERT_EQ(g_seen.timers, 1);
  EXPECT_NE(kill_ui_window_timer(window), 0u);  // already gone: the error is reported, not raised
  pump();
  EXPECT_EQ(g_seen.timers, 1) << "no tick after the first";
}

TEST_F(Overlay, ClientToUiPointMapsAScreenPointAtScaleOneAndAHalf) {
  // The screen point becomes client (30, 45) again, then 30 / 1.5 = 20 and 45 / 1.5 = 30.
  const auto [x, y] = client_to_ui_point(window, screen(30, 45), 1.5f);
  EXPECT_FLOAT_EQ(x, 20);
  EXPECT_FLOAT_EQ(y, 30);
  const POINT p = packed_point(at(-5, -7));
  EXPECT_EQ(p.x, -5);
  EXPECT_EQ(p.y, -7);
}

}  // namespace overlay_test
}  // namespace velk::kit
