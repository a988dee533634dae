// The title bar in a real window under Wine: the caption filter's hit codes,
// top, minimum size, relayout and deferred close; the refresh's change
// detection, failures and follow-up behind a stand-in viewer; the caption
// buttons' actions. The program carries an icon resource (the system menu
// zone is answered).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <variant>
#include <vector>

#include "kit/win/logic/frame_timing.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/title_bar.h"

namespace velk::kit {
namespace title_bar_window_test {

using namespace title_bar;
using test::pump;

// A window with the bar's filter; `counting` also counts the closes the
// filter sees.
int filter_closes = 0;
// Counts a close each time the filter is asked about one, then returns the bar filter's own
// answer, so the window behaves as it does with the plain filter. The count outlives a window, so
// a test sets it to 0 before relying on the number.
std::optional<LRESULT> counting_filter(HWND w, UINT m, WPARAM wp, LPARAM lp, bool unavailable) {
  if (m == WM_CLOSE) ++filter_closes;
  return title_bar_message_filter(w, m, wp, lp, unavailable);
}

// Holds the window of one test. `handler` points into the object that attach_window_handler took
// over, so it must not be used once that object is gone. The destructor asks IsWindow first
// because a test may have destroyed the window itself, and it pumps afterwards so that messages
// still queued do not run into the next test.
struct CaptionWindow {
  HWND window = nullptr;
  std::shared_ptr<WindowCell> cell;
  test::RecordingHandler* handler = nullptr;
  ~CaptionWindow() {
    if (IsWindow(window)) DestroyWindow(window);
    pump();
  }
};

// Returns null when the window cannot be created, so callers assert on the result before using it.
// The handler is attached after creation, which means the messages of the creation itself come
// before there is a handler.
std::unique_ptr<CaptionWindow> caption_window(MessagePreFilter filter = title_bar_message_filter) {
  WindowSpec spec;
  spec.class_name = L"VelkKit.TestTitleBar";
  spec.x = 40;
  spec.y = 40;
  spec.width = 800;
  spec.height = 400;
  spec.pre_filter = filter;
  const CreatedWindow created = register_window_class(spec);
  if (!created.window) return nullptr;
  auto out = std::make_unique<CaptionWindow>();
  auto handler = std::make_unique<test::RecordingHandler>(test::test_cache());
  handler->window = created.window;
  // The raw pointer has to be taken before the move below, which leaves the local unique_ptr
  // empty.
  out->handler = handler.get();
  out->window = created.window;
  out->cell = attach_window_handler(created.window, std::move(handler));
  // SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE although neither place nor size changes, so
  // the frame is worked out again with the handler attached.
  SetWindowPos(created.window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ShowWindow(created.window, SW_SHOWNOACTIVATE);
  pump(50);
  return out;
}

// WM_NCHITTEST carries screen coordinates, so the client point is converted first. With a client
// origin at screen (48, 40), the client point (0, 6) is sent as (48, 46).
LRESULT hit_at(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
}

// SM_CYFRAME + SM_CXPADDEDBORDER at the window's dpi, as the filter reads it
// (4 under Wine at 96 dpi, 8 on Windows).
int frame_band(HWND window) {
  const uint32_t dpi = GetDpiForWindow(window);
  return GetSystemMetricsForDpi(SM_CYFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

// Probes both sides of each border between zones, since an off-by-one there would go unnoticed at
// a zone's centre. The switches are shared by the whole process, so the test sets those it needs
// before it creates the window.
TEST(TitleBarFilter, HitCodesOverEveryZone) {
  title_bar_switches().hover_mode = false;
  title_bar_switches().show_icon = true;
  auto w = caption_window();
  ASSERT_TRUE(w);
  RECT frame{}, client{};
  GetWindowRect(w->window, &frame);
  GetClientRect(w->window, &client);
  POINT origin{0, 0};
  ClientToScreen(w->window, &origin);
  EXPECT_EQ(origin.y, frame.top);  // the client area reaches the top edge
  const uint32_t dpi = GetDpiForWindow(w->window);
  // The dpi is compared only when the environment names one; otherwise the test takes whatever dpi
  // the window has and scales its sizes from it.
  if (const char* expect = std::getenv("VELK_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<uint32_t>(std::atoi(expect)));
  }
  const int F = frame_band(w->window);
  const int W = client.right, B = dip_to_px(46, dpi), H = dip_to_px(40, dpi);
  const int I = dip_to_px(20, dpi), P = dip_to_px(8, dpi);
  const struct {
    int x, y;
    LRESULT want;
  } cases[] = {
      {W / 2, F, HTCAPTION},           {W / 2, H - 1, HTCAPTION},        {W / 2, H, HTCLIENT},
      {W / 2, F - 1, HTTOP},           {2 * F - 1, 0, HTTOPLEFT},        {2 * F, 0, HTTOP},
      {W - 2 * F, 0, HTTOPRIGHT},      {W - 2 * F - 1, 0, HTTOP},        {0, F + 2, HTSYSMENU},
      {I + 2 * P - P / 2 - 1, F, HTSYSMENU}, {I + 2 * P - P / 2, F, HTCAPTION}, {W - 4 * B - 1, F, HTCAPTION},
      {W - 4 * B, H - 1, HTBORDER},    {W - 3 * B - 1, F, HTBORDER},     {W - 3 * B, H - 1, HTMINBUTTON},
      {W - 2 * B, F, HTMAXBUTTON},     {W - B - 1, H - 1, HTMAXBUTTON},  {W - B, F, HTCLOSE},
      {W - 1, H - 1, HTCLOSE},         {W - 1, H, HTCLIENT},
  };
  for (const auto& c : cases) EXPECT_EQ(hit_at(w->window, c.x, c.y), c.want) << c.x << "," << c.y;
  // Without the icon, the point that answered as the system menu in the table above is plain
  // caption.
  title_bar_switches().show_icon = false;
  EXPECT_EQ(hit_at(w->window, 0, F + 2), HTCAPTION);
  title_bar_switches().show_icon = true;
  // A hidden bar gives its area back to the client, even at the right edge where the close button
  // would be. Revealing it brings the button codes back without a new window.
  title_bar_switches().hover_mode = true;
  title_bar_switches().revealed = false;
  EXPECT_EQ(hit_at(w->window, W / 2, F + 2), HTCLIENT);
  EXPECT_EQ(hit_at(w->window, W - 1, F + 2), HTCLIENT);
  EXPECT_EQ(hit_at(w->window, W / 2, 0), HTTOP);  // the resize band stays
  title_bar_switches().revealed = true;
  EXPECT_EQ(hit_at(w->window, W - 2 * B, F + 2), HTMAXBUTTON);
  // Put back for the tests that follow, which share these switches.
  title_bar_switches().hover_mode = false;
  title_bar_switches().revealed = false;
}

// Checks the geometry that differs between a maximized and a normal window, then the minimum size
// with and without a permanent bar.
TEST(TitleBarFilter, MaximizedTopAndMinimumSizeInBothModes) {
  title_bar_switches().hover_mode = false;
  auto w = caption_window();
  ASSERT_TRUE(w);
  const int F = frame_band(w->window);
  ShowWindow(w->window, SW_MAXIMIZE);
  pump(50);
  ASSERT_TRUE(IsZoomed(w->window));
  RECT frame{}, client{};
  GetWindowRect(w->window, &frame);
  GetClientRect(w->window, &client);
  POINT origin{0, 0};
  ClientToScreen(w->window, &origin);
  EXPECT_EQ(origin.y, frame.top + F);  // the maximized top lies the frame below the edge
  const uint32_t dpi = GetDpiForWindow(w->window);
  const int B = dip_to_px(46, dpi);
  // Client row 0 answers HTTOP in a normal window. Maximized, it belongs to the bar and its
  // buttons, so the pointer can hit them at the very top of the client area.
  EXPECT_EQ(hit_at(w->window, client.right / 2, 0), HTCAPTION);  // no resize band
  EXPECT_EQ(hit_at(w->window, 0, 0), HTSYSMENU);
  EXPECT_EQ(hit_at(w->window, client.right - 2 * B, 0), HTMAXBUTTON);
  ShowWindow(w->window, SW_RESTORE);
  pump(50);

  // The message is sent to the real window, so the minimum is checked as the system would receive
  // it. The two modes must differ by the bar's height alone.
  for (bool hover : {false, true}) {
    title_bar_switches().hover_mode = hover;
    MINMAXINFO info{};
    EXPECT_EQ(SendMessageW(w->window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    const uint32_t d = std::max<uint32_t>(dpi, 96);
    // The smallest client area is 320 by 240 at 96 dpi, or 480 by 360 at 144. `empty` starts from
    // a zero rectangle, so its top is the negated height of the frame and caption above the client
    // area.
    RECT size{0, 0, MulDiv(320, d, 96), MulDiv(240, d, 96)}, empty{};
    AdjustWindowRectExForDpi(&size, WS_OVERLAPPEDWINDOW, FALSE, 0, d);
    AdjustWindowRectExForDpi(&empty, WS_OVERLAPPEDWINDOW, FALSE, 0, d);
    EXPECT_LT(empty.top, 0);
    EXPECT_EQ(info.ptMinTrackSize.x, size.right - size.left);
    // Adding the negative empty.top takes the standard caption off again, as the client area
    // reaches the window's top. If the frame adds 30 above and 8 below, 240 becomes 278, then 248,
    // and with the 40 pixel bar 288; in hover mode it stays 248.
    EXPECT_EQ(info.ptMinTrackSize.y, size.bottom - size.top + empty.top + (hover ? 0 : MulDiv(40, d, 96)));
  }
  title_bar_switches().hover_mode = false;
}

TEST(TitleBarFilter, WithoutTheCaptionStyleItStaysOut) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  // GWL_STYLE replaces the whole style, so WS_VISIBLE has to be repeated. WS_THICKFRAME stays,
  // which shows that a sizing frame alone does not bring the filter in.
  SetWindowLongPtrW(w->window, GWL_STYLE, WS_POPUP | WS_VISIBLE | WS_THICKFRAME);
  SetWindowPos(w->window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  // The filter is called directly, so an empty result can only mean that it left the message
  // alone, not that a later step gave the same answer.
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_NCHITTEST, 0, MAKELPARAM(50, 50), false));
  NCCALCSIZE_PARAMS params{};
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params), false));
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_SIZE, 0, 0, false));
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_CLOSE, 0, 0, false));
}

