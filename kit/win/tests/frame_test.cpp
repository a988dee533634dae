// Frame and placement through fake DWM and monitor seams, the clipboard,
// window icons, hand cursors and a cancelled file dialog, under Wine.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleidl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/core/i18n.h"
#include "kit/ui/theme.h"
#include "kit/win/clipboard.h"
#include "kit/win/cursors.h"
#include "kit/win/dialogs.h"
#include "kit/win/frame.h"
#include "kit/win/icons.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/window_host.h"

namespace velk::kit {
namespace frame_test {

using test::open_test_window;
using test::pump;

struct DwmCall {
  HWND window;
  DWORD attribute;
  DWORD value;
};

// Keeps attribute writes in call order, so that a test can check both their number and their
// values.
class FakeDwm final : public DwmAttributes {
 public:
  HRESULT set(HWND window, DWORD attribute, const void* value, DWORD size) override {
    DWORD v = 0;
    // A value is read only when it is exactly four bytes; a write of another size is still
    // recorded, with 0 as its value.
    if (size == sizeof(DWORD)) v = *static_cast<const DWORD*>(value);
    calls.push_back({window, attribute, v});
    return S_OK;
  }
  HRESULT get(HWND, DWORD attribute, void* value, DWORD size) override {
    // Fails for another attribute, for a buffer that is not a RECT and while frame_bounds is
    // empty. The last case lets a test drive the fallback to the plain window rectangle.
    if (attribute != 9 || !frame_bounds || size != sizeof(RECT)) return E_NOTIMPL;
    *static_cast<RECT*>(value) = *frame_bounds;
    return S_OK;
  }
  std::vector<DwmCall> calls;
  std::optional<RECT> frame_bounds;
};

// The point, rectangle and window lookups share one answer, nearest, and ignore their argument. An
// empty nearest plays a monitor that cannot be found.
class FakeMonitors final : public MonitorList {
 public:
  std::vector<MonitorArea> monitors() override { return list; }
  std::optional<ScreenRect> work_area_near_point(POINT) override { return nearest; }
  std::optional<ScreenRect> work_area_near_rect(const RECT&) override { return nearest; }
  std::optional<ScreenRect> work_area_near_window(HWND) override { return nearest; }
  std::optional<POINT> primary_work_offset() override { return offset; }
  std::vector<MonitorArea> list;
  std::optional<ScreenRect> nearest;
  // Starts as a present zero offset, so stored and screen coordinates agree until a test sets
  // another.
  std::optional<POINT> offset = POINT{0, 0};
};

// Installs fakes for one test and puts the system's back.
struct SeamScope {
  FakeDwm dwm;
  FakeMonitors monitors;
  // The seams receive the addresses of the two members, so the scope has to outlive the calls that
  // use them. The destructor passes an empty set, which brings the system's own back.
  SeamScope() { set_frame_seams({&dwm, &monitors}); }
  ~SeamScope() { set_frame_seams({}); }
};

TEST(FramePlacement, RestoreCentresALostWindowOnThePrimaryMonitor) {
  SeamScope seams;
  // Inside the real screen, since the system keeps placements on it.
  seams.monitors.list = {{false, {1000, 0, 1280, 600}}, {true, {0, 0, 1000, 700}}};
  auto w = open_test_window(10, 10, 300, 200, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(w);
  // Far outside both monitors and 200 wider than the primary. The width is cut from 1200 to 1000,
  // which puts x at 0, and the height of 300 is centred in 700: (700 - 300) / 2 = 200.
  WindowPlacement lost{9000, 9000, 1200, 300, false};
  EXPECT_EQ(restore_window_placement(w->window, lost), SW_SHOWNORMAL);
  auto back = get_window_placement(w->window);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (WindowPlacement{0, 200, 1000, 300, false}));

  // A caption band that still meets the secondary monitor stays put; a
  // workspace offset moves the stored rectangle and back.
  seams.monitors.offset = POINT{0, 40};
  // The top at 590 lies 10 px above the secondary monitor's lower edge at 600, which is enough to
  // leave the position alone although the rest hangs below.
  WindowPlacement kept{1100, 590, 150, 100, true};
  EXPECT_EQ(restore_window_placement(w->window, kept), SW_SHOWMAXIMIZED);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  ASSERT_TRUE(GetWindowPlacement(w->window, &wp));
  // Windows keeps the normal rectangle in workspace coordinates, so the offset is subtracted on
  // the way in, 590 - 40 = 550, and added again by get_window_placement.
  EXPECT_EQ(wp.rcNormalPosition.top, 550);
  back = get_window_placement(w->window);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->y, 590);
  EXPECT_EQ(back->x, 1100);
  EXPECT_TRUE(back->maximized);

