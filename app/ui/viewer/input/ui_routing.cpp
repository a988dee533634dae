/*
 * Decides which widget tree receives a window message and turns the tree's reply into a handled
 * flag and a result. The message kind picks the path: closers and news reach both trees, a key
 * goes to one, and pointer messages try the console before the overlay. Hover, capture and
 * leave_armed live in the trees and carry over from message to message, so each path has to keep
 * them current.
 */
#include "app/ui/viewer/input/ui_routing.h"

#include <tuple>

#include "app/core/base/commands.h"

namespace velk::app {

namespace {

using kit::PopupMessageKind;
namespace wm = kit::wm;

// The cast through int16_t keeps the sign: x packed as 0xFFF6, a point left of the client area,
// must read as -10 and not 65526.
int32_t low_word(int64_t l) { return int16_t(uint16_t(l & 0xFFFF)); }
int32_t high_word(int64_t l) { return int16_t(uint16_t((l >> 16) & 0xFFFF)); }

// Inverse of the two readers above: x = -10, y = 5 packs to 0x0005FFF6. Going through uint16_t
// keeps a negative x out of the y half.
int64_t point_lparam(int32_t x, int32_t y) { return int64_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)); }

// The capture slot a console message presses (+) or releases (-), if any.
struct Slot {
  int index = -1;
  bool press = false;
};
Slot slot_of(uint32_t message) {
  switch (message) {
    case wm::kLButtonDown: case wm::kLButtonDblClk: return {0, true};
    case wm::kLButtonUp: return {0, false};
    case wm::kRButtonDown: return {1, true};
    case wm::kRButtonUp: return {1, false};
    default: return {};
  }
}

void send_leave(RoutedTree& tree) {
  // Hover is cleared on the first call, so repeated calls send a single kMouseLeave.
  if (!tree.hover) return;
  tree.hover = false;
  tree.step(wm::kMouseLeave, 0, 0);
  tree.repaint();
}

}  // namespace

RouteAnswer route_console_message(RoutedTree& console, const RoutingWindow& window, PopupMessageKind kind,
                                  uint32_t message, uint64_t wparam, int64_t lparam) {
  if (!console.present()) return {};
  switch (kind) {
    case PopupMessageKind::Dismiss: {
      // The button release may not arrive after these messages, so the slots are dropped before
      // the step runs.
      if (message == wm::kCaptureChanged || message == wm::kKillFocus || message == wm::kCancelMode)
        console.capture = {false, false};
      if (message == wm::kMouseLeave) console.hover = console.leave_armed = false;
      const auto answer = console.step(message, wparam, lparam);
      return {answer.has_value(), answer.value_or(0)};
    }
    case PopupMessageKind::News: {
      const auto answer = console.step(message, wparam, lparam);  // the console's step knows its own popups
      return {answer.has_value(), answer.value_or(0)};
    }
    case PopupMessageKind::Keyboard: {
      if (!console.keyboard_inside()) return {};
      const auto answer = console.step(message, wparam, lparam);
      return {answer.has_value(), answer.value_or(0)};
    }
    case PopupMessageKind::Pointer:
    case PopupMessageKind::Press: break;
    default: return {};
  }
  // Unhandled even over the console, which lets route_ui_message offer these buttons to the
  // overlay.
  if (message == wm::kMButtonDown || message == wm::kMButtonUp || message == wm::kXButtonDown ||
      message == wm::kXButtonUp)
    return {};
  int32_t x = low_word(lparam), y = high_word(lparam);
  const bool wheel = message == wm::kMouseWheel || message == wm::kMouseHWheel;
  if (wheel && window.screen_to_client) std::tie(x, y) = window.screen_to_client(x, y);
  const Slot slot = slot_of(message);
  if (!console.contains(x, y)) {
    // A press that began inside owns its release: the console gets it, and it counts as handled
    // even without an answer, so the overlay does not see it.
    if (slot.index >= 0 && !slot.press && console.capture[size_t(slot.index)]) {
      console.capture[size_t(slot.index)] = false;
      const auto answer = console.step(message, wparam, lparam);
      return {true, answer.value_or(0)};
    }
    send_leave(console);
    return {};
  }
  if (slot.index >= 0) console.capture[size_t(slot.index)] = slot.press;
  console.hover = true;
  // Windows leave tracking is one-shot, so it is armed again only after kMouseLeave clears the
  // flag; a refusal leaves it false and the next message retries.
  if (!console.leave_armed && window.track_leave) console.leave_armed = window.track_leave();
  const int64_t l = wheel ? point_lparam(x, y) : lparam;
  const auto answer = console.step(message, wparam, wheel ? l : lparam);
  return {true, answer.value_or(0)};
}

