/*
 * Decides for a host window's mouse message whether a widget tree drawn over part of that window
 * takes it or the host keeps it. classify picks the messages considered; a Router made for that
 * one message turns the point into tree coordinates, hit-tests the tree, and either calls the
 * host's handler or returns none. The flags in UiOverlay carry over from earlier messages, so
 * leave and capture changes must reach overlay_note_host_message. The other functions build and
 * recognise the registered news messages, with a thread-local pointer marking the popup record
 * that may be read.
 */
#include "kit/win/overlay.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "kit/core/ui_layout.h"
#include "kit/win/logic/menu_news.h"
#include "kit/win/ui_window_win32.h"

namespace velk::kit {
namespace {

// Measures every text as empty, for an overlay whose window has no font engine yet.
class NoTextMeasure final : public TextMeasure {
 public:
  float text_width(std::string_view, FontSpec) override { return 0; }
  uint64_t line_count(std::string_view, FontSpec, float) override { return 1; }
  LineMetrics line_metrics(FontSpec) override { return {}; }
  std::string fit_lines(std::string_view text, FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

enum class PointerKind { Move, Press, Release };

struct PointerMessage {
  PointerKind kind = PointerKind::Move;
  size_t button = 0;  // 0 left, 1 right; presses and releases only
  // Wheel messages carry a screen point in lParam, the others a client point; route converts only
  // when this is set.
  bool screen = false;
};

std::optional<PointerMessage> classify(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE: return PointerMessage{};
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: return PointerMessage{.screen = true};
    // The second press of a double click arrives as DBLCLK, so it must count as a press or its
    // release would find no pressed flag.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return PointerMessage{PointerKind::Press, 0};
    case WM_LBUTTONUP: return PointerMessage{PointerKind::Release, 0};
    case WM_RBUTTONDOWN: return PointerMessage{PointerKind::Press, 1};
    case WM_RBUTTONUP: return PointerMessage{PointerKind::Release, 1};
    default: return std::nullopt;
  }
}

// Whole pixels covering a DIP length; negative or NaN is 0.
int64_t extent_pixels(float dip, float scale) {
  // Rounds up so a partly covered pixel still counts: 100.5 DIP at scale 1.5 is 150.75, so 151
  // pixels.
  const float px = std::ceil(dip * scale);
  return px > 0 ? static_cast<int64_t>(px) : 0;
}

// Reads and clears the flag in one step, so one press lets through one release.
bool take_pressed(UiOverlay& overlay, size_t button) { return std::exchange(overlay.pressed[button], false); }

bool overlay_needs_paint(const UiOverlay& overlay) {
  const UiWindow& w = overlay.window;
  return w.tree.needs_paint || w.tree.needs_layout || w.repaint_wanted;
}

class Router {
 public:
  Router(UiOverlay& overlay, UiMessageHandler& handler, HWND window, UINT message, WPARAM wparam, LPARAM lparam)
      : o_(overlay), handler_(handler), window_(window), message_(message), wparam_(wparam), lparam_(lparam) {}

  std::optional<UiAnswer> route(const PointerMessage& m) {
    POINT p = packed_point(lparam_);
    if (m.screen) ScreenToClient(window_, &p);
    const int64_t x = int64_t{p.x} - o_.origin_x, y = int64_t{p.y} - o_.origin_y;
    UiWindow& w = o_.window;
    const float scale = w.ui_scale;
    NoTextMeasure none;
    const Size fit = layout_fit_root(w, o_.content, w.text_measure ? *w.text_measure : none);
    // Half-open range: an extent of 200 pixels takes x from 0 to 199.
    const bool inside = x >= 0 && x < extent_pixels(fit.width, scale) && y >= 0 && y < extent_pixels(fit.height, scale);

    if (!inside) {
      // A release outside goes to the overlay only if it took the press, so a drag that began on a
      // node can still end.
      if (m.kind != PointerKind::Release) return not_over(m);
      if (!take_pressed(o_, m.button)) return leave();
      return deliver(false, false);
    }
    const auto hit = hit_test_nodes(w.tree, static_cast<float>(x) / scale, static_cast<float>(y) / scale);
    // A hit on the root alone is empty background, which belongs to the host.
    const bool over = hit && !(*hit == w.tree.root);
    if (m.kind == PointerKind::Release) {
      if (!take_pressed(o_, m.button)) {
        // The press was the host's, so the release is too; the pointer is still over a node, so no
        // leave is sent.
        if (over) return std::nullopt;
        return leave();
      }
      return deliver(over, true);
    }
    if (!over) return not_over(m);
    if (m.kind == PointerKind::Press) o_.pressed[m.button] = true;
    return deliver(true, true);
  }

 private:
  // A move, wheel or press away from every node of the overlay.
  std::optional<UiAnswer> not_over(const PointerMessage& m) {
    // While a node holds the capture, moves, wheels and presses go to the overlay wherever the
    // pointer is; a press is flagged so its release follows it.
    if (o_.window.tree.captured) {
      if (m.kind == PointerKind::Press) o_.pressed[m.button] = true;
      return deliver(false, false);
    }
    // The host takes this press; a flag left from before would steal its release.
    if (m.kind == PointerKind::Press) o_.pressed[m.button] = false;
    return leave();
  }

