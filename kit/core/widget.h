// The widget interface: what a node's widget answers when the tree paints
// it, measures it, gives it events, messages and ticks, or asks about the
// cursor, the drag area, text input and tooltips. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/key_chord.h"
#include "kit/core/text_measure.h"
#include "kit/core/ui_types.h"

namespace velk::kit {

class DrawContext;  // the drawing model's per-frame context
class UiTree;

// Seven flags the paint traversal fills for each node it draws.
struct PaintState {
  uint8_t hovered = 0;             // the node or a descendant is hovered, and it is enabled
  uint8_t hovered_descendant = 0;  // hovered, through a descendant
  uint8_t pressed = 0;             // the node holds the pointer capture
  uint8_t focus_ring = 0;          // focused while keyboard focus is shown
  uint8_t disabled = 0;            // the node or an ancestor is disabled
  uint8_t focused_active = 0;      // focused in an active window
  uint8_t access_keys = 0;         // access-key underlines are on
};

// The tag values are fixed; 14 is not used.
enum class WidgetEventKind : uint64_t {
  Composition = 0,
  Commit = 1,
  CompositionCancelled = 2,
  Reconvert = 3,
  HoverEnter = 4,
  HoverLeave = 5,
  PointerDown = 6,
  PointerMove = 7,
  PointerUp = 8,
  Click = 9,
  CaptureLost = 10,
  Wheel = 11,
  Key = 12,
  Text = 13,
  FocusGained = 15,
  FocusLost = 16,
  LayerClosed = 17,
  ContextMenu = 18,
  MenuReplyValue = 19,
  MenuReplyEmpty = 20,
  MenuReplyOptional = 21,
  MenuReplyPair = 22,
  MenuMode = 23,
  AccessKey = 24,
};

// One event as a widget receives it. Only the fields of its kind carry
// meaning; positions are in the receiving node's layer coordinates.
struct WidgetEvent {
  WidgetEventKind kind = WidgetEventKind::HoverEnter;
  Modifiers modifiers;
  float x = 0;
  float y = 0;
  uint32_t clicks = 0;        // PointerDown
  uint8_t button = 0;         // PointerDown, PointerUp
  uint8_t synthetic = 0;      // PointerMove: re-sent after the tree changed under a resting pointer
  float dx = 0;               // Wheel
  float dy = 0;
  uint8_t whole = 0;          // Wheel: whole notches
  KeyChord chord;             // Key
  uint8_t down = 0;           // Key
  uint8_t repeat = 0;         // Key
  std::string text;           // Composition, Commit, Text
  uint64_t start = 0;         // Reconvert
  uint64_t end = 0;
  uint32_t has_position = 0;  // ContextMenu
  uint32_t present = 0;       // MenuReplyOptional
  uint32_t value = 0;         // MenuReplyValue, MenuReplyOptional; low half of MenuReplyPair
  uint32_t high = 0;          // MenuReplyPair
  uint8_t active = 0;         // MenuMode

  static WidgetEvent simple(WidgetEventKind kind) { return WidgetEvent{.kind = kind}; }
  static WidgetEvent pointer_down(float x, float y, uint32_t clicks = 1, uint8_t button = 0, Modifiers m = {}) {
    return WidgetEvent{.kind = WidgetEventKind::PointerDown, .modifiers = m, .x = x, .y = y, .clicks = clicks, .button = button};
  }
  static WidgetEvent pointer(WidgetEventKind kind, float x, float y, Modifiers m = {}) {
    return WidgetEvent{.kind = kind, .modifiers = m, .x = x, .y = y};
  }
  static WidgetEvent wheel(float x, float y, float dx, float dy, Modifiers m = {}) {
    return WidgetEvent{.kind = WidgetEventKind::Wheel, .modifiers = m, .x = x, .y = y, .dx = dx, .dy = dy};
  }
  static WidgetEvent key(KeyChord chord, bool down = true, bool repeat = false) {
    return WidgetEvent{.kind = WidgetEventKind::Key, .chord = chord, .down = uint8_t(down), .repeat = uint8_t(repeat)};
  }
  static WidgetEvent with_text(WidgetEventKind kind, std::string text) {
    return WidgetEvent{.kind = kind, .text = std::move(text)};
  }
  static WidgetEvent menu_mode(bool active) {
    return WidgetEvent{.kind = WidgetEventKind::MenuMode, .active = uint8_t(active)};
  }
};

// Kinds that travel the path from the target up; the others reach the target only.
bool is_path_event(WidgetEventKind kind);
// Kinds whose path ends at a layer root and whose position is mapped per node.
bool is_pointer_event(WidgetEventKind kind);
// Kinds delivered even under a disabled ancestor.
bool reaches_disabled(const WidgetEvent& event);

// A posted message: an owned value of any type with its type identity.
class Payload {
 public:
  template <class T>
  static Payload of(T value) {
    Payload p;
    p.type_ = type_id_of<T>();
    p.box_ = std::make_unique<Holder<T>>(std::move(value));
    return p;
  }
  TypeId type() const { return type_; }
  template <class T>
  T* get() {
    return type_ == type_id_of<T>() ? &static_cast<Holder<T>*>(box_.get())->value : nullptr;
  }

