/*
 * Computes the pixel rectangles of tooltips and popup windows from DIP geometry, and sorts window
 * messages into the classes that decide their routing. Tooltip sums run in 64 bits and are
 * saturated at the end, so the very large area that tooltip_work_area returns without a monitor
 * can be used like a real one. The functions hold no state.
 */
#include "kit/win/logic/popup_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velk::kit {
namespace {

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

PxRect place_tooltip(Rect anchor, float scale, float text_width, float gap, PxPoint client_origin,
                     const PxRect& work) {
  const int64_t w = round_px(double{text_width} * scale);
  const int64_t h = round_px(double{kTooltipHeight} * scale);
  const int64_t g = round_px(double{gap} * scale);
  const int64_t centre = int64_t{round_px((double{anchor.x} + anchor.width * 0.5) * scale)} + client_origin.x;
  const int64_t top = int64_t{round_px(double{anchor.y} * scale)} + client_origin.y;
  const int64_t bottom = int64_t{round_px((double{anchor.y} + anchor.height) * scale)} + client_origin.y;

  int64_t x = centre - w / 2;
  // The right limit is applied before the left one, so a tooltip wider than the work area keeps
  // its left margin and runs over on the right.
  x = std::min(x, int64_t{work.right} - w - 4);
  x = std::max(x, int64_t{work.left} + 4);
  // At scale 1 with a gap of 6 and a work area starting at 0, an anchor top of 40 leaves 40 - 6 -
  // 30 = 4 and the tooltip goes above; at 39 it goes below.
  const int64_t above = top - g - h;
  int64_t y = above >= int64_t{work.top} + 4 ? above : bottom + g;
  y = std::min(y, int64_t{work.bottom} - h - 4);
  return {clamp32(x), clamp32(y), clamp32(x + w), clamp32(y + h)};
}

PxRect tooltip_work_area(std::optional<PxRect> anchor_monitor, std::optional<PxRect> owner_monitor) {
  if (anchor_monitor) return *anchor_monitor;
  if (owner_monitor) return *owner_monitor;
  // Half the maximum keeps the width of this area, right minus left, within 32 bits as well.
  constexpr int32_t kFar = std::numeric_limits<int32_t>::max() / 2;
  return {-kFar, -kFar, kFar, kFar};
}

PxRect popup_window_rect(Rect layer, float scale) {
  const double x = double{layer.x} + kPopupInset;
  const double y = double{layer.y} + kPopupInset;
  const double w = std::max(double{layer.width} - 2 * kPopupInset, 0.0);
  const double h = std::max(double{layer.height} - 2 * kPopupInset, 0.0);
  // The edges are rounded, not the size, so each edge lands on the pixel its own DIP position
  // rounds to. A layer 16 DIP wide has equal left and right edges here.
  return {round_px(x * scale), round_px(y * scale), round_px((x + w) * scale), round_px((y + h) * scale)};
}

PopupMessageKind popup_message_kind(uint32_t message, int64_t lparam, uint32_t menu_news, uint32_t popup_news) {
  using namespace wm;
  switch (message) {
    case kActivate:
    case kKillFocus:
    case kCancelMode:
    case kNcLButtonDown:
    case kNcRButtonDown:
    case kNcMButtonDown:
    case kCaptureChanged:
    case kMouseLeave:
      return PopupMessageKind::Dismiss;
    default:
      break;
  }
  // The news numbers are known only at run time, so they cannot be case labels. Without the zero
  // check, a number of 0 would make message 0 count as news.
  if (message != 0 && (message == menu_news || message == popup_news)) return PopupMessageKind::News;
  // Compared as a 32-bit value: -1 says the keyboard opened it.
  const bool from_keyboard = static_cast<uint32_t>(lparam) == 0xFFFFFFFFu;
  switch (message) {
    case kMouseMove:
    case kLButtonUp:
    case kRButtonUp:
    case kMButtonUp:
    case kXButtonUp:
    case kMouseWheel:
    case kMouseHWheel:
      return PopupMessageKind::Pointer;
    case kContextMenu:
      return from_keyboard ? PopupMessageKind::Keyboard : PopupMessageKind::Pointer;
    case kLButtonDown:
    case kLButtonDblClk:
    case kRButtonDown:
    case kMButtonDown:
    case kXButtonDown:
      return PopupMessageKind::Press;
    case kKeyDown:
    case kKeyUp:
    case kChar:
    case kSysKeyDown:
    case kSysKeyUp:
    case kSysChar:
    case kImeStartComposition:
    case kImeEndComposition:
    case kImeComposition:
    case kImeRequest:
      return PopupMessageKind::Keyboard;
    default:
      return PopupMessageKind::Other;
  }
}

}  // namespace velk::kit