  std::optional<UiAnswer> deliver(bool over, bool track) {
    o_.over = over;
    // One request serves until WM_MOUSELEAVE arrives, so it is made only when none is pending.
    if (track && over && !o_.leave_tracking) {
      TRACKMOUSEEVENT request{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window_, 0};
      o_.leave_tracking = TrackMouseEvent(&request) != 0;  // a failure asks again at the next move
    }
    return handler_.handle(o_, window_, message_, wparam_, lparam_);
  }

  // The pointer is the host's: a leave for the overlay if it was over it.
  std::optional<UiAnswer> leave() {
    if (o_.over) {
      o_.over = false;
      // The handler's answer is dropped: it is for the made-up leave, while the real message still
      // goes to the host.
      handler_.handle(o_, window_, WM_MOUSELEAVE, 0, 0);
      if (overlay_needs_paint(o_)) InvalidateRect(window_, nullptr, FALSE);
    }
    return std::nullopt;
  }

  UiOverlay& o_;
  UiMessageHandler& handler_;
  HWND window_;
  UINT message_;
  WPARAM wparam_;
  LPARAM lparam_;
};

// The record the current `send_popup_news` of this thread delivers.
thread_local const PopupNews* g_news_in_flight = nullptr;

bool owns_popup(const UiOverlay& overlay, uint32_t id) {
  const auto& popups = overlay.window.popups;
  return std::any_of(popups.begin(), popups.end(), [id](const PopupEntry& p) { return p.popup_id == id; });
}

}  // namespace

std::optional<UiAnswer> route_overlay_pointer(UiOverlay& overlay, UiMessageHandler& handler, HWND window,
                                              UINT message, WPARAM wparam, LPARAM lparam) {
  const auto kind = classify(message);
  if (!kind) return std::nullopt;
  return Router(overlay, handler, window, message, wparam, lparam).route(*kind);
}

void overlay_note_host_message(UiOverlay& overlay, UINT message) {
  // The system's leave request is used up once it fires; clearing the flag makes the next delivery
  // over a node ask again.
  if (message == WM_MOUSELEAVE) overlay.over = overlay.leave_tracking = false;
  if (message == WM_CAPTURECHANGED) overlay.pressed = {};
}

UINT menu_news_message() {
  static const UINT id = RegisterWindowMessageW(L"VelkKit.MenuNews");
  return id;
}

UINT popup_news_message() {
  static const UINT id = RegisterWindowMessageW(L"VelkKit.PopupNews");
  return id;
}

LRESULT send_popup_news(HWND window, const PopupNews& news) {
  // Keeps the outer record and puts it back afterwards, so a receiver may send further news while
  // handling this one.
  const PopupNews* outer = std::exchange(g_news_in_flight, &news);
  const LRESULT result = SendMessageW(window, popup_news_message(), 0, reinterpret_cast<LPARAM>(&news));
  g_news_in_flight = outer;
  return result;
}

const PopupNews* popup_news_in_flight(LPARAM lparam) {
  // Refuses a message sent from another thread; below, the pointer is compared with the record in
  // flight before anyone reads through it.
  if (InSendMessageEx(nullptr) != ISMEX_NOSEND) return nullptr;
  const auto* news = reinterpret_cast<const PopupNews*>(lparam);
  return news && news == g_news_in_flight ? news : nullptr;
}

WPARAM menu_news_wparam(NodeId node) {
  // Index in the high half, generation in the low: index 5, generation 2 gives 0x0000000500000002.
  // Needs a 64-bit WPARAM.
  return static_cast<WPARAM>(uint64_t{node.index} << 32 | node.generation);
}

LPARAM menu_news_lparam(uint32_t serial) {
  // Only the low 24 bits of the serial travel, in bits 40 to 63, so 0x01000003 and 3 give the same
  // value.
  return static_cast<LPARAM>(uint64_t{serial & 0xFFFFFFu} << 40);
}

bool ui_owns_message(const UiOverlay& overlay, UINT message, WPARAM wparam, LPARAM lparam) {
  // A failed registration yields 0, which would otherwise match message 0 below.
  if (message == 0) return false;
  if (message == menu_news_message()) {
    return menu_news_input(overlay.window, static_cast<uint64_t>(wparam), static_cast<uint64_t>(lparam)).has_value();
  }
  if (message == popup_news_message()) {
    // Any process can send or post a registered message: lParam is a pointer
    // only during this thread's own send of that very record.
    const PopupNews* news = popup_news_in_flight(lparam);
    if (!news) return false;
    if (news->kind == PopupNews::Kind::FromPopup) return owns_popup(overlay, news->popup_id);
    return std::any_of(news->closed_ids.begin(), news->closed_ids.end(),
                       [&](uint32_t id) { return owns_popup(overlay, id); });
  }
  return false;
}

}  // namespace velk::kit
