// The delete confirmation and the password prompt as windows at the
// screen's dpi, over a toolkit owner: their size and place, the owner
// disabled and dimmed while they are open, the one answer from Enter,
// Escape, Alt+F4 and the check box, the prompt's Open enabled by a typed
// character, its answer, the ownerless form and the shake of a retry.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/process/viewer_messages.h"
#include "app/win/confirm_window.h"
#include "app/win/password_window.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/check_box.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/text_input.h"
#include "kit/win/dialog_window.h"
#include "kit/win/modal.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/window_host.h"

namespace velk::app {
namespace dialog_windows_test {

using kit::test::client_pixel;
using kit::test::close_to;

// Rounds halves away from zero, so 7 DIP at 144 dpi is 10.5 and gives 11. Two edges converted
// separately can therefore lie a pixel nearer or farther apart than their converted distance.
int screen_px(float dip) { return int(std::lround(dip * GetDpiForSystem() / 96.0)); }

RECT window_rect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// The owner: a toolkit window that records the answers it is posted.
struct Owner {
  std::unique_ptr<kit::test::TestWindow> window;
  std::vector<std::pair<WPARAM, LPARAM>> answers;

  Owner(int x, int y, int width, int height) {
    window = kit::test::open_test_window(x, y, width, height);
    // The lambda keeps `this`, so an Owner must stay where it was built while its window lives.
    window->handler->on_message = [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
      if (message == kMsgDeleteConfirmed) answers.emplace_back(wparam, lparam);
      return std::nullopt;
    };
  }
  HWND hwnd() const { return window->window; }
};

// The first node of the dialog's tree whose widget is W and passes `pick`.
template <class W, class Pick>
std::optional<kit::NodeId> find_node(const kit::UiTree& tree, kit::NodeId id, Pick pick) {
  // Depth first, a node before its children. The type ids must be equal before the cast to W, so
  // `pick` sees only a real W, and a widget of another type is passed over whatever its label.
  const kit::UiNode& node = kit::node_at(tree, id);
  if (node.widget && node.widget->type_id() == kit::type_id_of<W>() && pick(static_cast<const W&>(*node.widget)))
    return id;
  for (kit::NodeId child : node.children)
    if (auto found = find_node<W>(tree, child, pick)) return found;
  return std::nullopt;
}

// Runs `fn` on the dialog's tree while its handler is free.
template <class Fn>
void with_tree(HWND dialog, Fn fn) {
  // A failed ASSERT leaves only the function or lambda it stands in. The calling test runs on with
  // whatever it had set before, such as an empty rect.
  ASSERT_TRUE(kit::with_window_handler<kit::DialogWindow>(dialog, [&](kit::DialogWindow& d) { fn(d.window); }));
}

void key(HWND h, UINT vk, bool alt = false) {
  // The keys are sent, not posted, so they pass no TranslateMessage and produce no WM_CHAR. Tests
  // that type text send WM_CHAR themselves.
  const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN, up = alt ? WM_SYSKEYUP : WM_KEYUP;
  // Repeat count 1, and with Alt also bit 29, which says that Alt is held. The release adds bits
  // 30 and 31: the key was down and is now going up.
  const LPARAM flags = alt ? LPARAM(0x20000001) : 1;
  SendMessageW(h, down, vk, flags);
  // The press alone may have closed the dialog, in which case there is no window left to release
  // the key in.
  if (IsWindow(h)) SendMessageW(h, up, vk, flags | LPARAM(0xC0000000));
}

void click_node(HWND h, const kit::Rect& r) {
  // Aims 6 DIP inside the left edge at half the height. A node at x = 20 is hit at 26 DIP, which
  // is 39 px at 144 dpi.
  const LPARAM at = MAKELPARAM(screen_px(r.x + 6), screen_px(r.y + r.height / 2));
  SendMessageW(h, WM_MOUSEMOVE, 0, at);
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(h, WM_LBUTTONUP, 0, at);
}

DeleteConfirmRequest request_at(HWND owner, int x, int y) {
  (void)owner;
  DeleteConfirmRequest r{.name = "p.png", .detail = "1 KB"};
  // The anchor is in the owner's client pixels, not DIP, and becomes the centre of the dialog.
  r.anchor_x = x;
  r.anchor_y = y;
  r.dpi = GetDpiForSystem();
  return r;
}

TEST(ConfirmWindow, IsCentredOnThePageAreaAndPushedIntoTheWorkArea) {
  Owner owner(300, 200, 600, 400);
  // The call returns while the dialog is still open, which lets the test inspect it. The answer
  // arrives later as a message to the owner.
  HWND h = run_confirm_dialog(owner.hwnd(), request_at(owner.hwnd(), 300, 200));
  ASSERT_TRUE(h);
  const RECT r = window_rect(h);
  const int width = r.right - r.left;
  EXPECT_EQ(width, int(std::lround(420.0 * GetDpiForSystem() / 96))) << "420 DIP: 630 px at 144 dpi";
  POINT anchor{300, 200};
  ClientToScreen(owner.hwnd(), &anchor);
  // Half the size is cut to a whole pixel before it is subtracted: a width of 630 puts the left
  // edge 315 px before the anchor, a height of 225 the top 112 px above it.
  EXPECT_EQ(r.left, anchor.x - width / 2);
  EXPECT_EQ(r.top, anchor.y - (r.bottom - r.top) / 2);
  EXPECT_EQ(kit::host_detail::class_name_of(h), "VelkView.Confirm");
  EXPECT_FALSE(IsWindowEnabled(owner.hwnd()));
  EXPECT_TRUE(kit::is_window_dimmed(owner.hwnd()));
  EXPECT_EQ(kit::open_dialog(kit::DialogKind::Confirm), h);

  // A second request over the right edge replaces the first without an answer.
  HWND second = run_confirm_dialog(owner.hwnd(), request_at(owner.hwnd(), 5000, 200));
  ASSERT_TRUE(second);
  kit::test::pump(20);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(owner.answers.empty()) << "a replaced confirmation sends nothing";
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(second, MONITOR_DEFAULTTONEAREST), &info);
  // Holds only if a dialog centred on the anchor would reach past the work area's right edge,
  // which is why the request asks for x = 5000.
  EXPECT_EQ(window_rect(second).right, info.rcWork.right) << "pushed left into the work area";
  // Closing a dialog normally enables its owner again. Here the first one's closing must not undo
  // the hold of the second.
  EXPECT_FALSE(IsWindowEnabled(owner.hwnd())) << "the second holds the owner";
  key(second, VK_ESCAPE);
  kit::test::pump(20);
  // Counts from the start of the test, so the single entry is the second dialog's Escape and the
  // first added none.
  EXPECT_EQ(owner.answers.size(), 1u);
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
}

TEST(ConfirmWindow, EachWayOutAnswersOnceAndGivesTheOwnerBack) {
  struct Case {
    const char* what;
    bool permanent, tick;
    UINT vk;  // 0: a click on the confirm button
    bool alt;
    // The first value is 1 for a confirmation and 0 for a refusal. The second is 1 only when the
    // box was ticked and the deletion confirmed; Escape drops the tick.
    std::pair<WPARAM, LPARAM> want;
  };
  const Case cases[] = {
      {"Enter", false, false, VK_RETURN, false, {1, 0}},
      {"Escape", false, false, VK_ESCAPE, false, {0, 0}},
      {"Alt+F4", false, false, VK_F4, true, {0, 0}},
      {"ticked, then the confirm button", false, true, 0, false, {1, 1}},
      {"ticked, then Escape", false, true, VK_ESCAPE, false, {0, 0}},
      {"permanent, Enter", true, false, VK_RETURN, false, {1, 0}},
  };
  for (const Case& c : cases) {
    // A new owner for each case, so neither an earlier answer nor a disabled state carries over.
    Owner owner(100, 100, 600, 400);
    DeleteConfirmRequest request = request_at(owner.hwnd(), 300, 200);
    request.permanent = c.permanent;
    HWND h = run_confirm_dialog(owner.hwnd(), request);
    ASSERT_TRUE(h) << c.what;
    if (c.tick) {
      kit::Rect box;
      with_tree(h, [&](kit::UiWindow& w) {
        const auto id = find_node<kit::CheckBox>(w.tree, w.tree.root, [](const kit::CheckBox&) { return true; });
        ASSERT_TRUE(id);
        box = kit::node_layer_rect(w.tree, *id);
      });
      // The rect was copied out, so the click is sent after with_tree has returned and not from
      // inside its callback.
      click_node(h, box);
      ASSERT_TRUE(IsWindow(h)) << "the check box only records";
    }
    if (c.vk) {
      key(h, c.vk, c.alt);
    } else {
      kit::Rect button;
      with_tree(h, [&](kit::UiWindow& w) {
        // This label belongs to the form that is not permanent, so a case that clicks the button
        // must leave `permanent` false.
        const auto id = find_node<kit::Button>(w.tree, w.tree.root,
                                               [](const kit::Button& b) { return b.label == "Move to Recycle Bin"; });
        ASSERT_TRUE(id);
        button = kit::node_layer_rect(w.tree, *id);
      });
      click_node(h, button);
    }
    // Waits for both conditions, since the window's end and the owner's message need not come
    // together. A timeout shows in the checks below.
    kit::test::pump_until([&] { return !IsWindow(h) && !owner.answers.empty(); }, 3000);
    // With the window gone the send fails without effect. If it were still open, a second answer
    // would raise the count after the pump.
    key(h, c.vk ? c.vk : VK_RETURN, c.alt);  // after the answer: nothing
    kit::test::pump(20);
    EXPECT_FALSE(IsWindow(h)) << c.what;
    ASSERT_EQ(owner.answers.size(), 1u) << c.what;
    EXPECT_EQ(owner.answers[0], c.want) << c.what;
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd())) << c.what;
    EXPECT_FALSE(kit::is_window_dimmed(owner.hwnd())) << c.what;
  }
}

