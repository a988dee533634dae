/*
 * Creates popup windows, paints each from a display list, and turns the mouse messages they get
 * into events for the owner. open_popup makes the window, its handler and its anchor entry;
 * show_popup then supplies the list and reveals the window; close_popup removes both anchor and
 * window. Input runs the other way: handle_message converts the point, deliver sends a PopupNews,
 * and popup_news_input copies the record out on the receiving side. The popups of a thread share
 * one draw cache and one mouse hook, and the hook is removed once no anchor is left.
 */
#include "kit/win/popup.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "kit/core/fatal.h"
#include "kit/win/draw_cache.h"
#include "kit/win/frame.h"
#include "kit/win/overlay.h"
#include "kit/win/window_host.h"

namespace velk::kit {
namespace {

constexpr DWORD kPopupExStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
constexpr uint32_t kRound = 2;

WindowCornerSetter g_corner_setter = nullptr;

// The cache is made with the first popup and stays until release_popup_thread, even while no popup
// is open; the hook goes with the last anchor.
struct PopupThread {
  std::shared_ptr<DrawCache> cache;
  HHOOK hook = nullptr;
};

PopupThread& popup_thread() {
  static thread_local PopupThread state;
  return state;
}

// The halves are signed: with the capture held, a point left of the window comes as 0xFFF6 and
// must read as -10, not 65526.
POINT point_of(LPARAM lparam) {
  return {static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
}

LPARAM pack_point(POINT p) {
  return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(p.x)), static_cast<WORD>(static_cast<int16_t>(p.y)));
}

class PopupWindow final : public WindowHandler {
 public:
  PopupWindow(std::shared_ptr<DrawCache> cache, HWND owner, float scale, uint32_t id)
      : cache_(std::move(cache)), owner_(owner), scale_(scale), id_(id) {}

  TypeId type_id() const override { return type_id_of<PopupWindow>(); }
  DrawCache& draw_cache() override { return *cache_; }
  uint32_t dpi() override { return dpi_for_scale(scale_); }
  void paint(DrawContext& context) override {
    // The window can be asked to paint before show_popup has given it a list.
    if (!list_) return;
    const float s = context.transform_scale(), dx = context.offset_x(), dy = context.offset_y();
    // The list is in the coordinates of the layer's rectangle, whose corner
    // lies 8 DIP up and left of the client origin.
    draw_set_transform(context, s, dx - kPopupInset * s, dy - kPopupInset * s);
    replay_display_list(*list_, context);
    // Puts the context's own transform back for whatever is drawn after this handler.
    draw_set_transform(context, s, dx, dy);
  }
  std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

  void replace_list(DisplayList&& list) { list_ = std::make_unique<DisplayList>(std::move(list)); }

 private:
  // A client point of the popup (or a screen point) in the owner's DIP.
  std::pair<float, float> owner_dip(HWND window, POINT p, bool screen) {
    if (screen) ScreenToClient(window, &p);
    // Popup and owner have different client origins, so the point goes through screen coordinates
    // before the division by the owner's scale.
    ClientToScreen(window, &p);
    ScreenToClient(owner_, &p);
    return {static_cast<float>(p.x) / scale_, static_cast<float>(p.y) / scale_};
  }
  // The event and the news live on this stack frame. That is enough because the send returns only
  // after the owner has handled it; a receiver that wants to keep the event must copy it.
  LRESULT deliver(InputEvent event) {
    PopupNews news;
    news.kind = PopupNews::Kind::FromPopup;
    news.popup_id = id_;
    news.event = &event;
    send_popup_news(owner_, news);
    return 0;
  }

