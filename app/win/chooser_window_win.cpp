/*
 * Opens, refreshes, moves and closes the page chooser popup. The open window is kept in the kit's
 * slot for the Chooser kind, which the other functions look up, doing nothing when it is empty.
 * Answers from the tree and reports from the dialog handler both go to the owner as the same
 * posted message, through chooser_reports.
 */
#include "app/win/chooser_window_win.h"

#include <algorithm>
#include <cmath>

#include "app/core/command/command_executor.h"
#include "app/core/process/worker_wakeups.h"
#include "app/win/dialog_window_win.h"
#include "app/win/palette_window_win.h"
#include "kit/win/dialog_window.h"
#include "kit/win/modal.h"
#include "kit/win/window_host.h"

namespace velk::app {

namespace {

constexpr kit::DialogKind kKind = kit::DialogKind::Chooser;

// The chooser's reports go to its owner as WM_APP+23.
PostCallback chooser_reports(HWND owner) {
  return PostCallback{reinterpret_cast<uintptr_t>(owner), kMsgChooserAnswer, post_window_params};
}

// The target is captured by value, so the function can outlive this call. An answer without an
// entry is posted with entry 0.
ChooserAnswerFn answer_to(HWND owner) {
  return [to = chooser_reports(owner)](uint8_t answer, std::optional<uint64_t> entry) {
    post_chooser_result(to, ChooserResult{answer, 0, entry.value_or(0)});
  };
}

std::optional<ScreenBox> work_box_near(POINT p) {
  const std::optional<WorkRect> work = work_area_near(p);
  if (!work) return std::nullopt;
  return ScreenBox{work->left, work->top, work->right, work->bottom};
}

}  // namespace

HWND open_chooser_handle() { return kit::open_dialog(kKind); }

bool open_chooser_window(HWND owner, POINT anchor, const PageChoiceView& view, uint32_t ui_scale,
                         std::shared_ptr<kit::DrawCache> cache) {
  // Done before anything can fail, so a false result leaves no older chooser on screen.
  close_chooser_window();
  // Graphics first: without them no window is made.
  if (!cache) return false;
  // The lower bound keeps the scale from becoming zero when no DPI can be read.
  const uint32_t dpi = std::max<uint32_t>(GetDpiForWindow(owner), 96);
  // ui_scale is a percentage: 144 dpi at 125 gives e = 180 and s = 1.875.
  const uint32_t e = dpi * ui_scale / 100;
  const float s = float(e) / 96.0f;
  kit::UiWindow window(e);
  window.ui_scale = s;
  // Built before the window exists, because the content's height decides the window's size.
  const float height = build_chooser_tree(window, view, answer_to(owner), *cache);
  POINT centre = anchor;
  ClientToScreen(owner, &centre);
  ScreenBox box;
  const int32_t w = int32_t(std::lround(kChooserWidth * s)), h = int32_t(std::lround(height * s));
  // The far edges are near edge plus size, so halving loses no pixel: w = 301 runs from centre -
  // 150 to centre + 151. This box stands only when no work area is found.
  box = {centre.x - w / 2, centre.y - h / 2, centre.x - w / 2 + w, centre.y - h / 2 + h};
  if (const std::optional<ScreenBox> work = work_box_near(centre))
    box = chooser_window_box(centre.x, centre.y, height, dpi, ui_scale, *work);
  const HWND hwnd = make_popup_window(owner, L"VelkView.Chooser", view.title,
                                      PromptRect{box.left, box.top, box.right - box.left, box.bottom - box.top});
  if (!hwnd) return false;
  auto handler = std::make_unique<kit::DialogWindow>(kKind, std::move(window), std::move(cache));
  handler->self = hwnd;
  handler->chooser_sink = [to = chooser_reports(owner)](uint8_t kind, uint32_t value) {
    // Only kind 4 fills the 16-bit field; the last field carries the value for every kind.
    post_chooser_result(to, ChooserResult{kind, uint16_t(kind == 4 ? value : 0), value});
  };
  kit::attach_window_handler(hwnd, std::move(handler));
  kit::set_open_dialog(kKind, hwnd);
  // The starting point from which dialog_follow_owner measures the first movement.
  kit::set_dialog_owner_point(hwnd, centre);
  kit::show_dialog(hwnd);
  return true;
}

void update_chooser_window(const PageChoiceView& view) {
  const HWND hwnd = kit::open_dialog(kKind);
  if (!hwnd) return;
  kit::with_window_handler<kit::DialogWindow>(hwnd, [&](kit::DialogWindow& d) {
    // The owner is read back from the window, so rebuilt content answers to the viewer that opened
    // it.
    HWND owner = GetWindow(hwnd, GW_OWNER);
    build_chooser_tree(d.window, view, answer_to(owner), d.draw_cache());
  });
  InvalidateRect(hwnd, nullptr, FALSE);
}

void close_chooser_window() {
  const HWND hwnd = kit::open_dialog(kKind);
  if (!hwnd) return;
  // The slot is emptied first, so code that runs during the destruction finds no open chooser.
  kit::set_open_dialog(kKind, nullptr);
  if (!DestroyWindow(hwnd)) (void)GetLastError();
}

void dialog_follow_owner(int32_t x, int32_t y) {
  const HWND hwnd = kit::open_dialog(kKind);
  if (!hwnd) return;
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return;
  const std::optional<POINT> before = kit::dialog_owner_point(hwnd);
  // Stored even when no earlier point exists; such a call only sets the reference and moves
  // nothing.
  kit::set_dialog_owner_point(hwnd, POINT{x, y});
  if (!before) return;
  // From (500, 400) to (520, 390) the shift is 20 and -10, so a window at (300, 200) goes to (320,
  // 190).
  const int32_t dx = x - before->x, dy = y - before->y;
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  int32_t left = r.left + dx, top = r.top + dy;
  // The moved window's centre picks the work area, which lets the chooser cross to another
  // monitor.
  if (const std::optional<ScreenBox> work = work_box_near(POINT{left + w / 2, top + h / 2})) {
    // The outer max wins when the window is larger than the area: width 1200 in 0 to 1000 gives
    // max(0, -200) = 0, keeping the left edge visible.
    left = std::max(work->left, std::min(left, work->right - w));
    top = std::max(work->top, std::min(top, work->bottom - h));
  }
  (void)SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

}  // namespace velk::app