RouteAnswer route_ui_message(RoutedTree& overlay, RoutedTree& console, const RoutingWindow& window,
                             PopupMessageKind kind, uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (kind) {
    case PopupMessageKind::Dismiss:
    case PopupMessageKind::News: {
      const auto o = overlay.present() ? overlay.step(message, wparam, lparam) : std::nullopt;
      const RouteAnswer c = route_console_message(console, window, kind, message, wparam, lparam);
      // Both trees have run by now; the overlay's answer wins if both gave one.
      if (o) return {true, *o};
      return c;
    }
    case PopupMessageKind::Keyboard: {
      if (!overlay.present()) return {};
      if (overlay.keyboard_inside()) {
        const auto o = overlay.step(message, wparam, lparam);
        return {o.has_value(), o.value_or(0)};
      }
      return route_console_message(console, window, kind, message, wparam, lparam);
    }
    case PopupMessageKind::Pointer:
    case PopupMessageKind::Press: break;
    default: return {};
  }
  RouteAnswer answer = route_console_message(console, window, kind, message, wparam, lparam);
  RoutedTree* taker = answer.handled ? &console : nullptr;
  if (!taker && overlay.present()) {
    if (const auto o = overlay.step(message, wparam, lparam)) {
      answer = {true, *o};
      overlay.hover = true;
      taker = &overlay;
    }
  }
  // With no taker, both trees are told the mouse left, and a press takes the keyboard from both.
  for (RoutedTree* other : {&overlay, &console}) {
    if (other == taker) continue;
    send_leave(*other);
    if (kind == PopupMessageKind::Press && other->present() && other->keyboard_inside()) {
      other->release_keyboard();
      other->repaint();
    }
  }
  return answer;
}

bool route_context_click(RoutedTree& overlay, RoutedTree& console, std::optional<std::pair<int32_t, int32_t>> client,
                         std::pair<int32_t, int32_t> screen) {
  if (!client) return false;
  const auto [x, y] = *client;
  const int64_t l = point_lparam(screen.first, screen.second);
  // The overlay is asked first here, unlike in pointer routing. Hits are tested with the client
  // point while the message carries the screen point. The first tree hit settles it, even if its
  // step declines.
  for (RoutedTree* tree : {&overlay, &console}) {
    if (!tree->present() || !tree->contains(x, y) || !tree->hits_control(x, y)) continue;
    const auto answer = tree->step(wm::kContextMenu, 0, l);
    tree->repaint();
    return answer.has_value();
  }
  return false;
}

UnansweredKey docked_console_unanswered_key(bool ctrl, bool shift, bool alt, uint16_t key) {
  constexpr uint16_t kEscape = 0x1B;
  if (key == kEscape && !ctrl && !shift && !alt) return UnansweredKey::Release;
  if (ctrl || alt) return UnansweredKey::Viewer;
  // Ctrl and Alt are ruled out by now, so only a plain or shifted key can match the two console
  // commands.
  const uint8_t command = command_for_key(ctrl, shift, alt, key);
  if (command == uint8_t(CommandId::Console) || command == uint8_t(CommandId::ConsoleDock)) return UnansweredKey::Viewer;
  return UnansweredKey::Swallow;
}

bool ui_hover_at(const RoutedTree& overlay, const RoutedTree& console,
                 std::optional<std::pair<int32_t, int32_t>> client) {
  if (!client) return false;
  const auto [x, y] = *client;
  for (const RoutedTree* tree : {&overlay, &console})
    if (tree->present() && tree->contains(x, y) && tree->hits_control(x, y)) return true;
  return false;
}

}  // namespace velk::app
