// Input dispatch: one window input event at a time routed through the tree,
// keeping pointer, hover, capture, focus, layers and IME state current,
// turned into widget events, followed by the window's requests. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/ui_update.h"

namespace velk::kit {

enum class InputKind : uint8_t {
  PointerMove = 0,
  PointerLeave = 1,
  PointerDown = 2,
  PointerUp = 3,
  NonClientPress = 4,
  HostCaptureLost = 5,
  CancelMode = 6,
  WindowFocusLost = 7,
  Wheel = 8,
  PointerScalar = 9,
  Key = 10,
  Char = 11,
  ImeStart = 12,
  ImeReconvert = 13,
  ImeComposition = 14,
  ImeEnd = 15,
  ContextMenu = 16,
  SysChar = 17,
  MenuReply = 18,
  Activate = 19,
  TimerTick = 20,
  DpiChanged = 21,
  ZoneSizes = 22,
  Resize = 23,
  FromPopup = 24,
  PopupsClosed = 25,
};
inline constexpr uint8_t kInputKinds = 26;

// One window input event. Positions are client-area DIP; only the fields of
// the kind carry meaning.
struct InputEvent {
  InputKind kind = InputKind::PointerLeave;
  float x = 0;  // pointer kinds, Wheel, PointerScalar, ContextMenu
  float y = 0;
  uint32_t clicks = 1;  // PointerDown: 2 for a left double-click
  uint8_t button = 0;   // 0 left, 1 right, 2 middle, 3 and 4 extra
  float dx = 0;         // Wheel
  float dy = 0;
  uint8_t whole = 0;
  float value = 0;      // PointerScalar
  uint16_t key = 0;     // Key: a Windows virtual-key code
  uint8_t down = 0;
  uint8_t repeat = 0;
  uint32_t code = 0;    // Char, SysChar
  uint64_t start = 0;   // ImeReconvert
  uint64_t end = 0;
  std::optional<std::string> result;       // ImeComposition
  std::optional<std::string> composition;
  bool has_position = false;               // ContextMenu: from the pointer
  uint32_t reply = 0;                      // MenuReply: 0 to 3
  uint32_t reply_value = 0;
  uint64_t wide = 0;
  NodeId target;
  uint32_t serial = 0;
  uint8_t active = 0;                      // Activate
  uint32_t dpi = 0;                        // DpiChanged
  float first = 0;                         // ZoneSizes
  float second = 0;
  float width = 0;                         // Resize
  float height = 0;
  std::unique_ptr<InputEvent> inner;       // FromPopup
  uint32_t popup = 0;
  std::vector<uint32_t> popups;            // PopupsClosed

  static InputEvent of(InputKind kind) { return InputEvent{.kind = kind}; }
  static InputEvent pointer(InputKind kind, float x, float y, uint8_t button = 0, uint32_t clicks = 1) {
    return InputEvent{.kind = kind, .x = x, .y = y, .clicks = clicks, .button = button};
  }
  static InputEvent wheel(float x, float y, float dx, float dy) {
    return InputEvent{.kind = InputKind::Wheel, .x = x, .y = y, .dx = dx, .dy = dy};
  }
  static InputEvent key_event(uint16_t key, bool down, bool repeat = false) {
    return InputEvent{.kind = InputKind::Key, .key = key, .down = uint8_t(down), .repeat = uint8_t(repeat)};
  }
  static InputEvent character(InputKind kind, uint32_t code) { return InputEvent{.kind = kind, .code = code}; }
};

struct DispatchOutcome {
  std::vector<EmittedCallback> callbacks;  // run by the caller
  bool handled = false;
};

// Routes one event; `system_key` is 1 only for a system key-down (Alt held, or F10).
DispatchOutcome dispatch_input(UiWindow& window, TextMeasure* measure, InputEvent event, Modifiers modifiers,
                               uint8_t system_key);

// Closes the layers unless the point (tree coordinates) lies in one; each
// closed layer gets LayerClosed, top first.
void dismiss_layers_at_point(UiWindow& window, float x, float y, EventContext& context);
// Scrolls the nearest node under the point, from the hit node up, that can
// still move the wheel's way; a layer root or the root ends the search.
std::optional<NodeId> scroll_under_pointer(UiTree& tree, float x, float y, float dx, float dy);
// The focused node when its widget accepts text input.
std::optional<NodeId> text_input_target(const UiWindow& window);
void invalidate_all_measures(UiTree& tree);

}  // namespace velk::kit
