// Widgets for the tree tests: one that logs what it is asked and answers
// as it is told, and an interactive button.
#pragma once

#include <string>
#include <vector>

#include "kit/core/ui_tree.h"

namespace velk::kit::test {

struct CallLog {
  std::vector<std::string> calls;  // "name:slot"
  std::vector<WidgetEvent> events;
  std::vector<NodeId> targets;
};

class Probe final : public WidgetOf<Probe> {
 public:
  Probe(std::string name, CallLog* log) : name_(std::move(name)), log_(log) {}

  bool handles = false;          // slot 3 answer
  bool captures = false;         // slot 4 answer
  CursorKind cursor_kind = CursorKind::None;
  WindowHitArea hit_area = WindowHitArea::NoOpinion;
  bool is_interactive = false;
  bool text_input = false;

  bool event(const WidgetEvent& e, NodeContext& c) override {
    record("event", e, c);
    return handles;
  }
  bool capture_event(const WidgetEvent& e, NodeContext& c) override {
    record("capture", e, c);
    return captures;
  }
  bool interactive() const override { return is_interactive; }
  CursorKind cursor() const override { return cursor_kind; }
  WindowHitArea window_hit_area() const override { return hit_area; }
  bool accepts_text_input() const override { return text_input; }
  std::optional<TextInputState> text_input_state() const override { return TextInputState{.text = name_}; }

 private:
  void record(const char* slot, const WidgetEvent& e, const NodeContext& c) {
    if (!log_) return;
    log_->calls.push_back(name_ + ":" + slot);
    log_->events.push_back(e);
    log_->targets.push_back(c.target);
  }
  std::string name_;
  CallLog* log_;
};

// An interactive widget with default answers otherwise.
class TestButton final : public WidgetOf<TestButton> {
 public:
  bool interactive() const override { return true; }
};

// Adds a probe child at a rectangle; answers its id.
inline NodeId add_probe(UiTree& tree, NodeId parent, std::string name, CallLog* log, Rect rect = {}) {
  return add_widget_with_rect(tree, parent, rect, Probe(std::move(name), log));
}

inline Probe& probe(UiTree& tree, NodeId id) { return static_cast<Probe&>(*node_at(tree, id).widget); }

// Puts a node on the layer stack as layer roots are opened.
inline void push_layer(UiTree& tree, NodeId layer, std::optional<NodeId> owner = std::nullopt) {
  tree.layers.push_back(layer);
  tree.layer_entries.push_back(LayerEntry{owner, tree.focused, layer});
}

}  // namespace velk::kit::test