  std::shared_ptr<DrawCache> cache_;
  std::unique_ptr<DisplayList> list_;
  HWND owner_;
  float scale_;
  uint32_t id_;
  bool leave_tracking_ = false;
};

std::optional<LRESULT> PopupWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATEAPP:
      // wParam is zero when another application becomes active. The dismissal is deferred because
      // it can lead to this very window being closed while its handler is still running.
      if (!wparam) post_deferred_task(dismiss_all_popups);
      return std::nullopt;
    case WM_MOUSEACTIVATE:
      // The press is still delivered, but the popup does not take activation from the owner.
      return MA_NOACTIVATE;
    case WM_MOUSEMOVE: {
      if (!leave_tracking_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
        // On failure the flag stays false and the next move asks again.
        leave_tracking_ = TrackMouseEvent(&track) != FALSE;
      }
      const auto [x, y] = owner_dip(window, point_of(lparam), false);
      return deliver(InputEvent::pointer(InputKind::PointerMove, x, y));
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      // Keeps the moves and the release coming here when the pointer is dragged out of the popup.
      SetCapture(window);
      const auto [x, y] = owner_dip(window, point_of(lparam), false);
      return deliver(InputEvent::pointer(InputKind::PointerDown, x, y, message == WM_RBUTTONDOWN ? 1 : 0,
                                         message == WM_LBUTTONDBLCLK ? 2 : 1));
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      // Released before the owner hears of it, so a capture the owner takes while handling the
      // event is not undone here.
      ReleaseCapture();
      const auto [x, y] = owner_dip(window, point_of(lparam), false);
      return deliver(InputEvent::pointer(InputKind::PointerUp, x, y, message == WM_RBUTTONUP ? 1 : 0));
    }
    case WM_MOUSEWHEEL: {
      const int delta = static_cast<int16_t>(HIWORD(wparam));
      UINT lines = 3;
      const bool read = SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) != FALSE;
      // With 3 lines a notch is 3 x 32 = 96 DIP; page scrolling and a failed read use 96 too. One
      // notch away from the user, delta 120, becomes 120 / -120 x 96 = -96.
      const float step = !read || lines == WHEEL_PAGESCROLL ? 96.0f : static_cast<float>(lines) * 32;
      const auto [x, y] = owner_dip(window, point_of(lparam), true);
      InputEvent e = InputEvent::wheel(x, y, 0, static_cast<float>(delta) / -120.0f * step);
      // Tells full notches from finer steps: a delta of 240 gives 1, a delta of 40 gives 0.
      e.whole = delta % 120 == 0 ? 1 : 0;
      return deliver(std::move(e));
    }
    case WM_MOUSELEAVE:
      leave_tracking_ = false;
      return deliver(InputEvent::of(InputKind::PointerLeave));
    default:
      return std::nullopt;
  }
}

bool hook_installed() { return popup_thread().hook != nullptr; }

}  // namespace

void set_window_corner_setter(WindowCornerSetter setter) { g_corner_setter = setter; }

WindowSpec owned_popup_spec(HWND parent, const WCHAR* class_name, POINT at, int32_t width, int32_t height,
                            DWORD ex_style) {
  WindowSpec spec;
  spec.parent = parent;
  spec.class_name = class_name;
  spec.x = at.x;
  spec.y = at.y;
  spec.width = width;
  spec.height = height;
  spec.class_style = CS_DROPSHADOW;
  spec.style = WS_POPUP;
  spec.ex_style = ex_style;
  return spec;
}

uint32_t dpi_for_scale(float scale) {
  const double dpi = std::round(double{scale} * 96);
  // Written as a negation so that NaN, which fails the comparison, also gives 0.
  if (!(dpi > 0)) return 0;
  // Limited before the cast, since converting a double beyond the target's range is undefined. A
  // scale of 1.25 gives 120.
  return dpi >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(dpi);
}

void set_popup_corners(HWND window, uint32_t preference) {
  if (g_corner_setter) return g_corner_setter(window, preference);
  set_window_corners(window, preference);  // no corners is no failure
}

// False means the factories or the window could not be made, and nothing is anchored then. On
// success a new window is not shown yet and has no list; show_popup provides both.
bool open_popup(HWND host, uint32_t popup_id, Rect rect, float scale) {
  const PxRect px = popup_window_rect(rect, scale);
  POINT at{px.left, px.top};
  ClientToScreen(host, &at);
  const int width = px.right - px.left, height = px.bottom - px.top;
  // An id that is already open is only moved and resized; its list and its place in the z-order
  // stay.
  if (HWND open = popup_anchor_window(popup_id)) {
    SetWindowPos(open, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
  }
  PopupThread& thread = popup_thread();
  if (!thread.cache) {
    auto made = create_graphics_factories();
    if (!made) return false;
    thread.cache = std::move(*made);
  }
  const CreatedWindow created =
      register_window_class(owned_popup_spec(host, L"VelkKit.Popup", at, width, height, kPopupExStyle));
  if (!created.window) return false;
  set_popup_corners(created.window, kRound);
  attach_window_handler(created.window, std::make_unique<PopupWindow>(thread.cache, host, scale, popup_id));
  add_popup_anchor(host, created.window, popup_id);
  if (!thread.hook) {
    // The hook covers this thread alone, so it needs no module handle. If it cannot be set the
    // popup opens all the same, and the next new popup tries again.
    HHOOK hook = SetWindowsHookExW(WH_MOUSE, popup_mouse_hook, nullptr, GetCurrentThreadId());
    if (hook && hook != reinterpret_cast<HHOOK>(-1)) thread.hook = hook;
  }
  return true;
}

void show_popup(HWND, uint32_t popup_id, DisplayList&& commands) {
  HWND window = popup_anchor_window(popup_id);
  if (!window) return;
  std::shared_ptr<WindowCell> cell = host_detail::find_cell(window);
  // The list is replaced only while nobody else uses the handler; -1 marks it taken during the
  // swap.
  if (cell && cell->busy == 0) {
    if (cell->handler->type_id() == type_id_of<PopupWindow>()) {
      cell->busy = -1;
      static_cast<PopupWindow&>(*cell->handler).replace_list(std::move(commands));
      cell->busy = 0;
    }
    // Runs after busy is back to 0, so a deferred task can enter the handler again.
    run_deferred_work();
  }
  InvalidateRect(window, nullptr, FALSE);
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNOACTIVATE);
}

