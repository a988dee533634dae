// The UI state of one window that shows a widget tree: the tree with its
// host, timers, tooltip, popups, message handlers and measurement caches;
// building and styling nodes; typed access to widgets; the window-level
// queries the host asks (cursor, drag area, text input). UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/core/host_services.h"
#include "kit/core/text_measure.h"
#include "kit/core/ui_tree.h"

namespace velk::kit {

// Memoised text measurements for layout. A table holding more than 4096
// entries is emptied before the next lookup. Uncached fonts are measured
// afresh and never stored.
class TextMeasureCache {
 public:
  static constexpr size_t kMaxEntries = 4096;

  // Answers from the tables, asking `real` on a miss.
  float text_width(TextMeasure& real, std::string_view text, FontSpec font);
  uint64_t line_count(TextMeasure& real, std::string_view text, FontSpec font, float width);

  size_t width_entries() const { return widths_.size(); }
  size_t wrap_entries() const { return wraps_.size(); }

  struct Key {
    std::string text;
    uint32_t size_bits = 0;
    uint32_t font_bits = 0;  // family, weight and the backend's two bytes
    uint32_t wrap_bits = 0;
  };
  struct KeyView {
    std::string_view text;
    uint32_t size_bits = 0;
    uint32_t font_bits = 0;  // family, weight and the backend's two bytes
    uint32_t wrap_bits = 0;
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(const KeyView& k) const noexcept;
    size_t operator()(const Key& k) const noexcept { return (*this)(KeyView{k.text, k.size_bits, k.font_bits, k.wrap_bits}); }
  };
  struct KeyEqual {
    using is_transparent = void;
    static KeyView view(const Key& k) { return {k.text, k.size_bits, k.font_bits, k.wrap_bits}; }
    static KeyView view(const KeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      const KeyView x = view(a), y = view(b);
      return x.text == y.text && x.size_bits == y.size_bits && x.font_bits == y.font_bits && x.wrap_bits == y.wrap_bits;
    }
  };

 private:
  std::unordered_map<Key, float, KeyHash, KeyEqual> widths_;
  std::unordered_map<Key, uint64_t, KeyHash, KeyEqual> wraps_;
};

// A `TextMeasure` that answers widths and line counts through a window's
// cache; what layout measures with.
class CachedTextMeasure final : public TextMeasure {
 public:
  CachedTextMeasure(TextMeasure& real, TextMeasureCache& cache) : real_(real), cache_(cache) {}
  float text_width(std::string_view text, FontSpec font) override { return cache_.text_width(real_, text, font); }
  uint64_t line_count(std::string_view text, FontSpec font, float width) override {
    return cache_.line_count(real_, text, font, width);
  }
  LineMetrics line_metrics(FontSpec font) override { return real_.line_metrics(font); }
  std::string fit_lines(std::string_view text, FontSpec font, float width, uint64_t line_limit) override {
    return real_.fit_lines(text, font, width, line_limit);
  }
  float baseline_nudge() override { return real_.baseline_nudge(); }

 private:
  TextMeasure& real_;
  TextMeasureCache& cache_;
};

class UiWindow;

// A handler the program binds to messages of one type reaching one node.
using MessageHandler = std::function<void(UiWindow& window, NodeId node, Payload& payload)>;

struct MessageHandlerKey {
  NodeId node;
  TypeId type = nullptr;
  friend bool operator==(const MessageHandlerKey&, const MessageHandlerKey&) = default;
};
struct MessageHandlerKeyHash {
  size_t operator()(const MessageHandlerKey& k) const noexcept {
    return NodeIdHash{}(k.node) ^ (std::hash<TypeId>{}(k.type) * 0x9E3779B97F4A7C15ull);
  }
};

struct PopupEntry {
  std::shared_ptr<HostServices> host;  // the host it was opened with
  NodeId layer;
  Rect rect;  // UI units, client space
  uint32_t popup_id = 0;
};

struct ShownTooltip {
  Tooltip tooltip;
  NodeId node;
  uint32_t id = 0;
};

struct TooltipCandidate {
  enum class State : uint8_t { Waiting, Due, Dismissed };
  NodeId node;
  State state = State::Waiting;
  MonoInstant deadline;  // while waiting
};

class UiWindow {
 public:
  // A window holding a bare tree, with a fresh window id.
  explicit UiWindow(uint32_t dpi = 96);
  UiWindow(UiWindow&&) noexcept = default;
  UiWindow& operator=(UiWindow&&) noexcept = default;

