// Which of the viewer's two embedded widget trees (the overlay and the
// docked console) gets a window message: keyboard to the tree holding the
// keyboard, pointer input to the console first and then the overlay, popup
// closers and news to both; the hover, the console's capture slots and the
// keyboard release of the tree that did not take a press. The trees are
// seen through `RoutedTree`; the window wraps its UI window states in it.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "kit/win/logic/popup_rules.h"

namespace velk::app {

class RoutedTree {
 public:
  virtual ~RoutedTree() = default;
  // The tree exists and counts (the console: docked, not hidden, with the
  // overlay and the drawing context made).
  virtual bool present() const = 0;
  // A control holds the keyboard focus or a popup of the tree is open.
  virtual bool keyboard_inside() const = 0;
  // The client point lies in the tree's laid-out rectangle.
  virtual bool contains(int32_t x, int32_t y) const = 0;
  // The point hits a node other than the root and the content root.
  virtual bool hits_control(int32_t x, int32_t y) const = 0;
  // The tree's message step: its answer when it handled the message.
  virtual std::optional<int64_t> step(uint32_t message, uint64_t wparam, int64_t lparam) = 0;
  // Releases the focused control or the open popup.
  virtual void release_keyboard() = 0;
  // Repaints the tree when it needs paint.
  virtual void repaint() = 0;

  bool hover = false;
  std::array<bool, 2> capture{};  // left, right: a press started inside
  bool leave_armed = false;
};

// What the routing asks of the window.
struct RoutingWindow {
  // Screen to client pixels (the wheel messages carry screen points).
  std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> screen_to_client;
  // Arms WM_MOUSELEAVE; false when the system refused.
  std::function<bool()> track_leave;
};

struct RouteAnswer {
  bool handled = false;
  int64_t result = 0;
};

RouteAnswer route_ui_message(RoutedTree& overlay, RoutedTree& console, const RoutingWindow& window,
                             kit::PopupMessageKind kind, uint32_t message, uint64_t wparam, int64_t lparam);
// The console's part of the routing.
RouteAnswer route_console_message(RoutedTree& console, const RoutingWindow& window, kit::PopupMessageKind kind,
                                  uint32_t message, uint64_t wparam, int64_t lparam);
// WM_RBUTTONUP before the Right gesture: a right click on a control of either
// tree goes to it as WM_CONTEXTMENU at the screen point; false lets the
// gesture run.
bool route_context_click(RoutedTree& overlay, RoutedTree& console, std::optional<std::pair<int32_t, int32_t>> client,
                         std::pair<int32_t, int32_t> screen);
// A key press the docked console held the keyboard for and left unanswered:
// the viewer still runs chords with Ctrl or Alt and the console's own two
// commands; Escape hands the keyboard back; the rest (text typed into its
// field) stays with the console.
enum class UnansweredKey : uint8_t { Viewer, Release, Swallow };
UnansweredKey docked_console_unanswered_key(bool ctrl, bool shift, bool alt, uint16_t key);

// Whether the cursor (none when it cannot be read) is over a control.
bool ui_hover_at(const RoutedTree& overlay, const RoutedTree& console,
                 std::optional<std::pair<int32_t, int32_t>> client);

}  // namespace velk::app
