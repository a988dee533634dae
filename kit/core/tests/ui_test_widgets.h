// Widgets and fakes for the tree tests (the fuzz targets and benchmarks of
// the tree use them too): a widget that logs what it is asked and answers as
// it is told, an interactive button, a measured box, a measurer for trees
// without text and a host that does nothing.
#pragma once

#include <string>
#include <vector>

#include "kit/core/host_services.h"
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

// A leaf that measures as a fixed box, or, with `area` set, as text that
// wraps: its height at a width is area / width. Counts its measures.
class Box final : public WidgetOf<Box> {
 public:
  Box(Size size, int* calls = nullptr, float area = 0) : size_(size), calls_(calls), area_(area) {}
  Size measure(bool has_width, float width, TextMeasure&) override {
    if (calls_) ++*calls_;
    if (area_ > 0 && has_width && width > 0) return {width, area_ / width};
    return size_;
  }

 private:
  Size size_;
  int* calls_;
  float area_;
};

// For trees that show no text: every text is 0 wide and one line high.
class NoText final : public TextMeasure {
 public:
  float text_width(std::string_view, FontSpec) override { return 0; }
  uint64_t line_count(std::string_view, FontSpec, float) override { return 1; }
  LineMetrics line_metrics(FontSpec font) override { return {font.size, font.size}; }
  std::string fit_lines(std::string_view text, FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

// A host that does nothing and answers as a plain window would; tests
// override what they watch.
class NullHost : public HostServices {
 public:
  TypeId type_id() const override { return type_id_of<NullHost>(); }
  void invalidate() override {}
  void set_timer(std::optional<MonoInstant>) override {}
  void set_capture(bool) override {}
  void set_text_input(TextInputMode) override {}
  void cancel_composition() override {}
  void set_composition_position(Rect, float) override {}
  void text_input_report(uint32_t, const std::optional<TextInputState>&) override {}
  bool set_clipboard_text(std::string_view) override { return true; }
  std::optional<std::string> get_clipboard_text() override { return std::nullopt; }
  void show_menu(MenuRequest, float, float, float, uint32_t) override {}
  bool show_tooltip(const Tooltip&, Rect, float, uint32_t) override { return true; }
  void hide_tooltip(uint32_t) override {}
  uint8_t is_window_active() override { return 1; }
  std::optional<Rect> monitor_work_area(float) override { return std::nullopt; }
  bool open_popup(uint32_t, Rect, float) override { return true; }
  void show_popup(uint32_t, DisplayList&&) override {}
  void close_popup(uint32_t) override {}
};

// Puts a node on the layer stack as layer roots are opened.
inline void push_layer(UiTree& tree, NodeId layer, std::optional<NodeId> owner = std::nullopt) {
  tree.layers.push_back(layer);
  tree.layer_entries.push_back(LayerEntry{owner, tree.focused, layer});
}

}  // namespace velk::kit::test
