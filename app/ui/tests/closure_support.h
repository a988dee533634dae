// Test support: a window with a sized root, posting a message to a node as
// a widget would, and a closer that records its calls.
#pragma once

#include <memory>

#include "app/ui/dialog_closer.h"
#include "kit/core/ui_update.h"
#include "kit/core/ui_window.h"

namespace velk::app::test {

inline kit::UiWindow sized_window() {
  kit::UiWindow window;
  kit::set_node_rect(window.tree, window.tree.root, {0, 0, 800, 600});
  kit::node_at(window.tree, window.tree.root).layout = kit::ContainerLayout{.align_items = kit::Align::Start};
  return window;
}

// Delivers `value` from `node` through the window's bound closures.
template <class T>
void post(kit::UiWindow& window, kit::NodeId node, T value) {
  kit::EventContext context;
  context.messages.push_back({kit::Payload::of(std::move(value)), node});
  auto callbacks = kit::deliver_node_messages(window, context);
  kit::run_emitted_callbacks(callbacks, window);
}

struct CountingCloser final : DialogCloser {
  int closes = 0;
  void close() override { ++closes; }
};

}  // namespace velk::app::test