  // With no monitors known there is nothing to place against, and the result is the plain SW_SHOW
  // instead of SW_SHOWNORMAL or SW_SHOWMAXIMIZED.
  seams.monitors.list.clear();
  EXPECT_EQ(restore_window_placement(w->window, lost), SW_SHOW);
}

TEST(FramePlacement, ClampCentresOnTheWindowInsideTheWorkArea) {
  SeamScope seams;
  auto w = open_test_window(100, 100, 200, 100, WS_POPUP);
  ASSERT_TRUE(w);
  seams.monitors.nearest = ScreenRect{0, 0, 1024, 700};
  // The window's centre is (200, 150). Width 2000 is cut to 1024 and x, which would be 200 - 512 =
  // -312, is pushed to 0; y is 150 - 25 = 125.
  EXPECT_EQ(clamp_rect_to_monitor(w->window, 2000, 50), (PlacedRect{0, 125, 1024, 50}));
  seams.monitors.nearest.reset();  // the window's own rectangle serves
  // The limits are now the window itself, 100 to 300 across, so the width is cut to 200 and x
  // becomes 100. The height still fits and y stays at 125.
  EXPECT_EQ(clamp_rect_to_monitor(w->window, 2000, 50), (PlacedRect{100, 125, 200, 50}));
}

TEST(FramePlacement, MovingSnapsVisibleEdgesWithinTheTolerance) {
  SeamScope seams;
  auto w = open_test_window(200, 200, 300, 200, WS_POPUP);
  ASSERT_TRUE(w);
  RECT outer{};
  GetWindowRect(w->window, &outer);
  seams.monitors.nearest = ScreenRect{0, 0, 1280, 760};
  // Plays a window with a 7 px invisible border at the left, right and bottom but none at the top.
  // Snapping has to work on these inner edges and move the outer rectangle along.
  seams.dwm.frame_bounds = RECT{outer.left + 7, outer.top, outer.right - 7, outer.bottom - 7};
  const UINT dpi = GetDpiForWindow(w->window);
  // A sixth of the DPI, with 96 as the least: 16 px at 96 DPI and 24 px at 144.
  const int tolerance = static_cast<int>(std::max<UINT>(dpi, 96) / 6);
  RECT nearest{3, 300, 303, 500};  // visible left edge 10 px from the work area
  fit_window_to_monitor(w->window, nearest);
  // The visible left edge is 3 + 7 = 10, within the tolerance of 16, so the rectangle shifts by
  // -10. The outer left becomes -7, putting the visible edge at 0, and the right follows from 303
  // to 293, which keeps the width.
  EXPECT_EQ(nearest.left, -7);
  EXPECT_EQ(nearest.right, 293);
  // At 96 DPI the outer left is 20 and the visible left 27, beyond the tolerance of 16, so the
  // rectangle must come back unchanged.
  RECT distant{tolerance + 4 - 7 + 7, 300, tolerance + 304, 500};  // visible edge past the tolerance
  RECT before = distant;
  fit_window_to_monitor(w->window, distant);
  EXPECT_EQ(distant.left, before.left);
  // Without extended frame bounds (Wine's E_NOTIMPL) the window rectangle is the visible one.
  seams.dwm.frame_bounds.reset();
  RECT plain{10, 300, 310, 500};
  fit_window_to_monitor(w->window, plain);
  EXPECT_EQ(plain.left, 0);
}

TEST(FrameDwm, DimmingRecoloursTheCaptionOncePerChange) {
  SeamScope seams;
  set_theme_flag(1);
  auto w = open_test_window(10, 10, 200, 120, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(w);
  // Lets the first paint finish, so that the update region found after dimming can only come from
  // the dimming itself.
  pump(30);
  set_window_dimmed_frame(w->window, true, true);
  ASSERT_EQ(seams.dwm.calls.size(), 2u);
  EXPECT_EQ(seams.dwm.calls[0].attribute, 35u);
  EXPECT_EQ(seams.dwm.calls[0].value, 0xBAB5B5u);
  EXPECT_EQ(seams.dwm.calls[1].attribute, 36u);
  EXPECT_EQ(seams.dwm.calls[1].value, 0x1D1717u);
  EXPECT_TRUE(is_window_dimmed(w->window));
  EXPECT_TRUE(GetUpdateRect(w->window, nullptr, FALSE));
  // Clears the update region again; without this the check that a repeated call invalidates
  // nothing would find the region left by the first call.
  pump(50);
  set_window_dimmed_frame(w->window, true, true);  // already dimmed
  EXPECT_EQ(seams.dwm.calls.size(), 2u);
  EXPECT_FALSE(GetUpdateRect(w->window, nullptr, FALSE));
  set_window_dimmed_frame(w->window, false, true);
  ASSERT_EQ(seams.dwm.calls.size(), 4u);
  // Undimming writes one and the same value to both attributes, and a second undimming adds no
  // further calls.
  EXPECT_EQ(seams.dwm.calls[2].value, 0xFFFFFFFFu);
  EXPECT_EQ(seams.dwm.calls[3].value, 0xFFFFFFFFu);
  set_window_dimmed_frame(w->window, false, true);
  EXPECT_EQ(seams.dwm.calls.size(), 4u);

  // A popup is dimmed by the overlay alone.
  auto popup = open_test_window(10, 200, 100, 60, WS_POPUP);
  ASSERT_TRUE(popup);
  set_window_dimmed_frame(popup->window, true, false);
  EXPECT_EQ(seams.dwm.calls.size(), 4u);
  // The dimmed state is kept apart from the DWM calls: it is set here although the call count has
  // not moved.
  EXPECT_TRUE(is_window_dimmed(popup->window));
  set_window_dimmed_frame(popup->window, false, false);

  set_window_dark_mode(w->window, true);
  set_window_corners(w->window, 2);
  // Four earlier calls plus one for each of the two setters, which also shows that undimming the
  // popup wrote nothing.
  ASSERT_EQ(seams.dwm.calls.size(), 6u);
  EXPECT_EQ(seams.dwm.calls[4].attribute, 20u);
  EXPECT_EQ(seams.dwm.calls[4].value, 1u);
  EXPECT_EQ(seams.dwm.calls[5].attribute, 33u);
  EXPECT_EQ(seams.dwm.calls[5].value, 2u);
}

TEST(FrameSystem, WineMonitorsAndDwmAnswer) {
  // The real seams: one monitor, DWM attributes accepted, frame bounds not.
  auto monitors = system_monitor_list().monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_TRUE(monitors.front().primary);
  auto w = open_test_window(10, 10, 120, 80, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(w);
  // The result is an optional, so this checks that a work area was found and not what it is.
  EXPECT_TRUE(work_area_at_point(20, 20));
  RECT bounds{};
  // The refusal is checked under Wine alone, since DWM on Windows can answer this query.
  if (test::running_on_wine())
    EXPECT_FALSE(SUCCEEDED(system_dwm_attributes().get(w->window, 9, &bounds, sizeof(bounds))));
  set_window_title(w->window, "제목 title");
  WCHAR text[32] = {};
  GetWindowTextW(w->window, text, 32);
  // The title goes in as UTF-8 and is read back as UTF-16. WCHAR is 16 bits wide on Windows, which
  // allows the comparison with a char16_t literal.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"제목 title");
  EXPECT_GT(wheel_scroll_lines(), 0.0f);
}

TEST(FrameSystem, PreferencesLanguageThemeAndBorderRow) {
  SystemPreferences prefs;
  // The return value tells whether the language is Korean, and the call also switches ui_language.
  // The unknown choice 7 falls back to English.
  EXPECT_TRUE(prefs.resolve_language(1));
  EXPECT_EQ(ui_language(), UiLanguage::Korean);
  EXPECT_FALSE(prefs.resolve_language(7));
  EXPECT_EQ(ui_language(), UiLanguage::English);
  EXPECT_FALSE(prefs.resolve_theme(0));
  EXPECT_TRUE(prefs.resolve_theme(1));
  const WCHAR* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // True stands for light. Choice 2 follows the registry, and going from 1 to 0 with the same
  // prefs object shows that the value is read again on each call.
  for (DWORD light : {1u, 0u}) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light)),
              ERROR_SUCCESS);
    EXPECT_EQ(prefs.resolve_theme(2), light != 0);
  }
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
  EXPECT_FALSE(prefs.resolve_theme(2)) << "an unreadable value is dark";
  EXPECT_TRUE(prefs.is_setting_available(51));
  // Setting 51 depends on this flag and setting 50 does not. The flag lives outside prefs, so it
  // is put back below for the tests that follow.
  note_border_color_refused(true);
  EXPECT_FALSE(prefs.is_setting_available(51));
  EXPECT_TRUE(prefs.is_setting_available(50));
  note_border_color_refused(false);
  // Nothing stored at start-up: no HDR parameters; no folder: nothing revealed.
  EXPECT_EQ(startup_hdr_parameters(), std::nullopt);
  EXPECT_FALSE(reveal_in_explorer({}));
  const std::string rootless[] = {"file.png"};
  EXPECT_FALSE(reveal_in_explorer(rootless));
}

