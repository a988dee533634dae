// Tooltips and popups under Wine: placement, hit testing, replay, input
// forwarding, dismissal by the mouse hook, and popup news from elsewhere.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <tuple>
#include <vector>

#include "kit/core/ui_tree.h"
#include "kit/core/ui_window.h"
#include "kit/ui/display_list.h"
#include "kit/win/logic/menu_news.h"
#include "kit/win/overlay.h"
#include "kit/win/popup.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/tests/menu_support.h"
#include "kit/win/tooltip.h"

namespace velk::kit {
namespace popup_test {

// Opens real tooltip and popup windows over a live owner window and checks their rectangles,
// pixels, messages and lifetime. A recorder put in place of the window corner setter fills this
// list, and the popup fixture extends the tooltip one, so both share the owner, its client origin
// in screen pixels and the work area. Popup input and outside presses come back to the owner's
// handler as news messages, which the fixture decodes into events; on close news the handler
// itself calls close_popup. The later tests send such news by hand from this thread, another
// thread and a child process, and expect it to be refused.
std::vector<std::pair<HWND, uint32_t>> g_corners;
void record_corners(HWND window, uint32_t preference) { g_corners.emplace_back(window, preference); }

class Tips : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = test::open_test_window(200, 200, 400, 300);
    ASSERT_TRUE(owner);
    set_window_corner_setter(record_corners);
    // The list is global and outlives each fixture, so entries of an earlier test would spoil the
    // size checks.
    g_corners.clear();
    // Starts at client (0, 0) and becomes its screen position; the tests add it to client
    // coordinates to compare with GetWindowRect.
    ClientToScreen(owner->window, &origin);
    work = window_work_area(owner->window).value_or(RECT{});
  }
  // GoogleTest runs this even after a failed assertion, so the recorder does not stay installed
  // for later tests.
  void TearDown() override { set_window_corner_setter(nullptr); }
  RECT tip_rect() {
    RECT r{};
    GetWindowRect(current_tooltip_window(), &r);
    return r;
  }
  std::unique_ptr<test::TestWindow> owner;
  POINT origin{0, 0};
  RECT work{};
};

TEST_F(Tips, AboveBelowPushedUpAndInsideTheEdges) {
  const Tooltip tip{"Zoom in", KeyCaps{{"Ctrl", "+"}, false}, 6};
  ASSERT_TRUE(show_tooltip(owner->window, tip, {100, 100, 40, 20}, 1, 1));
  RECT r = tip_rect();
  // The anchor's top is at client y 100, so with a gap of 6 the tooltip ends at 94.
  EXPECT_EQ(r.bottom, origin.y + 100 - 6) << "above, gap pixels over the anchor";
  EXPECT_EQ(r.bottom - r.top, 30);
  // Centred on the anchor: 100 + 40 / 2 = 120. The halving rounds down, so an odd width still
  // compares equal when the tooltip extends half a pixel further right.
  EXPECT_EQ((r.left + r.right) / 2, origin.x + 120);
  ASSERT_EQ(g_corners.size(), 1u);
  EXPECT_EQ(g_corners[0].second, 3u) << "small rounded corners";

  // Near the top edge: below the anchor.
  const float top_y = float(work.top - origin.y + 2);
  // top_y puts the anchor 2 pixels under the work area's top, which leaves no room above for a
  // tooltip of 30 plus the gap of 6.
  ASSERT_TRUE(show_tooltip(owner->window, tip, {100, top_y, 40, 20}, 1, 2));
  // Below the anchor means its offset of 2, its height of 20 and the gap of 6, so 28 pixels down
  // from the work area's top.
  EXPECT_EQ(tip_rect().top, work.top + 2 + 20 + 6);
  // Below an anchor that reaches the bottom edge: pushed up to 4 above it.
  ASSERT_TRUE(show_tooltip(owner->window, tip, {100, top_y, 40, float(work.bottom - work.top)}, 1, 3));
  EXPECT_EQ(tip_rect().bottom, work.bottom - 4);
  // Wider than the work area: starts 4 inside the left edge.
  const Tooltip wide{std::string(400, 'W'), std::nullopt, 6};
  ASSERT_TRUE(show_tooltip(owner->window, wide, {100, 100, 40, 20}, 1, 4));
  // Centring 400 wide letters on the anchor would put the left edge off the work area, so the left
  // limit wins over centring.
  EXPECT_EQ(tip_rect().left, work.left + 4);
}