void close_popup(HWND, uint32_t popup_id) {
  HWND window = popup_anchor_window(popup_id);
  // The anchor goes first: messages sent during the destruction no longer find the popup by its
  // id, and the unhooking below sees whether this was the last one.
  remove_popup_anchor(popup_id);
  if (window) DestroyWindow(window);
  unhook_popup_mouse_hook();
}

void unhook_popup_mouse_hook() {
  PopupThread& thread = popup_thread();
  if (!thread.hook || !popup_anchor_pairs().empty()) return;
  // Clearing the handle lets the next open_popup install the hook again.
  UnhookWindowsHookEx(std::exchange(thread.hook, nullptr));
}

bool popup_mouse_hook_installed() { return hook_installed(); }

// Only notes the press and posts a message; the press itself goes on to its window. Wheel turns
// count like presses, and input to any popup window is ignored.
LRESULT CALLBACK popup_mouse_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    switch (wparam) {
      case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_XBUTTONDOWN:
      case WM_MOUSEWHEEL: case WM_MOUSEHWHEEL:
      case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN: {
        const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam);
        if (info && !is_popup_anchor_window(info->hwnd)) {
          const auto pairs = popup_anchor_pairs();
          for (const auto& [owner, id] : pairs) note_popup_after_press(owner, id);
          // Each popup has been noted above, so one message to the first owner is enough.
          if (!pairs.empty()) PostMessageW(pairs.front().first, popup_after_press_message(), 0, 0);
        }
        break;
      }
      default:
        break;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void dismiss_all_popups() { send_popups_closed(popup_anchor_pairs()); }

void release_popup_thread() {
  for (const auto& [owner, id] : popup_anchor_pairs()) close_popup(owner, id);
  unhook_popup_mouse_hook();
  popup_thread().cache.reset();
}

PopupMessageKind popup_message_kind(UINT message, LPARAM lparam) {
  return popup_message_kind(message, static_cast<int64_t>(lparam), menu_news_message(), popup_news_message());
}

void repost_press_under_point(POINT screen, UINT message, WPARAM wparam) {
  HWND window = WindowFromPoint(screen);
  if (!window || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return;
  // WM_NCHITTEST takes a screen point; the answer decides which form of the press is posted.
  const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, pack_point(screen));
  if (hit == HTCLIENT) {
    POINT client = screen;
    ScreenToClient(window, &client);
    PostMessageW(window, message, wparam, pack_point(client));
    return;
  }
  // A non-client press carries the hit code in wParam instead of the key state, and a screen
  // point. A double press is posted as a single one; other messages are dropped here.
  UINT non_client = 0;
  switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: non_client = WM_NCLBUTTONDOWN; break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: non_client = WM_NCRBUTTONDOWN; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: non_client = WM_NCMBUTTONDOWN; break;
    default: return;
  }
  PostMessageW(window, non_client, static_cast<WPARAM>(hit), pack_point(screen));
}

std::optional<InputEvent> popup_news_input(LPARAM lparam) {
  const PopupNews* news = popup_news_in_flight(lparam);
  if (!news) return std::nullopt;
  InputEvent e;
  if (news->kind == PopupNews::Kind::PopupsClosed) {
    e.kind = InputKind::PopupsClosed;
    e.popups = news->closed_ids;
    return e;
  }
  if (!news->event) return std::nullopt;
  e.kind = InputKind::FromPopup;
  e.popup = news->popup_id;
  // Copied field by field because the sender's event is gone once its send returns. A field added
  // to InputEvent for pointer input reaches the owner only if it is copied here as well.
  auto inner = std::make_unique<InputEvent>();
  const InputEvent& from = *news->event;
  inner->kind = from.kind;
  inner->x = from.x;
  inner->y = from.y;
  inner->clicks = from.clicks;
  inner->button = from.button;
  inner->dx = from.dx;
  inner->dy = from.dy;
  inner->whole = from.whole;
  e.inner = std::move(inner);
  return e;
}

}  // namespace velk::kit