TEST(Clipboard, TextRoundTripsAndEmbeddedNulCuts) {
  auto w = open_test_window(10, 10, 80, 60);
  ASSERT_TRUE(w);
  // The last character lies outside the basic plane: four bytes in UTF-8 and a surrogate pair in
  // UTF-16, so both conversions have to keep the pair together.
  ASSERT_TRUE(set_clipboard_text(w->window, "복사 a\xF0\x9F\x98\x80"));
  EXPECT_EQ(clipboard_get_text(w->window), "복사 a\xF0\x9F\x98\x80");
  std::vector<ClipboardItem> items;
  // Read as little-endian UTF-16 these eight bytes are a, NUL, b, NUL. Reading text stops at the
  // first NUL, so b is lost although it was stored.
  items.push_back({CF_UNICODETEXT, {'a', 0, 0, 0, 'b', 0, 0, 0}});
  ASSERT_TRUE(set_clipboard(w->window, std::move(items)));
  EXPECT_EQ(clipboard_get_text(w->window), "a");
}

TEST(Clipboard, AFailingItemStillStoresTheOthers) {
  auto w = open_test_window(10, 10, 80, 60);
  ASSERT_TRUE(w);
  const UINT custom = RegisterClipboardFormatW(L"VelkKit.TestFormat");
  ASSERT_NE(custom, 0u);
  std::vector<ClipboardItem> items;
  items.push_back({CF_UNICODETEXT, {'o', 0, 'k', 0, 0, 0}});
  items.push_back({0, {1, 2, 3}});  // format 0 is refused
  items.push_back({custom, {7, 8, 9}});
  // The result reports that one item failed. The refused item stands in the middle, so the checks
  // below prove that storing goes on past it.
  EXPECT_FALSE(set_clipboard(w->window, std::move(items)));
  EXPECT_EQ(clipboard_get_text(w->window), "ok");
  // Here the caller opens and closes the clipboard around the byte read, whereas
  // clipboard_get_text takes the window and is called with the clipboard closed.
  ASSERT_TRUE(OpenClipboard(w->window));
  auto bytes = clipboard_get_bytes(custom);
  CloseClipboard();
  ASSERT_TRUE(bytes);
  // The size may exceed three, since a global memory block can be larger than was asked for. Only
  // the bytes that were written are compared.
  ASSERT_GE(bytes->size(), 3u);
  EXPECT_EQ((*bytes)[0], 7);
  EXPECT_EQ((*bytes)[2], 9);
}