 private:
  struct Box {
    virtual ~Box() = default;
  };
  template <class T>
  struct Holder final : Box {
    explicit Holder(T v) : value(std::move(v)) {}
    T value;
  };
  TypeId type_ = nullptr;
  std::unique_ptr<Box> box_;
};

class Widget;

// The requests a widget handler makes; applied by the window's update step
// after the dispatch, in one go, each list taken whole.
struct EventContext {
  struct LayerRequest {
    enum class Kind : uint32_t { Close = 0, Open = 1 };
    Kind kind = Kind::Open;
    Rect rect;
    NodeId node;
    std::optional<NodeId> owner;
  };
  struct DropdownRequest {
    Rect anchor;
    NodeId node;
    float width = 0;
    float height = 0;
    std::optional<NodeId> owner;
  };
  struct TimedTick {
    NodeId node;
    MonoInstant at;
  };
  struct ScrollOffset {
    NodeId node;
    float x = 0;
    float y = 0;
  };
  struct ScrollAxis {
    NodeId node;
    uint8_t axis = 0;  // 0 x, 1 y
    float value = 0;
  };
  struct PostedMessage {
    Payload payload;
    NodeId target;
  };
  struct UpdateClosure {
    NodeId node;
    std::function<void(Widget&)> update;
  };
  struct ScrollIntoView {
    NodeId node;
    Rect rect;  // in the node's own coordinates
  };
  struct PaintOffset {
    NodeId node;
    float dx = 0;
    float dy = 0;
  };
  struct NodeFlag {
    NodeId node;
    bool on = false;
  };
  // Clear the focus (no node) or focus a node.
  struct FocusRequest {
    std::optional<NodeId> node;
  };

  std::vector<LayerRequest> layers;
  std::vector<DropdownRequest> dropdowns;
  std::vector<NodeId> dirty;
  std::vector<NodeId> ticks;
  std::vector<TimedTick> timed_ticks;
  std::vector<ScrollOffset> scroll_offsets;
  std::vector<ScrollAxis> scroll_axes;
  std::vector<PostedMessage> messages;
  std::vector<UpdateClosure> updates;
  std::vector<ScrollIntoView> scroll_into_view;
  std::vector<PaintOffset> paint_offsets;
  std::vector<NodeFlag> visibility;
  std::vector<NodeFlag> raise;
  std::optional<std::string> clipboard_text;
  std::optional<MenuRequest> menu;
  TextMeasure* text_measure = nullptr;
  std::optional<NodeId> paste;
  std::optional<Rect> caret;
  std::optional<FocusRequest> focus;
  MonoInstant now;  // the window's clock when the dispatch or the update step began
  bool redraw = false;
  bool leave_menu_mode = false;
};

// Removes every request aimed at a node that no longer lives, dropping what
// it owns; an owner node that is gone becomes none.
void drop_dead_requests(EventContext& context, const UiTree& tree);

// What a widget receives with an event, a message or a tick.
struct NodeContext {
  struct Child {
    NodeId node;
    Rect rect;  // layer coordinates, paint offsets not applied
  };
  std::vector<Child> children;  // shown, not concealed, not layer roots
  EventContext& context;
  NodeId node;
  Rect rect;      // `node_layer_rect`
  NodeId target;    // the node the event or message was aimed at
  float scroll_x = 0;
  float scroll_y = 0;
  float scroll_range_x = 0;  // content minus size, at least 0
  float scroll_range_y = 0;
  Rect visible;   // `node_visible_rect`
};

NodeContext make_node_context(const UiTree& tree, NodeId node, NodeId target, EventContext& context);

// The widget interface. Each slot's default is the answer of a widget type
// that does not provide it. Widgets change the tree only through the
// requests of their `NodeContext`; only mount sees the tree itself.
class Widget {
 public:
  virtual ~Widget() = default;

  virtual TypeId type_id() const = 0;
  virtual void paint(DrawContext&, const Rect& /*window rect*/, const PaintState&) {}
  // 0 not possible now, 1 possible, 2 not handled.
  virtual uint8_t edit_action(EditAction) { return 2; }
  virtual bool event(const WidgetEvent&, NodeContext&) { return false; }
  virtual bool capture_event(const WidgetEvent&, NodeContext&) { return false; }
  virtual bool message(Payload&, NodeContext&) { return false; }
  virtual bool interactive() const { return false; }
  virtual void mount(UiTree&, NodeId /*self*/) {}
  virtual bool accepts_text_input() const { return false; }
  virtual std::optional<TextInputState> text_input_state() const { return std::nullopt; }
  virtual Size measure(bool /*has_width*/, float /*width*/, TextMeasure&) { return {}; }
  virtual bool tick(MonoInstant /*now*/, NodeContext&) { return false; }
  virtual CursorKind cursor() const { return CursorKind::None; }
  virtual WindowHitArea window_hit_area() const { return WindowHitArea::NoOpinion; }
  virtual std::optional<Tooltip> tooltip() const { return std::nullopt; }
};

// The base of a concrete widget type: answers the type's identity.
template <class Self>
class WidgetOf : public Widget {
 public:
  TypeId type_id() const final { return type_id_of<Self>(); }
};

// The layout node's widget: every slot at its default.
class EmptyWidget final : public WidgetOf<EmptyWidget> {};

// A key that types a character, with neither Ctrl, Alt nor Cmd held.
bool is_text_key(const KeyChord& key);

}  // namespace velk::kit
