// Keyboard rules of an open menu: moving the hot row, access keys and the
// shortcut lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kit/core/key_chord.h"
#include "kit/core/menu.h"

namespace velk::kit {

// Up (-1) or Down (+1) among the selectable rows, wrapping at both ends;
// from no hot row (or one not selectable) Up takes the last and Down the
// first. None when the level has no selectable row.
std::optional<size_t> move_menu_hot(std::span<const MenuEntry> entries, std::optional<size_t> hot, int delta);

// Whether a label's access key is the typed character: both mapped to lower
// case (ASCII letters directly, others by the full Unicode mapping).
bool menu_access_key_matches(std::string_view label, char32_t typed);

// The first enabled command or enabled submenu whose access key is the
// typed character.
std::optional<size_t> find_menu_access_key(std::span<const MenuEntry> entries, char32_t typed);

// A key code that may be an access key: a digit or an ASCII letter.
bool may_be_access_key(uint32_t key);

struct MenuShortcutMatch {
  uint32_t id = 0;
  bool enabled = false;
  friend bool operator==(const MenuShortcutMatch&, const MenuShortcutMatch&) = default;
};

// The first command, depth first through every submenu, whose one shortcut
// is pressed once and spells the chord; enabled or not.
std::optional<MenuShortcutMatch> find_menu_shortcut(std::span<const MenuEntry> root, const KeyChord& chord);

}  // namespace velk::kit
