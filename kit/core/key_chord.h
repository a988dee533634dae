// Key chords (Ctrl+Shift+S, Num 5) and the readers of binding lists in the
// key and mouse binding files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/jsonc.h"

namespace velk::kit {

// A Windows virtual-key code with its modifiers; six bytes in this order.
struct KeyChord {
  uint16_t key = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool cmd = false;

  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};
static_assert(sizeof(KeyChord) == 6);

// The chord in the low 48 bits, key in the lowest two bytes, then Ctrl,
// Shift, Alt and Cmd; no chord is the value 2 in the Cmd byte.
uint64_t pack_key_chord(std::optional<KeyChord> chord);
std::optional<KeyChord> unpack_key_chord(uint64_t packed);

// "PageDown", "A", "Num 5", "F12"; "#20" for a code without a name.
std::string key_name(uint16_t code);
std::optional<uint16_t> key_from_name(std::string_view name);

// Modifier prefixes "Cmd+", "Ctrl+", "Shift+", "Alt+" in any order, then a
// key name: "Shift+Ctrl+S", "Ctrl++".
std::optional<KeyChord> parse_key_chord(std::string_view text);
// Cmd, Ctrl, Alt, Shift (those set), then the key's name.
std::vector<std::string> key_chord_parts(const KeyChord& chord);
// The parts joined by "+": "Ctrl+Alt+Shift+S".
std::string key_chord_text(const KeyChord& chord);

// One binding of a command: its chords in the order written and the
// condition under which it applies.
struct BindingEntry {
  std::vector<KeyChord> chords;     // never empty
  std::optional<std::string> when;  // trimmed; absent when missing, null or blank
};

// A walk over the elements of one command's binding array. A malformed
// element ends it with `malformed` set; the caller then drops the entries it
// has taken from this array.
struct BindingWalk {
  std::span<const JsonValue> elements;
  size_t index = 0;
  bool malformed = false;
};
std::optional<BindingEntry> next_binding_entry(BindingWalk& walk);

// A member of the mouse bindings object: its name, and its trimmed text or
// nothing for null.
struct NamedBinding {
  std::string name;
  std::optional<std::string> text;
};
struct NamedBindingWalk {
  std::span<const JsonMember> members;
  size_t index = 0;
};
// Members holding a blank string or anything but a string or null are skipped.
std::optional<NamedBinding> next_named_binding(NamedBindingWalk& walk);

}  // namespace velk::kit
