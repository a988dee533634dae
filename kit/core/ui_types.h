// The small value types of the widget tree: node ids, rectangles, instants,
// modifier keys and the records that widgets hand to the window host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/key_caps.h"
#include "kit/core/key_chord.h"
#include "kit/core/menu.h"

namespace velk::kit {

// A value unique to one C++ type: widgets answer it, typed access and
// message payloads compare it.
using TypeId = const void*;
template <class T>
TypeId type_id_of() {
  static const char tag = 0;
  return &tag;
}

// A slot of the node arena and the generation that slot had when the node
// was made; an id of a removed node never addresses a live node again.
struct NodeId {
  uint32_t index = 0;
  uint32_t generation = 0;
  friend bool operator==(const NodeId&, const NodeId&) = default;
};

struct NodeIdHash {
  size_t operator()(const NodeId& id) const noexcept {
    return std::hash<uint64_t>{}(static_cast<uint64_t>(id.index) << 32 | id.generation);
  }
};

// x, y, width, height in device-independent pixels: a node's rectangle in
// the tree, a rectangle in the current transform's local space when drawing.
struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float right() const { return x + width; }
  float bottom() const { return y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

inline constexpr uint32_t kNanosPerSecond = 1'000'000'000;

// A point of the monotonic clock.
struct MonoInstant {
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;
  friend auto operator<=>(const MonoInstant&, const MonoInstant&) = default;
};

// Modifier keys held with an event; 1 = held.
struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool cmd = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class CursorKind : uint8_t {
  Arrow = 0,
  IBeam = 1,
  Hand = 2,
  SizeWestEast = 3,
  SizeNorthSouth = 4,
  OpenHand = 5,  // the two cursors the host draws from the kit's bitmaps
  ClosedHand = 6,
  None = 255,  // no opinion: ask the parent, or the host's default arrow
};

enum class WindowHitArea : uint8_t { Client = 0, Drag = 1, NoOpinion = 2 };

enum class EditAction : uint8_t { Undo = 0, Redo = 1, Cut = 2, Copy = 3, Paste = 4, SelectAll = 5 };

// The focused widget's text as the host's text-input services see it;
// positions in characters.
struct TextInputState {
  struct Range {
    uint64_t start = 0;
    uint64_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
  };
  std::optional<Range> composition;  // the caret to the caret plus the composition's length
  std::string text;                  // with the composition inserted at the caret
  uint64_t selection_start = 0;
  uint64_t selection_end = 0;
  friend bool operator==(const TextInputState&, const TextInputState&) = default;
};

struct Tooltip {
  std::string text;
  std::optional<KeyCaps> key_caps;  // the shortcut shown beside the text
  float offset = 0;                  // DIP between the anchor and the tooltip window
  friend bool operator==(const Tooltip&, const Tooltip&) = default;
};

// A context menu a widget asks the host to show; the choice comes back to
// `node` as a menu reply.
struct MenuRequest {
  NodeId node;
  std::string title;
  std::vector<MenuEntry> items;
  float x = 0;  // relative to the tree's origin
  float y = 0;
  bool from_keyboard = false;
};

// A focus move: the node that loses focus and the one that gains it.
struct FocusChange {
  std::optional<NodeId> from;
  std::optional<NodeId> to;
  friend bool operator==(const FocusChange&, const FocusChange&) = default;
};

}  // namespace velk::kit
