// A window for the widget tests: the real tree with a recording host, the
// stand-in text measure and the hand-moved clock. Input goes through the
// tree's dispatch, then the update step runs as the host would run it
// before a paint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_input.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_update.h"
#include "kit/core/ui_window.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/internal/keys.h"

namespace velk::kit::test {

inline constexpr uint16_t kTab = 0x09;
inline constexpr uint16_t kEnter = 0x0D;
inline constexpr uint16_t kSpace = 0x20;
using keys::kDown;
using keys::kEnd;
using keys::kHome;
using keys::kLeft;
using keys::kPageDown;
using keys::kPageUp;
using keys::kRight;
using keys::kUp;

struct WidgetScene {
  UiWindow window;
  TableMeasure measure;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();

  explicit WidgetScene(Rect root = {0, 0, 400, 300}) {
    g_fake_now_ns = 1'000'000'000;
    UiNode& r = node_at(window.tree, window.tree.root);
    r.rect = root;
    window.host = host;
    window.clock_ns = fake_clock;
    window.text_measure = &measure;
    window.window_active = 1;
  }
  UiTree& tree() { return window.tree; }
  NodeId root() const { return window.tree.root; }

  void layout() { layout_ui_window(window, measure); }
  // One input event, its handlers, then the update step.
  bool send(InputEvent event, Modifiers modifiers = {}) {
    DispatchOutcome out = dispatch_input(window, &measure, std::move(event), modifiers, 0);
    run_emitted_callbacks(out.callbacks, window);
    update_ui_window(window);
    return out.handled;
  }
  bool key(uint16_t code, bool down = true, Modifiers m = {}, bool repeat = false) {
    return send(InputEvent::key_event(code, down, repeat), m);
  }
  void press(float x, float y, uint8_t button = 0) { send(InputEvent::pointer(InputKind::PointerDown, x, y, button)); }
  void release(float x, float y, uint8_t button = 0) { send(InputEvent::pointer(InputKind::PointerUp, x, y, button)); }
  void move(float x, float y) { send(InputEvent::pointer(InputKind::PointerMove, x, y)); }
  void click(float x, float y) {
    press(x, y);
    release(x, y);
  }
  bool wheel(float x, float y, float dx, float dy, bool whole) {
    InputEvent e = InputEvent::wheel(x, y, dx, dy);
    e.whole = whole;
    return send(std::move(e));
  }
  // Moves the clock and runs one update step.
  void advance_ms(double ms) {
    g_fake_now_ns += static_cast<uint64_t>(ms * 1e6);
    update_ui_window(window);
  }
  // Update steps every 16 ms for `ms`.
  void run_frames(double ms) {
    for (double t = 0; t < ms; t += 16) advance_ms(16);
  }
  Rect rect(NodeId id) const { return node_layer_rect(window.tree, id); }
  template <class W>
  W& widget(NodeId id) {
    return static_cast<W&>(*node_at(window.tree, id).widget);
  }
  void focus(NodeId id) {
    change_focus(window.tree, id);
    window.focus_ring_visible = 1;
  }
  // Counts the messages of type T reaching the node's handler.
  template <class T>
  std::shared_ptr<std::vector<T>> listen(NodeId node) {
    auto seen = std::make_shared<std::vector<T>>();
    on_message<T>(window, node, [seen](UiWindow&, NodeId, T& value) { seen->push_back(value); });
    return seen;
  }
};

}  // namespace velk::kit::test