// The prompt's answers as they come.
struct Answers {
  // Shared with the callback, so the list stays valid whichever of the two is destroyed first.
  std::shared_ptr<std::vector<std::optional<std::string>>> seen =
      std::make_shared<std::vector<std::optional<std::string>>>();
  std::function<void(std::optional<Secret>)> callback() {
    return [seen = seen](std::optional<Secret> text) {
      // The text is copied out because the Secret ends with this call. A cancel is stored as an
      // empty entry, so "answered with nothing" differs from "not answered yet", which leaves the
      // list empty.
      seen->push_back(text ? std::optional<std::string>(std::string(text->view())) : std::nullopt);
    };
  }
};

bool open_enabled(HWND h) {
  // Stays false if the button is not found, but the ASSERT in the callback has then already failed
  // the test.
  bool enabled = false;
  with_tree(h, [&](kit::UiWindow& w) {
    const auto id = find_node<kit::Button>(w.tree, w.tree.root, [](const kit::Button& b) { return b.label == "Open"; });
    ASSERT_TRUE(id);
    enabled = kit::node_at(w.tree, *id).enabled != 0;
  });
  return enabled;
}

TEST(PasswordWindow, OpenWaitsForATypedCharacterAndEnterAnswersOnce) {
  Owner owner(100, 100, 600, 400);
  Answers answers;
  PasswordWindowRequest request;
  request.owner = owner.hwnd();
  request.dpi = GetDpiForSystem();
  request.name = "locked.zip";
  request.answer = answers.callback();
  HWND h = open_password_window(std::move(request));
  ASSERT_TRUE(h);
  EXPECT_EQ(window_rect(h).right - window_rect(h).left, int(std::lround(420.0 * GetDpiForSystem() / 96)));
  EXPECT_FALSE(IsWindowEnabled(owner.hwnd()));
  EXPECT_EQ(GetWindowLongPtrW(h, GWL_EXSTYLE) & (WS_EX_TOPMOST | WS_EX_APPWINDOW), 0) << "owned: neither";
  EXPECT_FALSE(open_enabled(h));
  // No answer is checked here, but one sent now would make the final count 2.
  key(h, VK_RETURN);
  EXPECT_TRUE(IsWindow(h)) << "an empty field submits nothing";
  SendMessageW(h, WM_CHAR, 'x', 1);
  EXPECT_TRUE(open_enabled(h)) << "a typed character enables Open";
  key(h, VK_BACK);
  EXPECT_FALSE(open_enabled(h)) << "emptied again";
  // Plain ASCII only: each char is widened to a WPARAM as it is, with no decoding of UTF-8.
  for (char c : std::string("secret")) SendMessageW(h, WM_CHAR, WPARAM(c), 1);
  key(h, VK_RETURN);
  kit::test::pump_until([&] { return !answers.seen->empty(); }, 3000);
  EXPECT_FALSE(IsWindow(h));
  ASSERT_EQ(answers.seen->size(), 1u);
  EXPECT_EQ((*answers.seen)[0], std::optional<std::string>("secret"));
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
  EXPECT_FALSE(kit::is_window_dimmed(owner.hwnd()));
  EXPECT_FALSE(kit::open_dialog(kit::DialogKind::Password));
}

