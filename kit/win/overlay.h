// A widget tree shown over part of a window that is not a toolkit window:
// which mouse messages of the host belong to the overlay, and whether a
// registered menu or popup news message concerns it. UI thread only.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/core/ui_input.h"
#include "kit/core/ui_window.h"

namespace velk::kit {

struct UiOverlay {
  UiWindow window;
  NodeId content;  // its preferred size is the overlay's extent
  int32_t origin_x = 0;  // top-left corner in the host's client area, pixels
  int32_t origin_y = 0;
  bool over = false;                    // the pointer was last over a node of the overlay
  std::array<bool, 2> pressed{};        // left and right went down inside and are not released
  bool leave_tracking = false;          // a leave notification is asked of the system
};

// What the overlay's message handler answers for a message it was given.
struct UiAnswer {
  bool handled = false;
  LRESULT result = 0;
};

// The overlay window's message handler, which turns messages into input
// for its tree; the host supplies it.
class UiMessageHandler {
 public:
  virtual ~UiMessageHandler() = default;
  virtual UiAnswer handle(UiOverlay& overlay, HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
};

// The overlay's answer for one of the eight mouse messages it considers, or
// none when the message is the host's.
std::optional<UiAnswer> route_overlay_pointer(UiOverlay& overlay, UiMessageHandler& handler, HWND window,
                                              UINT message, WPARAM wparam, LPARAM lparam);

// The host's part, before it offers a message to the overlay: WM_MOUSELEAVE
// clears over and leave tracking, WM_CAPTURECHANGED both pressed flags.
void overlay_note_host_message(UiOverlay& overlay, UINT message);

// The registered news messages, obtained once per process.
UINT menu_news_message();   // "VelkKit.MenuNews"
UINT popup_news_message();  // "VelkKit.PopupNews"

// What a popup window tells its owner: an event forwarded from a popup, or
// the popups that closed.
struct PopupNews {
  enum class Kind : uint8_t { FromPopup, PopupsClosed };
  Kind kind = Kind::FromPopup;
  uint32_t popup_id = 0;            // FromPopup
  std::vector<uint32_t> closed_ids;  // PopupsClosed
  const InputEvent* event = nullptr;  // FromPopup: the pointer event, owner's client DIP; the sender's
};

// Sends popup news to a window of this thread; the only way a receiver
// reads the record behind lParam.
LRESULT send_popup_news(HWND window, const PopupNews& news);

// The record behind a popup-news lParam: only while this thread's
// `send_popup_news` delivers that very record, never for a post or a send
// from another thread or process.
const PopupNews* popup_news_in_flight(LPARAM lparam);

// A menu-news wParam and lParam for a node and a menu request serial.
WPARAM menu_news_wparam(NodeId node);
LPARAM menu_news_lparam(uint32_t serial);

// Whether a registered news message concerns this overlay. Popup news is
// read only while this thread's `send_popup_news` delivers it: anything
// else (a post, a send from another thread or process) is not the overlay's.
bool ui_owns_message(const UiOverlay& overlay, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace velk::kit