// Compares a window that never got a handler with one that has. In the first, a size that cannot
// be handled is answered with 0 and a WM_APP + 5 is posted to make up for it; in the second
// nothing is posted.
TEST(TitleBarFilter, SizeBeforeTheWindowIsInTheTableAsksForALayout) {
  WindowSpec spec;
  spec.class_name = L"VelkKit.TestTitleBar";
  spec.pre_filter = title_bar_message_filter;
  const CreatedWindow created = register_window_class(spec);
  ASSERT_TRUE(created.window);
  MSG m;
  // Empties the queue of requests left by the creation, so that the one found further down comes
  // from the direct call.
  while (PeekMessageW(&m, created.window, WM_APP + 5, WM_APP + 5, PM_REMOVE)) {
  }
  EXPECT_EQ(title_bar_message_filter(created.window, WM_SIZE, 0, MAKELPARAM(300, 200), true), LRESULT{0});
  EXPECT_TRUE(PeekMessageW(&m, created.window, WM_APP + 5, WM_APP + 5, PM_REMOVE));
  // With the handler available there is nothing to make up for, so the same size passes through.
  EXPECT_FALSE(title_bar_message_filter(created.window, WM_SIZE, 0, MAKELPARAM(300, 200), false));
  // No CaptionWindow owns this window, so the test destroys it by hand.
  DestroyWindow(created.window);
  // In the table, a busy handler's size goes the host's way.
  auto w = caption_window();
  ASSERT_TRUE(w);
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_SIZE, 0, MAKELPARAM(300, 200), true));
  EXPECT_FALSE(PeekMessageW(&m, w->window, WM_APP + 5, WM_APP + 5, PM_REMOVE));
}