// The colour pixels of an icon, top-down BGRA, and its side.
std::vector<uint8_t> icon_pixels(HICON icon, int& side) {
  // GetIconInfo hands out new copies of the colour and mask bitmaps, which the caller must delete;
  // both go at the end of this function.
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof(bm), &bm);
  side = bm.bmWidth;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = bm.bmWidth;
  // A negative height asks for top-down rows, so pixel (x, y) starts at (y * side + x) * 4. At 32
  // bits a pixel the rows need no padding.
  bi.bmiHeader.biHeight = -bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::vector<uint8_t> px(static_cast<size_t>(bm.bmWidth) * bm.bmHeight * 4);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, px.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return px;
}

TEST(WindowIcons, GearsAtTheDpiSizesWithAClearHole) {
  auto w = open_test_window(10, 10, 80, 60, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(w);
  // Lets the run name its DPI; without the variable 96 is used.
  const char* expect = std::getenv("VELK_EXPECT_DPI");
  const uint32_t dpi = expect ? static_cast<uint32_t>(std::atoi(expect)) : 96;
  make_window_icon(w->window, test::test_cache()->d2d_factory(), {{0x000000, 1}, {0xFFFFFF, 1}}, dpi, false);
  // From 144 DPI up the icons are 24 and 48 px, below it 16 and 32. A DPI of 120, for example,
  // still gets the smaller pair.
  const int want_small = dpi >= 144 ? 24 : 16, want_big = dpi >= 144 ? 48 : 32;
  for (auto [which, want, white] : {std::tuple{ICON_SMALL, want_small, false}, std::tuple{ICON_BIG, want_big, true}}) {
    auto icon = reinterpret_cast<HICON>(SendMessageW(w->window, WM_GETICON, which, 0));
    ASSERT_NE(icon, nullptr);
    int side = 0;
    auto px = icon_pixels(icon, side);
    ASSERT_EQ(side, want);
    auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * side + x) * 4]; };
    // The centre is the hole; between hole and teeth the body is opaque.
    EXPECT_EQ(at(side / 2, side / 2)[3], 0) << want;
    // A point about a quarter of the side to the right of the centre: for side 16 it is x = 8 + 4
    // = 12, y = 8, and for side 32 it is x = 24, y = 16.
    const uint8_t* body = at(side / 2 + side * 26 / 100, side / 2);
    EXPECT_EQ(body[3], 255) << want;
    // The small icon is black and the big one white, so a single colour byte is enough to tell
    // them apart.
    EXPECT_EQ(body[0], white ? 255 : 0) << want;
    EXPECT_EQ(at(0, 0)[3], 0) << "corner outside the gear";
  }
}

