// The portable rules of tooltips and popups: where a tooltip goes, the
// window rectangle of a popup, and the routing class of a window message
// while popups or a menu are open. Pixels are i32, DIP floats.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/core/ui_types.h"
#include "kit/win/logic/menu_layout.h"

namespace velk::kit {

// The tooltip window's screen rectangle. The anchor is in the host's client
// DIP, `client_origin` the client area's screen position, `text_width` and
// `gap` DIP. Centred over the anchor and 4 pixels inside the work area, the
// left margin winning; above the anchor when it fits, else below it, then
// pushed up to stay 4 pixels above the bottom.
PxRect place_tooltip(Rect anchor, float scale, float text_width, float gap, PxPoint client_origin,
                     const PxRect& work);

inline constexpr float kTooltipHeight = 30;

// The work area a tooltip keeps inside: the anchor's monitor's, else the
// owner's monitor's (never an all-zero area that would put it in a corner);
// with neither, nothing limits it.
PxRect tooltip_work_area(std::optional<PxRect> anchor_monitor, std::optional<PxRect> owner_monitor);

// A popup window covers its layer's rectangle inset by 8 DIP on each side,
// in the host's client pixels; 16 DIP or less gives zero size.
PxRect popup_window_rect(Rect layer, float scale);
inline constexpr float kPopupInset = 8;

enum class PopupMessageKind : uint8_t {
  Pointer = 0,
  Press = 1,
  Dismiss = 2,
  News = 3,
  Keyboard = 4,
  Other = 255,
};

// The registered news message numbers are passed in by the caller.
PopupMessageKind popup_message_kind(uint32_t message, int64_t lparam, uint32_t menu_news, uint32_t popup_news);

// Window message numbers the rules above name, as Windows defines them.
namespace wm {
inline constexpr uint32_t kActivate = 0x0006, kKillFocus = 0x0008, kCancelMode = 0x001F;
inline constexpr uint32_t kContextMenu = 0x007B;
inline constexpr uint32_t kNcLButtonDown = 0x00A1, kNcRButtonDown = 0x00A4, kNcMButtonDown = 0x00A7;
inline constexpr uint32_t kKeyDown = 0x0100, kKeyUp = 0x0101, kChar = 0x0102, kSysKeyDown = 0x0104,
                          kSysKeyUp = 0x0105, kSysChar = 0x0106;
inline constexpr uint32_t kImeStartComposition = 0x010D, kImeEndComposition = 0x010E,
                          kImeComposition = 0x010F, kImeRequest = 0x0288;
inline constexpr uint32_t kMouseMove = 0x0200, kLButtonDown = 0x0201, kLButtonUp = 0x0202,
                          kLButtonDblClk = 0x0203, kRButtonDown = 0x0204, kRButtonUp = 0x0205,
                          kRButtonDblClk = 0x0206, kMButtonDown = 0x0207, kMButtonUp = 0x0208,
                          kMButtonDblClk = 0x0209, kMouseWheel = 0x020A, kXButtonDown = 0x020B,
                          kXButtonUp = 0x020C, kXButtonDblClk = 0x020D, kMouseHWheel = 0x020E;
inline constexpr uint32_t kCaptureChanged = 0x0215, kMouseLeave = 0x02A3;
}  // namespace wm

}  // namespace velk::kit
