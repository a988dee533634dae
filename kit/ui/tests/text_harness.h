// A window of text fields driven by scripted input through the real
// dispatch, with a recording host, the table measurer and a hand-moved clock;
// what the fields post to their owner is logged as lines.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/host_services.h"
#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_input.h"
#include "kit/core/ui_window.h"
#include "kit/core/utf.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::kit::test {

// The process's metrics, installed once; tests set the fields.
struct TextMetrics final : SystemMetrics {
  // An empty value means a caret that does not blink.
  std::optional<std::chrono::milliseconds> blink{std::chrono::milliseconds{500}};
  bool clipboard = true;
  std::optional<std::chrono::milliseconds> caret_blink_time() override { return blink; }
  Size drag_threshold() override { return {4, 4}; }
  std::chrono::milliseconds double_click_time() override { return std::chrono::milliseconds{500}; }
  bool clipboard_has_text() override { return clipboard; }
};

// The initializer runs on the first call alone, so callers share one object and a changed field
// stays changed until the next TextHarness resets it. If installing is refused, the metrics
// already in place must be a TextMetrics, since the cast does not check.
inline TextMetrics& text_metrics() {
  static TextMetrics* metrics = [] {
    auto owned = std::make_unique<TextMetrics>();
    TextMetrics* raw = owned.get();
    if (!install_system_metrics(std::move(owned))) return static_cast<TextMetrics*>(system_metrics());
    return raw;
  }();
  return *metrics;
}

// The window holds the address of measure and the listeners capture this, so a harness must stay
// at one address once built.
struct TextHarness {
  UiWindow window;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  TableMeasure measure;
  std::vector<std::string> posted;  // "changed <text>", "submitted <text>", "focus-lost"
  // Gates the changed and submitted lines; focus-lost is logged regardless.
  bool record_posts = true;

  TextHarness() {
    // Undoes what an earlier test set on the shared metrics.
    text_metrics() = TextMetrics{};
    node_at(window.tree, window.tree.root).rect = {0, 0, 400, 300};
    window.host = host;
    window.clock_ns = fake_clock;
    window.text_measure = &measure;
    window.window_active = 1;
  }

  template <class W>
  NodeId add(W state, Rect rect) {
    const NodeId id = add_widget_with_rect(window.tree, window.tree.root, rect, std::move(state));
    listen(id);
    return id;
  }
  // Replaces the input's clock, so its blinking follows the hand-moved time.
  NodeId add_field(TextInput input, Rect rect = {10, 10, 200, 32}) {
    input.clock_ns = fake_clock;
    return add(std::move(input), rect);
  }
  void listen(NodeId id) {
    on_message<TextChanged>(window, id, [this](UiWindow&, NodeId, TextChanged& m) {
      if (record_posts) posted.push_back("changed " + std::string(m.text.view()));
    });
    on_message<TextSubmitted>(window, id, [this](UiWindow&, NodeId, TextSubmitted& m) {
      if (record_posts) posted.push_back("submitted " + std::string(m.text.view()));
    });
    on_message<TextFocusLost>(window, id, [this](UiWindow&, NodeId, TextFocusLost&) { posted.push_back("focus-lost"); });
  }
  template <class W>
  W& widget(NodeId id) {
    // Unchecked: W must be the type the node was added with.
    return static_cast<W&>(*node_at(window.tree, id).widget);
  }
  TextInput& field(NodeId id) { return widget<TextInput>(id); }
  std::string text(NodeId id) { return std::string(field(id).box.text.view()); }

  // Callbacks run before the return, so posted already holds what the event caused. The result is
  // the dispatch's own answer; the callbacks and the update do not alter it.
  bool send(InputEvent event, Modifiers m = {}) {
    DispatchOutcome out = dispatch_input(window, &measure, std::move(event), m, m.alt);
    run_emitted_callbacks(out.callbacks, window);
    update_ui_window(window);
    return out.handled;
  }
  bool key(uint16_t code, Modifiers m = {}) {
    // The press alone decides the result; the release follows with the same modifiers.
    const bool handled = send(InputEvent::key_event(code, true), m);
    send(InputEvent::key_event(code, false), m);
    return handled;
  }
  void chars(std::string_view utf8) {
    // next_code_point moves pos past a whole code point, so a three-byte syllable arrives as one
    // event.
    size_t pos = 0;
    while (pos < utf8.size()) send(InputEvent::character(InputKind::Char, next_code_point(utf8, pos)));
  }
  void click(float x, float y, uint32_t clicks = 1, uint8_t button = 0) {
    send(InputEvent::pointer(InputKind::PointerDown, x, y, button, clicks));
    send(InputEvent::pointer(InputKind::PointerUp, x, y, button, clicks));
  }
  // nullopt leaves that part out of the message, while an empty composition says that the pending
  // text was emptied.
  void compose(std::optional<std::string> result, std::optional<std::string> composition) {
    InputEvent e = InputEvent::of(InputKind::ImeComposition);
    e.result = std::move(result);
    e.composition = std::move(composition);
    send(std::move(e));
  }
  // Leaves the log empty, so the next check sees later posts alone.
  std::vector<std::string> take_posted() { return std::exchange(posted, {}); }
};

}  // namespace velk::kit::test