// Sends a close from inside a running handler and follows it through three counters: what the
// filter saw, what the handler got and what is left in the queue.
TEST(TitleBarFilter, CloseWhileBusyWaitsForTheHandlerWithoutSpinning) {
  auto w = caption_window(counting_filter);
  ASSERT_TRUE(w);
  filter_closes = 0;
  int closes_in_handler = 0;
  bool closed_while_busy = false;
  w->handler->on_message = [&](HWND window, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CLOSE) {
      ++closes_in_handler;
      // Answering the close keeps it from the default procedure, which would destroy the window
      // the test goes on using.
      return 0;  // keep the window
    }
    if (m == WM_APP + 40) {
      // A close arrives while the handler sits in a modal loop.
      closed_while_busy = SendMessageW(window, WM_CLOSE, 0, 0) == 0;
      // Pumping here keeps the handler busy while messages go round, as a modal loop does. A
      // deferred close that was simply posted again would pass the filter many times in these 150
      // ms.
      pump(150);
      return 0;
    }
    return std::nullopt;
  };
  SendMessageW(w->window, WM_APP + 40, 0, 0);
  EXPECT_TRUE(closed_while_busy);
  EXPECT_EQ(filter_closes, 1);  // posted again, it would come round every pass of the loop
  // The handler has returned by now, so the deferred close must have reached it, exactly once and
  // with no copy left in the queue.
  pump(30);
  EXPECT_EQ(closes_in_handler, 1);
  MSG posted;
  EXPECT_FALSE(PeekMessageW(&posted, w->window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  EXPECT_FALSE(title_bar_message_filter(w->window, WM_CLOSE, 0, 0, false));
}

// Follows one view through a chain of refreshes, so each step relies on the state the previous one
// left. The result of paint_title_bar tells whether the view changed, not whether a bar is
// visible: taking the bar away is a change too.
TEST(TitleBarRefresh, EqualStatesNeverRepaintAndFailuresKeepTheImage) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  TitleBarView view;
  TitleBarState base;
  base.title = "one";
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  ASSERT_TRUE(view.image);
  EXPECT_EQ(view.top_inset, bar_height(GetDpiForWindow(w->window)));
  // The buffer's address serves as the image's identity. An equal address later on shows that the
  // image was kept.
  const uint8_t* first = view.image->pixels.data();
  EXPECT_FALSE(paint_title_bar(w->window, false, base, view));
  EXPECT_EQ(view.image->pixels.data(), first);
  base.hovered = 0;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  // Full screen: no bar, no image, inset 0; twice is one change.
  EXPECT_TRUE(paint_title_bar(w->window, true, base, view));
  EXPECT_FALSE(view.image);
  EXPECT_EQ(view.top_inset, 0);
  EXPECT_FALSE(paint_title_bar(w->window, true, base, view));
  // Hover mode, not revealed: no bar either; revealed: a bar, inset 0.
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  title_bar_switches().hover_mode = true;
  title_bar_switches().revealed = false;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  EXPECT_FALSE(view.image);
  title_bar_switches().revealed = true;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  EXPECT_TRUE(view.image);
  EXPECT_EQ(view.top_inset, 0);
  title_bar_switches().hover_mode = false;
  title_bar_switches().revealed = false;
  EXPECT_TRUE(paint_title_bar(w->window, false, base, view));
  first = view.image->pixels.data();

  // A bitmap that cannot be made: that refresh is skipped, the image and
  // the painted state stay, so the next good refresh paints.
  std::optional<PaintedBar> next = title_bar_state(w->window, false, base);
  ASSERT_TRUE(next);
  TitleBarState huge = std::get<TitleBarState>(*next);
  // A width of 65536 pixels makes the painting fail, while the other fields stay as a real refresh
  // would have them.
  huge.width = 1 << 16;
  EXPECT_FALSE(paint_title_bar_gdi(huge));
  EXPECT_FALSE(store_title_bar(huge, view));
  EXPECT_EQ(view.image->pixels.data(), first);
  // False here means equal to the recorded state. Had the failed call recorded `huge` as painted,
  // this one would differ from it and paint.
  EXPECT_FALSE(store_title_bar(*next, view));  // still the painted state
  title_bar_switches().text_warmed_up = true;  // the Direct2D path falls back the same way
  EXPECT_FALSE(store_title_bar(huge, view));
  title_bar_switches().text_warmed_up = false;
  EXPECT_EQ(view.image->pixels.data(), first);

  // A refresh after the window went keeps the last image.
  HWND gone = w->window;
  DestroyWindow(gone);
  // The title is changed so that the false results below cannot come from equal states; the window
  // being gone has to be the reason.
  base.title = "two";
  EXPECT_FALSE(title_bar_state(gone, false, base));
  EXPECT_FALSE(paint_title_bar(gone, false, base, view));
  EXPECT_EQ(view.image->pixels.data(), first);
}

