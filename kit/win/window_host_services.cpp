/*
 * Carries out one window's requests to the platform: repaint, timer, mouse capture, input method,
 * clipboard and work area go to Win32 or the kit's helpers with the stored window handle. Menus,
 * tooltips and popups go instead through one table of functions shared by all instances, which can
 * be swapped as a whole. The only state changed here per window is whether its input method is
 * detached.
 */
#include "kit/win/window_host_services.h"

#include <imm.h>

#include "kit/core/os.h"
#include "kit/ui/display_list.h"
#include "kit/win/clipboard.h"
#include "kit/win/frame.h"
#include "kit/win/logic/ime_rules.h"
#include "kit/win/menu.h"
#include "kit/win/popup.h"
#include "kit/win/tooltip.h"
#include "kit/win/ui_window_win32.h"

namespace velk::kit {

namespace {

// The toolkit's own menus, tooltips and popups, unless a test sets others.
HostMenuHooks& hooks() {
  // Built on first use and returned by reference, so set_host_menu_hooks replaces it in place and
  // existing instances use the new functions from their next call.
  static HostMenuHooks h{show_menu, show_tooltip, hide_tooltip, open_popup, show_popup, close_popup};
  return h;
}

class SystemIme final : public ImeContext {
 public:
  void detach(HWND window) override { ImmAssociateContext(window, nullptr); }
  // IACE_DEFAULT brings back the window's default input context, so detach need not save the old
  // one.
  void restore(HWND window) override { ImmAssociateContextEx(window, nullptr, IACE_DEFAULT); }
};

bool usable(HIMC context) { return context && context != reinterpret_cast<HIMC>(~uintptr_t{0}); }

MonoInstant monotonic_now() {
  uint64_t ns = os::monotonic_ns();
  // 2,500,000,000 ns becomes {2, 500,000,000}; the second part always stays below one billion.
  return {ns / 1'000'000'000u, static_cast<uint32_t>(ns % 1'000'000'000u)};
}

}  // namespace

void set_host_menu_hooks(const HostMenuHooks& h) { hooks() = h; }

ImeContext& system_ime_context() {
  static SystemIme ime;
  return ime;
}

TypeId window_host_services_type() { return type_id_of<WindowHostServices>(); }

WindowHostServices::WindowHostServices(HWND window, ImeContext* ime)
    : window_(window), ime_(ime ? ime : &system_ime_context()) {}

TypeId WindowHostServices::type_id() const { return window_host_services_type(); }

void WindowHostServices::invalidate() { InvalidateRect(window_, nullptr, FALSE); }

void WindowHostServices::set_timer(std::optional<MonoInstant> deadline) {
  // A nanosecond part of 0xFFFFFFFF cannot occur in a real instant, so it counts as no deadline,
  // like an empty optional.
  if (!deadline || deadline->nanoseconds == 0xFFFFFFFFu) {
    kill_ui_window_timer(window_);
    return;
  }
  // Setting the same id on the same window replaces the pending timer, so a new deadline
  // supersedes the old one.
  SetTimer(window_, kUiWidgetTimerId, timer_elapse_ms(monotonic_now(), *deadline), nullptr);
}

void WindowHostServices::set_capture(bool capture) {
  if (capture) SetCapture(window_);
  else ReleaseCapture();
}

void WindowHostServices::set_text_input(TextInputMode mode) {
  if (mode == TextInputMode::Keep) return;
  // The flag makes repeats harmless: Off, Off, On detaches once and restores once.
  if (!ime_detached_ && mode == TextInputMode::Off) {
    ime_->detach(window_);
    ime_detached_ = true;
  } else if (ime_detached_ && mode == TextInputMode::On) {
    ime_->restore(window_);
    ime_detached_ = false;
  }
}

void WindowHostServices::cancel_composition() {
  HIMC context = ImmGetContext(window_);
  if (!usable(context)) return;
  // CPS_CANCEL discards the unfinished text instead of committing it.
  ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  ImmReleaseContext(window_, context);
}

void WindowHostServices::set_composition_position(Rect caret, float scale) {
  PixelRect r = composition_rect(caret, scale);
  HIMC context = ImmGetContext(window_);
  COMPOSITIONFORM composition{};
  composition.dwStyle = CFS_POINT;
  composition.ptCurrentPos = POINT{r.left, r.top};
  ImmSetCompositionWindow(context, &composition);
  CANDIDATEFORM candidate{};
  candidate.dwIndex = 0;
  // With CFS_EXCLUDE the candidate list starts at the caret's lower left corner and keeps off
  // rcArea, so it does not cover the text being composed.
  candidate.dwStyle = CFS_EXCLUDE;
  candidate.ptCurrentPos = POINT{r.left, r.bottom};
  candidate.rcArea = RECT{r.left, r.top, r.right, r.bottom};
  ImmSetCandidateWindow(context, &candidate);
  ImmReleaseContext(window_, context);
}

void WindowHostServices::text_input_report(uint32_t, const std::optional<TextInputState>&) {}

// The kit:: prefix is needed because the member of the same name hides the free function.
bool WindowHostServices::set_clipboard_text(std::string_view text) { return kit::set_clipboard_text(window_, text); }

std::optional<std::string> WindowHostServices::get_clipboard_text() { return clipboard_get_text(window_); }

void WindowHostServices::show_menu(MenuRequest request, float origin_x, float origin_y, float scale, uint32_t serial) {
  if (hooks().show_menu) hooks().show_menu(window_, std::move(request), origin_x, origin_y, scale, serial);
}

bool WindowHostServices::show_tooltip(const Tooltip& tooltip, Rect anchor, float scale, uint32_t id) {
  // An unset hook reports false, so the caller sees that no tooltip was shown.
  return hooks().show_tooltip && hooks().show_tooltip(window_, tooltip, anchor, scale, id);
}

void WindowHostServices::hide_tooltip(uint32_t id) {
  if (hooks().hide_tooltip) hooks().hide_tooltip(window_, id);
}

uint8_t WindowHostServices::is_window_active() { return GetActiveWindow() == window_ ? 1 : 0; }

std::optional<Rect> WindowHostServices::monitor_work_area(float scale) {
  auto area = frame_monitors().work_area_near_window(window_);
  // Written as a negated comparison so that a NaN scale is refused along with zero and negative
  // ones.
  if (!area || !(scale > 0)) return std::nullopt;
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  // Position is relative to the client origin, in units of scale: area (0, 0, 1920, 1040), origin
  // (300, 200) and scale 2 give (-150, -100, 960, 520). Widening to 64 bits keeps the subtractions
  // from overflowing.
  return Rect{static_cast<float>(int64_t{area->left} - origin.x) / scale,
              static_cast<float>(int64_t{area->top} - origin.y) / scale,
              static_cast<float>(int64_t{area->right} - area->left) / scale,
              static_cast<float>(int64_t{area->bottom} - area->top) / scale};
}

bool WindowHostServices::open_popup(uint32_t popup_id, Rect rect, float scale) {
  return hooks().open_popup && hooks().open_popup(window_, popup_id, rect, scale);
}

void WindowHostServices::show_popup(uint32_t popup_id, DisplayList&& commands) {
  if (hooks().show_popup) hooks().show_popup(window_, popup_id, std::move(commands));
}

void WindowHostServices::close_popup(uint32_t popup_id) {
  if (hooks().close_popup) hooks().close_popup(window_, popup_id);
}

}  // namespace velk::kit