TEST(HandCursors, HotSpotsAtTheDesignsCentreCell) {
  // The hot spot is worked out for each size and not simply doubled: 13 at side 32, but 27 at side
  // 64.
  for (auto [side, hot] : {std::pair{32, 13}, std::pair{64, 27}}) {
    HCURSOR cursor = make_hand_cursor(false, cursor_layout(side));
    ASSERT_NE(cursor, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, static_cast<DWORD>(hot));
    EXPECT_EQ(info.yHotspot, static_cast<DWORD>(hot));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // A cursor from make_hand_cursor belongs to the caller. Those from load_cursor below are
    // cached and shared, so they are not destroyed here.
    DestroyCursor(cursor);
  }
  // Cached per dpi; system kinds are the shared cursors.
  auto open = load_cursor(CursorKind::OpenHand, 96), again = load_cursor(CursorKind::OpenHand, 96);
  auto closed = load_cursor(CursorKind::ClosedHand, 96);
  ASSERT_TRUE(open && again && closed);
  EXPECT_EQ(*open, *again);
  EXPECT_NE(*open, *closed);
  EXPECT_EQ(load_cursor(CursorKind::Arrow, 96), std::optional<HCURSOR>(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512))));
  // A size below the design's still makes a cursor.
  EXPECT_NE(make_hand_cursor(true, cursor_layout(16)), nullptr);
}

// A global, because a timer callback has no parameter through which the test could pass its own
// state.
int closes_sent = 0;

// Runs on the test's own thread, called from the message loop of the open dialog while
// file_open_dialog has not yet returned.
void CALLBACK close_dialog_timer(HWND, UINT, UINT_PTR, DWORD) {
  IFileDialog* dialog = current_file_dialog();
  // The timer may fire before the dialog exists; it repeats, so a later tick tries again.
  if (!dialog) return;
  // IFileDialog has no call that gives its window, so the handle is fetched through IOleWindow.
  IOleWindow* ole = nullptr;
  if (FAILED(dialog->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole)))) return;
  HWND window = nullptr;
  if (SUCCEEDED(ole->GetWindow(&window)) && window) {
    // Posted and not sent, so the callback can release its interface and return before the dialog
    // starts to close.
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    ++closes_sent;
  }
  ole->Release();
}

TEST(FileDialogs, ACancelledDialogRunsTheAfterDialogQueue) {
  auto w = open_test_window(10, 10, 200, 100, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(w);
  std::vector<int> ran;
  queue_after_dialog([&] { ran.push_back(1); });
  queue_after_dialog([&] { ran.push_back(2); });
  // With a null window the system picks the timer's id, and KillTimer needs that id together with
  // the same null window.
  const UINT_PTR timer = SetTimer(nullptr, 0, 250, close_dialog_timer);
  auto path = file_open_dialog(w->window, "Open", std::vector<FileTypeFilter>{{"Images", "*.png;*.jpg"}}, "C:\\nowhere");
  KillTimer(nullptr, timer);
  EXPECT_EQ(path, std::nullopt);
  // More than one tick may find the dialog still open, so the count has a lower bound only.
  EXPECT_GE(closes_sent, 1);
  // Both tasks have run by the time file_open_dialog returns, in the order they were queued and
  // even though no file was chosen.
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(current_file_dialog(), nullptr);
}

}  // namespace frame_test
}  // namespace velk::kit