// The viewer as the bar sees it: its inputs and follow-up steps, counted.
struct TestViewer final : TitleBarViewer {
  HWND hwnd = nullptr;
  bool full = false;
  TitleBarState inputs;
  TitleBarView view;
  // Optional, so that a refresh which never sets the inset can be told from one which sets it to
  // 0.
  std::optional<int32_t> inset;
  bool webtoon = false, suspended = false, deferring = false, animating = false;
  int strips = 0, placements = 0, overlays = 0, pending = 0, toggles = 0;
  std::optional<PaintedBar> painted_at_toggle;

  HWND window() const override { return hwnd; }
  bool full_screen() const override { return full; }
  TitleBarState& bar_inputs() override { return inputs; }
  TitleBarView& bar_view() override { return view; }
  void set_view_top_inset(int32_t value) override { inset = value; }
  bool webtoon_with_book() const override { return webtoon; }
  void refresh_strip_batched() override { ++strips; }
  void update_view_placement() override { ++placements; }
  void layout_overlay() override { ++overlays; }
  bool painting_suspended() const override { return suspended; }
  bool defers_painting() const override { return deferring; }
  void set_redraw_pending() override { ++pending; }
  bool animates_without_page_view() const override { return animating; }
  // Copies what is painted at the moment of the call, which lets a test check the order of repaint
  // and toggle afterwards.
  void toggle_full_screen() override {
    ++toggles;
    painted_at_toggle = view.last;
    full = !full;
  }
};