TEST_F(Tips, OneAtATimeAndOldHidesIgnored) {
  const Tooltip tip{"Open", std::nullopt, 6};
  ASSERT_TRUE(show_tooltip(owner->window, tip, {100, 100, 40, 20}, 1, 10));
  const HWND first = current_tooltip_window();
  ASSERT_TRUE(show_tooltip(owner->window, tip, {150, 100, 40, 20}, 1, 11));
  EXPECT_FALSE(IsWindow(first)) << "the next tooltip replaces it";
  // Id 10 belongs to the tooltip already replaced. A late hide must match the current id, or it
  // would take down its successor.
  hide_tooltip(owner->window, 10);
  EXPECT_TRUE(current_tooltip_window()) << "an old id's hide is ignored";
  // The tooltip must neither catch the pointer nor take activation: the hit test passes through to
  // windows of this thread beneath it, and a click leaves the active window alone.
  EXPECT_EQ(SendMessageW(current_tooltip_window(), WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_EQ(SendMessageW(current_tooltip_window(), WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
  hide_tooltip(owner->window, 11);
  EXPECT_FALSE(current_tooltip_window());
}

TEST_F(Tips, TooltipPixels) {
  if (!test::running_on_wine()) GTEST_SKIP();
  // 96 DPI is scale 1. At 144 DPI the scale is 1.5 and the expected height below is 30 * 1.5 = 45
  // pixels.
  const float scale = GetDpiForWindow(owner->window) / 96.0f;
  const Tooltip tip{"Next page", KeyCaps{{"PageDown"}, false}, 6};
  ASSERT_TRUE(show_tooltip(owner->window, tip, {100, 150, 40, 20}, scale, 20));
  // Lets the tooltip paint before its pixels are read.
  test::pump(150);
  const HWND window = current_tooltip_window();
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_EQ(r.bottom - r.top, round_px(30.0 * scale));
  test::save_screenshot(RECT{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10}, "tooltip.bmp");
  EXPECT_GE(r.left, work.left);
  EXPECT_LE(r.right, work.right);
  // Samples 4 DIP in from the left edge at half height, where the background colour is expected,
  // with a tolerance of 3.
  EXPECT_TRUE(test::close_to(test::client_pixel(window, round_px(4 * scale), (r.bottom - r.top) / 2), 0xFAFAFB, 3));
  hide_tooltip(owner->window, 20);
}

struct PopupEvents {
  std::vector<InputEvent> events;
  size_t presses_before_close = 0;
};

// Adds an owner handler that plays the application's part: it counts presses, decodes popup news
// and closes the popups that the news names. Tests read the outcome from the counters and the
// event list.
class Popups : public Tips {
 protected:
  void SetUp() override {
    Tips::SetUp();
    owner->handler->on_message = [this](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
      // Counted without being handled: the function goes on to return nullopt, so the press takes
      // its usual course.
      if (message == WM_LBUTTONDOWN) ++presses;
      if (message != popup_news_message()) return std::nullopt;
      if (auto e = popup_news_input(lparam)) {
        if (e->kind == InputKind::PopupsClosed) {
          // Keeps the number of presses delivered by the time the close news came, which lets a
          // test prove the order of the two.
          closes_after_presses = presses;
          for (uint32_t id : e->popups) close_popup(owner->window, id);
        }
        // Moved last, because the loop above still reads the event's popup ids.
        events.push_back(std::move(*e));
        return 0;
      }
      // Counts news that popup_news_input refused. Such a message is still answered with 0, and no
      // popup is touched.
      ++unread;
      return 0;
    };
  }
  void TearDown() override {
    // Closes whatever a test left open while the owner window still exists, so that no popup leaks
    // into the next test.
    for (const auto& [o, id] : popup_anchor_pairs()) close_popup(o, id);
    // The handler captures this fixture. The owner belongs to the base class and is destroyed
    // after the members below, so a message during its destruction would otherwise write to dead
    // members.
    owner->handler->on_message = nullptr;
    Tips::TearDown();
  }
  std::vector<InputEvent> events;
  int presses = 0;
  // Stays -1 when no close news was read, which differs from 0, a close that came before any
  // press.
  int closes_after_presses = -1;
  int unread = 0;
};

TEST_F(Popups, OpenHiddenShowReplayShifted8Dip) {
  ASSERT_TRUE(open_popup(owner->window, 7, {50, 40, 136, 116}, 1));
  const HWND popup = popup_anchor_window(7);
  ASSERT_TRUE(popup);
  EXPECT_FALSE(IsWindowVisible(popup)) << "hidden until shown";
  EXPECT_TRUE(popup_mouse_hook_installed());
  RECT r{};
  GetWindowRect(popup, &r);
  // The requested rectangle has a margin of 8 DIP on each side that the window leaves out: left is
  // 50 + 8 = 58 and width 136 - 2 * 8 = 120.
  EXPECT_EQ(r.left, origin.x + 58);
  EXPECT_EQ(r.right - r.left, 120);
  ASSERT_EQ(g_corners.size(), 1u);
  EXPECT_EQ(g_corners[0].second, 2u);
  // The same id again only moves it.
  ASSERT_TRUE(open_popup(owner->window, 7, {60, 40, 136, 116}, 1));
  // The handle must be the same: a second open with a known id moves the window to 60 + 8 = 68 and
  // does not recreate it.
  EXPECT_EQ(popup_anchor_window(7), popup);
  GetWindowRect(popup, &r);
  EXPECT_EQ(r.left, origin.x + 68);

  DisplayList list;
  DisplayListPainter painter(list, 1);
  painter.fill_rect({0, 0, 200, 200}, 0, 0xFFFFFF, 1);
  // With the 8 DIP shift this square covers 20 to 40 in popup client pixels. Point 25 is therefore
  // red, while 17 and 41 are white; without the shift 25 would be white and 41 red.
  painter.fill_rect({28, 28, 20, 20}, 0, 0xFF0000, 1);  // the layer's own coordinates
  show_popup(owner->window, 7, std::move(list));
  test::pump(150);
  EXPECT_TRUE(IsWindowVisible(popup));
  if (test::running_on_wine()) {
    EXPECT_TRUE(test::close_to(test::client_pixel(popup, 25, 25), 0xFF0000, 8)) << "shifted 8 DIP";
    EXPECT_TRUE(test::close_to(test::client_pixel(popup, 17, 17), 0xFFFFFF, 8));
    EXPECT_TRUE(test::close_to(test::client_pixel(popup, 41, 41), 0xFFFFFF, 8));
  }
}

TEST_F(Popups, PointerInputReachesTheOwnerInItsDip) {
  const float scale = 1.5f;
  ASSERT_TRUE(open_popup(owner->window, 8, {20, 30, 100, 100}, scale));
  const HWND popup = popup_anchor_window(8);
  // SendMessageW returns after the popup has handled the press, so both events are there without
  // pumping.
  SendMessageW(popup, WM_LBUTTONDOWN, 0, MAKELPARAM(15, 30));
  SendMessageW(popup, WM_LBUTTONUP, 0, MAKELPARAM(15, 30));
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(events[0].kind, InputKind::FromPopup);
  EXPECT_EQ(events[0].popup, 8u);
  ASSERT_TRUE(events[0].inner);
  EXPECT_EQ(events[0].inner->kind, InputKind::PointerDown);
  // Popup client (15, 30) is owner pixel (42 + 15, 57 + 30): DIP / 1.5.
  EXPECT_FLOAT_EQ(events[0].inner->x, (round_px(28 * 1.5) + 15) / scale);
  EXPECT_FLOAT_EQ(events[0].inner->y, (round_px(38 * 1.5) + 30) / scale);
  EXPECT_EQ(events[1].inner->kind, InputKind::PointerUp);
}

TEST_F(Popups, APressElsewhereClosesAfterItsDeliveryADoubleClickDoesNot) {
  ASSERT_TRUE(open_popup(owner->window, 9, {20, 30, 100, 100}, 1));
  const HWND popup = popup_anchor_window(9);
  // The hook procedure is called directly with hand-filled records. They differ in hwnd, which
  // tells a press on the popup from one on the owner.
  MOUSEHOOKSTRUCT on_popup{};
  on_popup.hwnd = popup;
  popup_mouse_hook(HC_ACTION, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&on_popup));
  MOUSEHOOKSTRUCT on_owner{};
  on_owner.hwnd = owner->window;
  popup_mouse_hook(HC_ACTION, WM_LBUTTONDBLCLK, reinterpret_cast<LPARAM>(&on_owner));
  // Gives any close news posted by mistake the time to arrive; without it the next check would
  // pass too early.
  test::pump(30);
  EXPECT_TRUE(popup_anchor_window(9)) << "a press on the popup or a double click leaves it open";

  // The hook sees the press as it is taken from the queue, the press is
  // delivered, and only then the posted news arrives.
  popup_mouse_hook(HC_ACTION, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&on_owner));
  // Sending bypasses the queue, so the news posted by the hook is still waiting when the owner
  // gets this press.
  SendMessageW(owner->window, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(popup_anchor_window(9)) << "still open while the press is delivered";
  test::pump(50);
  EXPECT_FALSE(popup_anchor_window(9));
  // The count was already 1 when the news was handled. A 0 would mean that the popup closed before
  // the press arrived.
  EXPECT_EQ(closes_after_presses, 1);
  EXPECT_FALSE(popup_mouse_hook_installed()) << "the last close unhooks";
}

// Sends the news from a second thread. The call blocks until the window's own thread handles the
// message. The argument points to a pair on the test's stack, so the test must wait for this
// thread.
DWORD WINAPI send_from_another_thread(void* arg) {
  auto* target = static_cast<std::pair<HWND, LPARAM>*>(arg);
  SendMessageW(target->first, popup_news_message(), 0, target->second);
  return 0;
}

TEST_F(Popups, PopupNewsFromElsewhereIsNotRead) {
  ASSERT_TRUE(open_popup(owner->window, 11, {20, 30, 100, 100}, 1));
  // The record is well formed and names an open popup, so a refusal has to rest on how it arrived
  // and not on what it holds.
  PopupNews forged;
  forged.kind = PopupNews::Kind::PopupsClosed;
  forged.closed_ids = {11};
  // A post, a send of a record not in flight, a send from another thread.
  PostMessageW(owner->window, popup_news_message(), 0, reinterpret_cast<LPARAM>(&forged));
  test::pump(20);
  SendMessageW(owner->window, popup_news_message(), 0, reinterpret_cast<LPARAM>(&forged));
  std::pair<HWND, LPARAM> target{owner->window, reinterpret_cast<LPARAM>(&forged)};
  HANDLE thread = CreateThread(nullptr, 0, send_from_another_thread, &target, 0, nullptr);
  ASSERT_TRUE(thread);
  // A plain wait would deadlock: the other thread's SendMessageW returns only once this thread
  // processes messages.
  test::pump_until([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 30'000);
  CloseHandle(thread);
  EXPECT_EQ(unread, 3);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(popup_anchor_window(11));
  // The real thing is read.
  send_popups_closed({{owner->window, 11}});
  EXPECT_FALSE(popup_anchor_window(11));
}

TEST(RepostPress, ClientPointOrNonClientPressOfTheSameThread) {
  auto w = test::open_test_window(300, 300, 200, 120);
  ASSERT_TRUE(w);
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
  w->handler->on_message = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
    if (message == WM_NCHITTEST) {  // the top 20 pixels act as a caption
      // Screen coordinates can be negative on a monitor left of or above the primary one, so each
      // word is read as signed.
      POINT p{static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
      ScreenToClient(window, &p);
      return p.y < 20 ? HTCAPTION : HTCLIENT;
    }
    if (message == WM_LBUTTONDOWN || message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN) {
      got.emplace_back(message, wparam, lparam);
      return 0;  // no move loop
    }
    return std::nullopt;
  };
  POINT client{50, 40};
  ClientToScreen(w->window, &client);
  // This point hits HTCLIENT, so the press is expected as an ordinary one, with the position
  // turned back into client coordinates (50, 40).
  repost_press_under_point(client, WM_LBUTTONDOWN, MK_LBUTTON);
  POINT caption{100, 8};
  ClientToScreen(w->window, &caption);
  // On the caption a right double click is expected as a plain non-client press, with the hit code
  // in wparam and screen coordinates in lparam.
  repost_press_under_point(caption, WM_RBUTTONDBLCLK, 0);
  repost_press_under_point(caption, WM_XBUTTONDOWN, 0);  // dropped outside the client area
  test::pump(30);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::make_tuple(UINT(WM_LBUTTONDOWN), WPARAM(MK_LBUTTON), MAKELPARAM(50, 40)));
  EXPECT_EQ(got[1], std::make_tuple(UINT(WM_NCRBUTTONDOWN), WPARAM(HTCAPTION), MAKELPARAM(caption.x, caption.y)));
  // The handler refers to got, which is destroyed before w because it was declared later.
  w->handler->on_message = nullptr;
}

TEST(PopupKinds, TheRegisteredNewsMessages) {
  EXPECT_EQ(popup_message_kind(menu_news_message(), 0), PopupMessageKind::News);
  EXPECT_EQ(popup_message_kind(popup_news_message(), 0), PopupMessageKind::News);
  // Windows reports a context menu asked for by keyboard with both coordinates -1. On 64-bit this
  // constant widens to 0x00000000FFFFFFFF and not to -1, so the check also covers a value with
  // empty upper bits.
  EXPECT_EQ(popup_message_kind(WM_CONTEXTMENU, static_cast<LPARAM>(0xFFFFFFFF)), PopupMessageKind::Keyboard);
  EXPECT_EQ(popup_message_kind(WM_RBUTTONDBLCLK, 0), PopupMessageKind::Other);
}

}  // namespace popup_test
}  // namespace velk::kit

namespace velk::kit {
namespace popup_test {

// A child run of this program (VELK_FORGE_TARGET set) posts and sends news
// to its parent's window as any other process could, then ends.
struct Forger {
  // Runs while globals are constructed, before main. In a normal run the variable is absent and it
  // returns at once; in the child it does its sending and exits, so no test runs there.
  Forger() {
    char value[64] = {};
    if (!GetEnvironmentVariableA("VELK_FORGE_TARGET", value, sizeof(value))) return;
    unsigned long long window = 0, record = 0;
    unsigned index = 0, generation = 0;
    if (std::sscanf(value, "%llx:%llx:%x:%x", &window, &record, &index, &generation) != 4) ExitProcess(2);
    // The word carries the node's index in the upper 32 bits and its generation in the lower:
    // index 3 with generation 1 gives 0x0000000300000001.
    const uint64_t node = uint64_t{index} << 32;
    HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
    // Windows returns the same message number for the same string in every process of the session,
    // so the names must match those the toolkit registers.
    const UINT menu_news = RegisterWindowMessageW(L"VelkKit.MenuNews");
    const UINT popup_news = RegisterWindowMessageW(L"VelkKit.PopupNews");
    // Outside the arena, an old generation, a token never issued, no such kind.
    PostMessageW(target, menu_news, static_cast<WPARAM>(0xFFFFFFFF00000000ull), 0);
    PostMessageW(target, menu_news, static_cast<WPARAM>(node | (generation + 1)), static_cast<LPARAM>(0x0001010000000005ull));
    // The messages around this one carry 0x101, the serial the parent lists as recent. Here 0xABCD
    // takes its place, and the next message changes the byte after the serial instead.
    PostMessageW(target, menu_news, static_cast<WPARAM>(node | generation), static_cast<LPARAM>(0x00ABCD0000000005ull));
    PostMessageW(target, menu_news, static_cast<WPARAM>(node | generation), static_cast<LPARAM>(0x0001010900000000ull));
    DWORD_PTR answer = 0;
    // The record is an address in the parent's memory, passed as a bare number. The call waits for
    // the parent to answer, but for at most five seconds.
    SendMessageTimeoutW(target, popup_news, 0, static_cast<LPARAM>(record), SMTO_NORMAL, 5000, &answer);
    // Posted last, after the send has returned. Posts from one thread keep their order, so the
    // parent has seen the four menu messages by the time this arrives.
    PostMessageW(target, WM_APP + 7, 0, 0);  // done
    ExitProcess(0);
  }
} g_forger;

TEST(ForgedNews, FromAnotherProcessChangeNothing) {
  if (!test::running_on_wine()) GTEST_SKIP();
  auto owner = test::open_test_window(200, 200, 200, 100);
  ASSERT_TRUE(owner);
  NewUiTree made = new_ui_tree(96);
  UiWindow& window = made.window;
  const NodeId node = add_empty_child(window.tree, window.tree.root);
  // Makes 0x101 a serial that the window accepts; otherwise even the genuine words below would be
  // refused.
  window.recent_menu_serials = {0x101};
  ASSERT_EQ(open_popup(owner->window, 31, {0, 0, 100, 100}, 1), true);
  PopupNews record;
  record.kind = PopupNews::Kind::PopupsClosed;
  record.closed_ids = {31};
  int menu_news = 0, read = 0, popup_news = 0;
  bool done = false;
  owner->handler->on_message = [&](HWND, UINT message, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (message == menu_news_message()) {
      ++menu_news;
      // Adds 1 when the decoder accepts the message, so read stays 0 as long as everything is
      // refused.
      read += menu_news_input(window, w, l).has_value();
      return 0;
    }
    if (message == popup_news_message()) {
      ++popup_news;
      read += popup_news_input(l).has_value();
      return 0;
    }
    if (message == WM_APP + 7) done = true;
    return std::nullopt;
  };
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  char target[96];
  std::snprintf(target, sizeof(target), "%llx:%llx:%x:%x",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(owner->window)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&record)), node.index, node.generation);
  // The same words from this thread are read: the forgeries differ only in what they name.
  const MenuNewsWords real = encode_menu_news({node, 0x101, MenuEvent::chosen(5)});
  // Called directly and not through the window, so this accepted message changes none of the
  // counters.
  ASSERT_TRUE(menu_news_input(window, real.wparam, real.lparam));
  // The child receives a copy of this environment, as CreateProcessW is given none of its own. The
  // variable is removed right after, so no later child takes the sender's path.
  SetEnvironmentVariableA("VELK_FORGE_TARGET", target);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableA("VELK_FORGE_TARGET", nullptr);
  ASSERT_TRUE(started) << GetLastError();
  // Pumping is what lets the child finish, since its send waits on this thread. The ten second
  // limit outlasts the child's five.
  EXPECT_TRUE(test::pump_until([&] { return done; }, 10000));
  WaitForSingleObject(child.hProcess, 5000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(menu_news, 4);
  EXPECT_EQ(popup_news, 1);
  EXPECT_EQ(read, 0) << "none of it is read";
  EXPECT_TRUE(popup_anchor_window(31)) << "the popup stays open";
  close_popup(owner->window, 31);
  // The handler refers to locals declared after owner, which are destroyed before it.
  owner->handler->on_message = nullptr;
}

}  // namespace popup_test
}  // namespace velk::kit
