// Widgets and fakes for the tree tests (the fuzz targets and benchmarks of
// the tree use them too): a widget that logs what it is asked and answers as
// it is told, an interactive button, a measured box, a measurer for trees
// without text, a host that does nothing and a host that records.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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
  bool takes_messages = false;   // slot 5 answer
  bool ticks_again = false;      // slot 11 answer
  std::optional<Tooltip> tip;

  bool event(const WidgetEvent& e, NodeContext& c) override {
    record("event", e, c);
    return handles;
  }
  bool capture_event(const WidgetEvent& e, NodeContext& c) override {
    record("capture", e, c);
    return captures;
  }
  bool message(Payload&, NodeContext& c) override {
    if (log_) log_->calls.push_back(name_ + ":message");
    (void)c;
    return takes_messages;
  }
  bool tick(MonoInstant, NodeContext&) override {
    if (log_) log_->calls.push_back(name_ + ":tick");
    return ticks_again;
  }
  std::optional<Tooltip> tooltip() const override { return tip; }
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

// A host that records every call as a line ("capture 1", "popup-open 3"),
// keeps a clipboard, and refuses popups or tooltips when told to.
class FakeHost : public NullHost {
 public:
  std::vector<std::string> calls;
  std::vector<TextInputMode> modes;
  std::optional<std::string> clipboard;
  std::optional<Rect> work_area;
  std::vector<MenuRequest> menus;
  std::vector<uint32_t> menu_serials;
  std::optional<MonoInstant> timer;
  bool refuse_popups = false;
  bool refuse_tooltips = false;

  TypeId type_id() const override { return type_id_of<FakeHost>(); }
  void invalidate() override { calls.push_back("invalidate"); }
  void set_timer(std::optional<MonoInstant> deadline) override {
    timer = deadline;
    calls.push_back(deadline ? "timer" : "timer off");
  }
  void set_capture(bool capture) override { calls.push_back(capture ? "capture 1" : "capture 0"); }
  void set_text_input(TextInputMode mode) override {
    modes.push_back(mode);
    calls.push_back("text-input " + std::to_string(static_cast<int>(mode)));
  }
  void cancel_composition() override { calls.push_back("cancel-composition"); }
  void set_composition_position(Rect, float) override { calls.push_back("composition-position"); }
  void text_input_report(uint32_t, const std::optional<TextInputState>& state) override {
    calls.push_back(state ? "text-input-state " + state->text : "text-input-state none");
  }
  bool set_clipboard_text(std::string_view text) override {
    clipboard = std::string(text);
    calls.push_back("clipboard-set");
    return true;
  }
  std::optional<std::string> get_clipboard_text() override { return clipboard; }
  void show_menu(MenuRequest request, float, float, float, uint32_t serial) override {
    menus.push_back(std::move(request));
    menu_serials.push_back(serial);
    calls.push_back("menu");
  }
  bool show_tooltip(const Tooltip& tooltip, Rect, float, uint32_t id) override {
    calls.push_back("tooltip-show " + tooltip.text + " " + std::to_string(id));
    return !refuse_tooltips;
  }
  void hide_tooltip(uint32_t id) override { calls.push_back("tooltip-hide " + std::to_string(id)); }
  std::optional<Rect> monitor_work_area(float) override { return work_area; }
  bool open_popup(uint32_t id, Rect rect, float) override {
    calls.push_back("popup-open " + std::to_string(id));
    popup_rects.push_back(rect);
    return !refuse_popups;
  }
  void close_popup(uint32_t id) override { calls.push_back("popup-close " + std::to_string(id)); }

  std::vector<Rect> popup_rects;  // as asked for, in order

  size_t count(std::string_view call) const {
    size_t n = 0;
    for (const std::string& c : calls) n += c == call;
    return n;
  }
};

// Input timings with a chosen double-click time.
class FakeMetrics final : public SystemMetrics {
 public:
  explicit FakeMetrics(std::chrono::milliseconds double_click) : double_click_(double_click) {}
  std::optional<std::chrono::milliseconds> caret_blink_time() override { return std::chrono::milliseconds{530}; }
  Size drag_threshold() override { return {4, 4}; }
  std::chrono::milliseconds double_click_time() override { return double_click_; }
  bool clipboard_has_text() override { return false; }

 private:
  std::chrono::milliseconds double_click_;
};

// A clock the tests move by hand; a window takes `fake_clock` as its clock.
inline uint64_t g_fake_now_ns = 1'000'000'000;
inline uint64_t fake_clock() { return g_fake_now_ns; }

// Puts a node on the layer stack as layer roots are opened.
inline void push_layer(UiTree& tree, NodeId layer, std::optional<NodeId> owner = std::nullopt) {
  tree.layers.push_back(layer);
  tree.layer_entries.push_back(LayerEntry{owner, tree.focused, layer});
}

}  // namespace velk::kit::test