// A stand-in viewer of the window, titled.
void show_in(TestViewer& v, const CaptionWindow& w, const char* title) {
  v.hwnd = w.window;
  v.inputs.title = title;
}

// FALSE leaves the background alone, so asking does not itself start an erase.
bool has_update_region(HWND window) { return GetUpdateRect(window, nullptr, FALSE) != FALSE; }

// The timers that fired within `ms`.
std::vector<WPARAM> timers_within(CaptionWindow& w, int ms) {
  // Each timer is killed when it first fires, so a repeating one is listed once however long the
  // wait is.
  std::vector<WPARAM> fired;
  w.handler->on_message = [&](HWND window, UINT m, WPARAM id, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_TIMER) return std::nullopt;
    fired.push_back(id);
    KillTimer(window, id);
    return 0;
  };
  pump(ms);
  // The lambda refers to the local vector, so it must be taken off the handler before the function
  // returns.
  w.handler->on_message = nullptr;
  return fired;
}

TEST(TitleBarRefresh, FollowUpByTheViewersState) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  // Each row gives the viewer's state, then the expected calls, update region and timers. The
  // suspended row also sets deferring and still expects no pending redraw, which shows that
  // suspension is decided first.
  const struct {
    const char* name;
    bool webtoon, suspended, deferring, animating;
    int strips, placements, pending;
    bool invalidated;
    std::vector<WPARAM> timers;
  } cases[] = {
      {"plain", false, false, false, false, 0, 1, 0, true, {kTitleBarSettleTimer}},
      {"webtoon with a book: the strip only", true, false, false, false, 1, 0, 0, false, {}},
      {"deferring: pending, no invalidation", false, false, true, false, 0, 1, 1, false, {kTitleBarSettleTimer}},
      {"suspended: neither", false, true, true, false, 0, 1, 0, false, {kTitleBarSettleTimer}},
      {"animated without a page view", false, false, false, true, 0, 1, 0, true,
       {kAnimationFrameTimer, kTitleBarSettleTimer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh viewer has nothing painted yet, so the refresh below counts as a change in every
    // row.
    TestViewer v;
    show_in(v, *w, "one");
    v.webtoon = c.webtoon;
    v.suspended = c.suspended;
    v.deferring = c.deferring;
    v.animating = c.animating;
    // Clears what earlier rows or the system left invalid, so an update region found later comes
    // from this refresh.
    ValidateRect(w->window, nullptr);
    EXPECT_TRUE(paint_title_bar(v, true));
    EXPECT_EQ(v.inset, bar_height(GetDpiForWindow(w->window)));  // recorded on every path
    EXPECT_EQ(v.strips, c.strips);
    EXPECT_EQ(v.placements, c.placements);
    EXPECT_EQ(v.overlays, c.placements);
    EXPECT_EQ(v.pending, c.pending);
    EXPECT_EQ(has_update_region(w->window), c.invalidated);
    std::vector<WPARAM> fired = timers_within(*w, 250);
    // The order in which timers fire is not part of the test, so the ids are sorted to match the
    // ascending lists in the table. The wait also uses up the timers before the next row starts.
    std::sort(fired.begin(), fired.end());
    EXPECT_EQ(fired, c.timers);
  }
}

TEST(TitleBarRefresh, NoFollowUpForEqualInputsOrWithoutTheFlag) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  TestViewer v;
  show_in(v, *w, "one");
  ASSERT_TRUE(paint_title_bar(v, true));
  // Lets the timers of the first refresh run out; otherwise they would be counted against the
  // second one.
  timers_within(*w, 200);
  ValidateRect(w->window, nullptr);
  // Cleared so that a second recording of the same value would show.
  v.inset.reset();
  EXPECT_FALSE(paint_title_bar(v, true));
  EXPECT_FALSE(v.inset);
  EXPECT_EQ(v.placements, 1);
  EXPECT_FALSE(has_update_region(w->window));
  EXPECT_TRUE(timers_within(*w, 200).empty());
  // Without the flag: stored and the inset recorded, nothing more.
  v.inputs.title = "two";
  EXPECT_TRUE(paint_title_bar(v, false));
  EXPECT_TRUE(v.inset);
  EXPECT_EQ(v.placements, 1);
  EXPECT_FALSE(has_update_region(w->window));
}