  UiTree tree;
  std::shared_ptr<HostServices> host;
  std::shared_ptr<HostServices> previous_host;
  std::optional<TextInputState> text_input_state;  // as last sent to the host
  std::vector<NodeId> tick_list;
  std::vector<EventContext::TimedTick> timed_ticks;
  uint32_t menu_serial = 0;
  std::vector<uint32_t> recent_menu_serials;  // at most 8, oldest first
  std::vector<PopupEntry> popups;
  std::optional<ShownTooltip> shown_tooltip;
  std::optional<TooltipCandidate> tooltip_candidate;
  std::unordered_map<MessageHandlerKey, std::shared_ptr<MessageHandler>, MessageHandlerKeyHash> message_handlers;
  TextMeasureCache measure_caches;
  std::optional<Rect> caret;
  std::optional<std::pair<float, float>> embedding_origin;  // a tree drawn inside another window
  std::optional<EventContext::FocusRequest> focus_request;
  uint16_t menu_key_armed = 0;
  uint16_t menu_key = 0;
  float corner_top = 0;
  float corner_bottom = 0;
  float ui_scale = 1.0f;
  uint32_t dpi = 96;
  float content_zoom = 1.0f;
  std::pair<float, float> zone_sizes{0.0f, 0.0f};  // the two layout zone sizes
  uint32_t window_id = 0;
  uint64_t (*clock_ns)() = nullptr;  // the monotonic clock; none: os::monotonic_ns
  // The viewer overlay's undo bar while it is shown.
  std::optional<NodeId> undo_bar;
  uint8_t focus_ring_visible = 0;
  uint8_t host_capture_held = 0;
  uint8_t window_active = 0;
  uint8_t repaint_wanted = 0;
  uint8_t access_keys_shown = 0;
  uint8_t menu_mode = 0;
  uint8_t ime_composing = 0;
  TextMeasure* text_measure = nullptr;  // the window's font engine; not owned
};

// A dialog-style window: the root (0, 0, 420, 10000), a column that
// stretches its children, and the dialog frame under it.
struct NewUiTree {
  UiWindow window;
  NodeId body;
  NodeId buttons;
  NodeId frame;
};
NewUiTree new_ui_tree(uint32_t dpi);

// The handle that page-building code chains style steps on. Valid while
// its window and node live.
struct NodeRef {
  UiWindow& window;
  NodeId id;
};

template <class W>
NodeRef add_widget_child(UiWindow& window, NodeId parent, W state);
// An empty child sized to its content.
NodeRef add_fit_child(UiWindow& window, NodeId parent);

// Style steps: each keeps the rest of the node's style (the defaults when it
// had none), marks the node dirty and returns the same handle.
NodeRef node_style_size(NodeRef ref, SizeSpec width, SizeSpec height);
NodeRef node_fixed_size(NodeRef ref, float width, float height);
NodeRef node_fill_width_fixed_height(NodeRef ref, float height);
NodeRef node_style_fill_fixed(NodeRef ref);  // a one-pixel rule line
NodeRef node_size_fill(NodeRef ref);
NodeRef node_fill_width_weight(NodeRef ref, float weight, SizeKind height);
NodeRef node_fill_width(NodeRef ref);
NodeRef node_set_margins(NodeRef ref, std::array<float, 4> margins);

// Marks the node and its subtree dirty and asks for a repaint, then answers
// the widget as W when it is one.
template <class W>
W* node_widget_mut(UiWindow& window, NodeId id);

// `remove_node`, then the handlers of nodes that are gone are released.
void remove_ui_node(UiWindow& window, NodeId id);

// Binding a handler replaces (and releases) the one held for the pair.
void set_message_handler(UiWindow& window, NodeId node, TypeId type, std::shared_ptr<MessageHandler> handler);
template <class T>
void on_message(UiWindow& window, NodeId node, std::function<void(UiWindow&, NodeId, T&)> fn) {
  set_message_handler(window, node, type_id_of<T>(),
                      std::make_shared<MessageHandler>([fn = std::move(fn)](UiWindow& w, NodeId n, Payload& p) {
                        if (T* value = p.get<T>()) fn(w, n, *value);
                      }));
}
std::shared_ptr<MessageHandler> message_handler(const UiWindow& window, NodeId node, TypeId type);

// The cursor for a point in the window's pointer coordinates: the captured
// node's, else the hit node's, else an ancestor's; None for the default.
CursorKind cursor_at_point(const UiWindow& window, float x, float y);
// Whether a point (tree coordinates) lies on a window drag area.
bool is_window_drag_area(const UiTree& tree, float x, float y);
std::optional<TextInputState> focused_text_input(const UiWindow& window);
void update_ime_for_focus(UiWindow& window, std::optional<NodeId> focus);
// The pointer is over the undo bar (captured or hovered inside it).
bool pointer_in_node(const UiWindow& window);

template <class W>
NodeRef add_widget_child(UiWindow& window, NodeId parent, W state) {
  const NodeId id = add_widget_with_rect(window.tree, parent, Rect{}, std::move(state));
  UiNode& node = node_at(window.tree, id);
  const SizeSpec w{SizeKind::Fit, node.style ? node.style->width.value : 0.0f};
  const SizeSpec h{SizeKind::Fit, node.style ? node.style->height.value : 0.0f};
  node.style = NodeStyle{.width = w, .height = h};
  mark_node_dirty(window.tree, id);
  return NodeRef{window, id};
}

// Marks every node of the subtree dirty (each up to the root) and raises
// the window's repaint-wanted flag.
void mark_subtree_dirty(UiWindow& window, NodeId id);

template <class W>
W* node_widget_mut(UiWindow& window, NodeId id) {
  mark_subtree_dirty(window, id);
  Widget& widget = *node_at(window.tree, id).widget;
  return widget.type_id() == type_id_of<W>() ? static_cast<W*>(&widget) : nullptr;
}

}  // namespace velk::kit