TEST(PasswordWindow, EscapeAndAHandOffAnswerNothing) {
  for (const bool from_outside : {false, true}) {
    Owner owner(100, 100, 600, 400);
    Answers answers;
    PasswordWindowRequest request;
    request.owner = owner.hwnd();
    request.dpi = GetDpiForSystem();
    request.name = "locked.zip";
    request.answer = answers.callback();
    HWND h = open_password_window(std::move(request));
    ASSERT_TRUE(h);
    // Something is typed first, so the empty answer below shows that the text was discarded and
    // not that the field was blank.
    SendMessageW(h, WM_CHAR, 'a', 1);
    if (from_outside) {
      // Takes no handle: it closes the prompt that is open. Like Escape, it still calls the
      // callback once, with no text.
      close_password_window();
    } else {
      key(h, VK_ESCAPE);
    }
    kit::test::pump_until([&] { return !answers.seen->empty(); }, 3000);
    EXPECT_FALSE(IsWindow(h));
    ASSERT_EQ(answers.seen->size(), 1u);
    EXPECT_EQ((*answers.seen)[0], std::nullopt);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
  }
}

TEST(PasswordWindow, WithoutAnOwnerItIsTopmostWithATaskbarButtonOnTheScreensCentre) {
  Answers answers;
  PasswordWindowRequest request;
  request.dpi = GetDpiForSystem();
  request.name = "locked.zip";
  request.answer = answers.callback();
  HWND h = open_password_window(std::move(request));
  ASSERT_TRUE(h);
  const LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_APPWINDOW);
  const RECT r = window_rect(h);
  // Both halves are cut separately, as in 1920 / 2 - 630 / 2 = 645. SM_CXSCREEN is the primary
  // monitor's width.
  EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) / 2 - (r.right - r.left) / 2);
  SendMessageW(h, WM_CLOSE, 0, 0);
  kit::test::pump_until([&] { return !answers.seen->empty(); }, 3000);
  ASSERT_EQ(answers.seen->size(), 1u);
  EXPECT_EQ((*answers.seen)[0], std::nullopt);
}