TEST(TitleBarButtons, ActionsRunAfterThePressIsCleared) {
  auto w = caption_window();
  ASSERT_TRUE(w);
  TestViewer v;
  show_in(v, *w, "VelkView");
  ASSERT_TRUE(paint_title_bar(v, false));

  // Full screen: the bar repainted (press cleared) before the toggle.
  v.inputs.pressed = 0;
  // Button 0 toggles full screen, 1 minimizes, 2 switches between maximized and normal, and 3 asks
  // for a close.
  run_caption_button(v, 0);
  EXPECT_EQ(v.toggles, 1);
  ASSERT_TRUE(v.painted_at_toggle);
  ASSERT_TRUE(std::holds_alternative<TitleBarState>(*v.painted_at_toggle));
  EXPECT_EQ(std::get<TitleBarState>(*v.painted_at_toggle).pressed, kNoButton);
  // The toggle set this flag. Left on, later refreshes would paint no bar, and the std::get calls
  // further down need a TitleBarState.
  v.full = false;

  v.inputs.pressed = 2;
  run_caption_button(v, 2);
  EXPECT_EQ(v.inputs.pressed, kNoButton);
  pump(30);
  EXPECT_TRUE(IsZoomed(w->window));
  run_caption_button(v, 2);
  pump(30);
  EXPECT_FALSE(IsZoomed(w->window));
  run_caption_button(v, 1);
  pump(30);
  EXPECT_TRUE(IsIconic(w->window));
  ShowWindow(w->window, SW_RESTORE);
  pump(30);

  MSG posted;
  // Makes sure no close is waiting already, so the one found next was posted by the button. It is
  // removed at once, before any pump could deliver it and end the window.
  EXPECT_FALSE(PeekMessageW(&posted, w->window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  run_caption_button(v, 3);
  EXPECT_TRUE(PeekMessageW(&posted, w->window, WM_CLOSE, WM_CLOSE, PM_REMOVE));

  // Hover: a repaint on every change of the index, none when it stays.
  ValidateRect(w->window, nullptr);
  set_caption_hover(v, 3);
  EXPECT_EQ(std::get<TitleBarState>(v.view.last).hovered, 3);
  EXPECT_TRUE(has_update_region(w->window));
  ValidateRect(w->window, nullptr);
  // The overlay count stands for the whole follow-up: if it does not move, the unchanged index
  // stopped the work before any repaint.
  const int overlays = v.overlays;
  set_caption_hover(v, 3);
  EXPECT_EQ(v.overlays, overlays);
  EXPECT_FALSE(has_update_region(w->window));
  set_caption_hover(v, kNoButton);
  EXPECT_EQ(std::get<TitleBarState>(v.view.last).hovered, kNoButton);
}

}  // namespace title_bar_window_test
}  // namespace velk::kit
