/*
 * Backs a window's widget tree with cached text measurement, node building and styling, per-node
 * message handlers, and the cursor, drag-area and text-input queries. Style changes funnel through
 * one step that edits the node's style and then marks the node dirty. The pointer queries start at
 * the captured or hit node and climb parents until a widget gives an answer. Two process-wide
 * atomics sit beside the per-window state: the window id counter and the system metrics slot.
 */
#include "kit/core/ui_window.h"

#include <atomic>
#include <bit>
#include <cmath>

#include "kit/core/dialog_frame.h"

namespace velk::kit {
namespace {

std::atomic<uint32_t> g_window_ids{0};
std::atomic<SystemMetrics*> g_metrics{nullptr};

// The four fields sit 8 bits apart, so a value above 255 would run into its neighbour: role 1 with
// weight 2 gives 0x0201. Size is left out because the cache keys hold it separately.
uint32_t font_bits(FontSpec font) {
  return static_cast<uint32_t>(font.role) | uint32_t{font.weight} << 8 | uint32_t{font.style} << 16 |
         uint32_t{font.stretch} << 24;
}

template <class Map, class Ask>
auto remembered(Map& map, const TextMeasureCache::KeyView& key, Ask ask) {
  // Clearing comes before the lookup, so an oversized table loses even an entry that would have
  // matched.
  if (map.size() > TextMeasureCache::kMaxEntries) map.clear();
  if (const auto it = map.find(key); it != map.end()) return it->second;
  const auto answer = ask();
  // Only a miss copies the text into an owning key; hits are found through the view without
  // allocating.
  map.emplace(TextMeasureCache::Key{std::string(key.text), key.size_bits, key.font_bits, key.wrap_bits}, answer);
  return answer;
}

// A node without a style starts from the defaults.
NodeStyle& style_for_step(UiNode& node) {
  if (!node.style) node.style = NodeStyle{};
  return *node.style;
}

// The change edits the node's style in place, and the dirty mark follows so that layout picks it
// up.
NodeRef style_step(NodeRef ref, const std::function<void(NodeStyle&)>& change) {
  change(style_for_step(node_at(ref.window.tree, ref.id)));
  mark_node_dirty(ref.window.tree, ref.id);
  return ref;
}

}  // namespace

// Stored keys are hashed through this same overload; a view and its key must hash alike or lookups
// by view would miss.
size_t TextMeasureCache::KeyHash::operator()(const KeyView& k) const noexcept {
  size_t h = std::hash<std::string_view>{}(k.text);
  for (const uint32_t v : {k.size_bits, k.font_bits, k.wrap_bits}) h = (h ^ v) * 0x100000001B3ull;
  return h;
}

float TextMeasureCache::text_width(TextMeasure& real, std::string_view text, FontSpec font) {
  if (font.uncached) return real.text_width(text, font);
  // The size is keyed by its exact bits, so 12.0 and 12.5 are separate entries. The wrap slot is a
  // plain 0, which can't clash with a wrap width of 0 because line counts have their own table.
  const KeyView key{text, std::bit_cast<uint32_t>(font.size), font_bits(font), 0};
  return remembered(widths_, key, [&] { return real.text_width(text, font); });
}

uint64_t TextMeasureCache::line_count(TextMeasure& real, std::string_view text, FontSpec font, float width) {
  if (font.uncached) return real.line_count(text, font, width);
  const KeyView key{text, std::bit_cast<uint32_t>(font.size), font_bits(font), std::bit_cast<uint32_t>(width)};
  return remembered(wraps_, key, [&] { return real.line_count(text, font, width); });
}

bool install_system_metrics(std::unique_ptr<SystemMetrics> metrics) {
  SystemMetrics* expected = nullptr;
  // The slot is filled only while it is null, so the first installed object stays. On failure the
  // unique_ptr still owns the rejected one and destroys it on return.
  if (!g_metrics.compare_exchange_strong(expected, metrics.get())) return false;
  metrics.release();  // lives as long as the process
  return true;
}

// Null until an install has succeeded.
SystemMetrics* system_metrics() { return g_metrics.load(); }

// A scale of 1 means 96 dpi, so 144 dpi gives 1.5. fetch_add returns the old count; adding 1 makes
// the first id 1.
UiWindow::UiWindow(uint32_t window_dpi)
    : ui_scale(static_cast<float>(window_dpi) / 96.0f), dpi(window_dpi), window_id(g_window_ids.fetch_add(1) + 1) {}

NewUiTree new_ui_tree(uint32_t dpi) {
  UiWindow window(dpi);
  UiTree& tree = window.tree;
  UiNode& root = node_at(tree, tree.root);
  root.rect = Rect{0, 0, 420, 10000};
  root.layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
  mark_node_dirty(tree, tree.root);

  const NodeId frame = add_widget_with_rect(tree, tree.root, Rect{}, DialogFrame{});
  node_at(tree, frame).style = NodeStyle{.width = {SizeKind::Fill, 1.0f}, .height = {SizeKind::Fit, 0.0f}};
  const auto& widget = static_cast<const DialogFrame&>(*node_at(tree, frame).widget);
  // The frame node itself stands in when the dialog frame names no body or buttons node. Both ids
  // are copied out here because the window is moved into the result below, after which the local
  // references must not be used.
  const NodeId body = widget.body.value_or(frame);
  const NodeId buttons = widget.buttons.value_or(frame);
  return NewUiTree{std::move(window), body, buttons, frame};
}

NodeRef add_fit_child(UiWindow& window, NodeId parent) { return add_widget_child(window, parent, EmptyWidget{}); }

NodeRef node_style_size(NodeRef ref, SizeSpec width, SizeSpec height) {
  return style_step(ref, [&](NodeStyle& s) {
    s.width = width;
    s.height = height;
  });
}

NodeRef node_fixed_size(NodeRef ref, float width, float height) {
  return node_style_size(ref, {SizeKind::Fixed, width}, {SizeKind::Fixed, height});
}

NodeRef node_fill_width_fixed_height(NodeRef ref, float height) {
  return node_style_size(ref, {SizeKind::Fill, 1.0f}, {SizeKind::Fixed, height});
}

NodeRef node_style_fill_fixed(NodeRef ref) { return node_fill_width_fixed_height(ref, 1.0f); }

NodeRef node_size_fill(NodeRef ref) { return node_style_size(ref, {SizeKind::Fill, 1.0f}, {SizeKind::Fill, 1.0f}); }

// The height's value is 1 whatever its kind: a weight of 1 for Fill, a height of 1 for Fixed.
NodeRef node_fill_width_weight(NodeRef ref, float weight, SizeKind height) {
  return node_style_size(ref, {SizeKind::Fill, weight}, {height, 1.0f});
}

// Unlike node_style_size this changes only the height's kind, so {Fixed, 40} becomes {Fit, 40}.
NodeRef node_fill_width(NodeRef ref) {
  return style_step(ref, [](NodeStyle& s) {
    s.width = {SizeKind::Fill, 1.0f};
    s.height.kind = SizeKind::Fit;  // the value slot stays
  });
}

NodeRef node_set_margins(NodeRef ref, std::array<float, 4> margins) {
  return style_step(ref, [&](NodeStyle& s) { s.margin = margins; });
}

// Walks with an explicit stack, so a deep tree can't exhaust the call stack. For A with children B
// and C the order is A, C, B.
void mark_subtree_dirty(UiWindow& window, NodeId id) {
  std::vector<NodeId> stack{id};
  while (!stack.empty()) {
    const NodeId at = stack.back();
    stack.pop_back();
    mark_node_dirty(window.tree, at);
    const UiNode& node = node_at(window.tree, at);
    stack.insert(stack.end(), node.children.begin(), node.children.end());
  }
  window.repaint_wanted = 1;
}

void remove_ui_node(UiWindow& window, NodeId id) {
  remove_node(window.tree, id);
  // Must follow the removal, since liveness decides what goes. Testing each handler's node, not
  // just the given id, also catches other nodes that went with it.
  std::erase_if(window.message_handlers, [&](const auto& entry) { return !node_live(window.tree, entry.first.node); });
}

void set_message_handler(UiWindow& window, NodeId node, TypeId type, std::shared_ptr<MessageHandler> handler) {
  window.message_handlers[MessageHandlerKey{node, type}] = std::move(handler);
}

// Hands out a shared reference, so a handler stays alive for its caller even if it is rebound or
// its node removed meanwhile. An entry bound to null looks the same as no entry.
std::shared_ptr<MessageHandler> message_handler(const UiWindow& window, NodeId node, TypeId type) {
  const auto it = window.message_handlers.find(MessageHandlerKey{node, type});
  return it == window.message_handlers.end() ? nullptr : it->second;
}

CursorKind cursor_at_point(const UiWindow& window, float x, float y) {
  const UiTree& tree = window.tree;
  std::optional<NodeId> at = tree.captured;
  if (!at) {
    // An embedded tree is only shifted: with origin (40, 20), point (100, 50) becomes (60, 30).
    // Otherwise the zoom is divided out, so 150 at zoom 1.5 becomes 100; the zoom must not be
    // zero.
    if (window.embedding_origin) {
      x -= window.embedding_origin->first;
      y -= window.embedding_origin->second;
    } else {
      x /= window.content_zoom;
      y /= window.content_zoom;
    }
    at = hit_test_nodes(tree, x, y);
  }
  while (at) {
    const UiNode& node = node_at(tree, *at);
    if (const CursorKind kind = node.widget->cursor(); kind != CursorKind::None) return kind;
    at = node.parent;
  }
  return CursorKind::None;
}

bool is_window_drag_area(const UiTree& tree, float x, float y) {
  std::optional<NodeId> at = hit_test_nodes(tree, x, y);
  while (at) {
    const UiNode& node = node_at(tree, *at);
    // Tested before the hit area, so a button inside a drag area, or any child of an interactive
    // widget, doesn't drag the window. A widget with no opinion defers to its parent.
    if (node.widget->interactive()) return false;
    switch (node.widget->window_hit_area()) {
      case WindowHitArea::Client:
        return false;
      case WindowHitArea::Drag:
        return true;
      case WindowHitArea::NoOpinion:
        break;
    }
    at = node.parent;
  }
  return false;
}

std::optional<TextInputState> focused_text_input(const UiWindow& window) {
  if (!window.tree.focused) return std::nullopt;
  const Widget& widget = *node_at(window.tree, *window.tree.focused).widget;
  if (!widget.accepts_text_input()) return std::nullopt;
  return widget.text_input_state();
}

// Judges the node passed in, which need not be the tree's focused one. No focus sends Keep, not
// Off.
void update_ime_for_focus(UiWindow& window, std::optional<NodeId> focus) {
  if (!window.host) return;
  if (!focus) {
    window.host->set_text_input(TextInputMode::Keep);
    return;
  }
  // A widget that reports no text-input state (a password field) keeps the input method off.
  const Widget& widget = *node_at(window.tree, *focus).widget;
  const bool text = widget.accepts_text_input() && widget.text_input_state();
  window.host->set_text_input(text ? TextInputMode::On : TextInputMode::Off);
}

bool pointer_in_node(const UiWindow& window) {
  const UiTree& tree = window.tree;
  if (!window.undo_bar) return false;
  // Capture outranks hover: a drag begun inside the bar still counts after the pointer leaves it,
  // and one begun elsewhere doesn't count while passing over it.
  const std::optional<NodeId> from = tree.captured ? tree.captured : tree.hovered;
  return from && in_subtree(tree, *from, *window.undo_bar);
}

}  // namespace velk::kit