// Moves only when a test assigns it and is not reset: the first round of the shake test starts at
// 5.0 s, the second at 5.4 s.
uint64_t g_now_ns = 5'000'000'000;
uint64_t fake_now() { return g_now_ns; }

// The left edge of the field's ink along its middle row, in client pixels.
int field_left_edge(HWND h, const kit::Rect& field) {
  const int y = screen_px(field.y + field.height / 2);
  // Sampled 16 DIP left of the resting field, clear of the 7 DIP shake. With the field at 40 DIP
  // and 96 dpi the background is read at 24 and the scan covers 26 to 59, which takes in both 33
  // and 40.
  const uint32_t background = client_pixel(h, screen_px(field.x - 16), y);
  for (int x = screen_px(field.x - 14); x < screen_px(field.x + 20); ++x)
    if (!close_to(client_pixel(h, x, y), background, 12)) return x;
  // No edge was found. wait_for_edge then keeps trying until its time is up.
  return -1;
}

// Dispatches one message at a time (a shaking prompt asks for frames
// without end, so the queue never empties) until the edge is within a
// pixel of `want`; the edge last seen.
int wait_for_edge(HWND h, const kit::Rect& field, int want) {
  // Real time, unlike the prompt's clock. The loop compares the signed difference, so a tick count
  // that wraps past zero within the 5 s does no harm.
  const DWORD end = GetTickCount() + 5000;
  int edge = -1;
  do {
    MSG msg;
    // PeekMessageW does not block on an empty queue, so the edge is read again and the deadline
    // still counts.
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    edge = field_left_edge(h, field);
    if (std::abs(edge - want) <= 1) break;
  } while (static_cast<LONG>(end - GetTickCount()) > 0);
  return edge;
}

TEST(PasswordWindow, ARetryShakesTheFieldThenItRests) {
  for (const bool wrong : {true, false}) {
    Answers answers;
    PasswordWindowRequest request;
    request.dpi = GetDpiForSystem();
    request.name = "locked.zip";
    request.wrong = wrong;
    request.answer = answers.callback();
    request.clock_ns = fake_now;
    // Taken before the prompt opens and reads the clock, so the offsets below count from its
    // opening.
    const uint64_t start = g_now_ns;
    HWND h = open_password_window(std::move(request));
    ASSERT_TRUE(h);
    kit::Rect field;
    with_tree(h, [&](kit::UiWindow& w) {
      const auto id = find_node<kit::TextInput>(w.tree, w.tree.root, [](const kit::TextInput&) { return true; });
      ASSERT_TRUE(id);
      field = kit::node_layer_rect(w.tree, *id);
    });
    const int rest = screen_px(field.x);
    // 0.064 s is the second keyframe: 7 DIP to the left.
    g_now_ns = start + 64'000'000;
    UpdateWindow(h);
    // Without `wrong` the edge is expected at rest at the same moment, which makes that round the
    // control.
    const int shaken = wait_for_edge(h, field, wrong ? screen_px(field.x - 7) : rest);
    g_now_ns = start + 400'000'000;
    InvalidateRect(h, nullptr, FALSE);
    const int rested = wait_for_edge(h, field, rest);
    if (wrong) {
      // The tolerance covers rounding: at 144 dpi a field at 40 DIP rests at 60 and is shaken to
      // 33 DIP, or 50, a move of 10 where screen_px(7) is 11.
      EXPECT_NEAR(rested - shaken, screen_px(7), 1) << "moved left while it shakes";
    } else {
      EXPECT_EQ(shaken, rested) << "a first prompt does not shake";
    }
    EXPECT_NEAR(rested, rest, 1) << "at rest after 0.32 s";
    // Without an owner or a key press, this call is what ends the prompt before the next round
    // opens its own.
    close_password_window();
    kit::test::pump(20);
    EXPECT_FALSE(IsWindow(h));
  }
}

}  // namespace dialog_windows_test
}  // namespace velk::app
