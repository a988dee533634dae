// The menu model's rules that the drawing and window layers rely on: which
// rows keyboard navigation stops on, and how a label's ampersand marks its
// mnemonic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/key_caps.h"

namespace velk::kit {

// A shortcut as a menu row shows it: key texts in display order and whether
// they are pressed twice.
using MenuShortcut = KeyCaps;

// One row of a menu: an action, a submenu, a separator or a caption (a row
// of secondary text, never chosen).
struct MenuEntry {
  enum class Kind : uint8_t { Action, Submenu, Separator, Caption };
  Kind kind = Kind::Action;
  std::string label;
  bool enabled = true;           // actions
  std::vector<MenuEntry> items;  // a submenu's rows
  std::vector<std::string> shortcut;  // display parts of the first shortcut ("Ctrl", "S"); empty for none
  uint8_t command = 255;              // the command the row runs; 255 for none
  enum class Mark : uint8_t { None = 0, Check = 1, Radio = 2 };
  Mark mark = Mark::None;
  uint32_t id = 0;  // the item id a context menu delivers back when the row is chosen; a submenu has one when not 0
  // Every shortcut of the row; when empty, `shortcut` (if set) is the only one.
  std::vector<MenuShortcut> shortcuts;
  std::optional<std::string> badge;  // a short text in a pill before the shortcuts

  static MenuEntry action(std::string label, bool enabled = true) {
    return MenuEntry{Kind::Action, std::move(label), enabled, {}};
  }
  // An action with its shortcut's display parts and item id.
  static MenuEntry item(std::string label, std::vector<std::string> shortcut, uint32_t id, bool enabled) {
    MenuEntry entry = action(std::move(label), enabled);
    entry.shortcut = std::move(shortcut);
    entry.id = id;
    return entry;
  }
  static MenuEntry submenu(std::string label, std::vector<MenuEntry> items) {
    return MenuEntry{Kind::Submenu, std::move(label), true, std::move(items)};
  }
  static MenuEntry separator() { return MenuEntry{Kind::Separator, {}, false, {}}; }
  // A caption's text is in `label`, never marker-processed.
  static MenuEntry caption(std::string text) { return MenuEntry{Kind::Caption, std::move(text), true, {}}; }
};

// The row's shortcuts: `shortcuts`, else the single `shortcut` pressed once.
std::vector<MenuShortcut> menu_entry_shortcuts(const MenuEntry& entry);

// A caption is enabled, an action by its flag, a submenu when one of its rows
// is (at any depth), a separator never.
bool menu_entry_enabled(const MenuEntry& entry);

// The earlier name of a menu row.
using MenuItem = MenuEntry;

// The positions in [begin, end) that keyboard navigation can stop on, in
// order: enabled actions and enabled submenus (captions and separators never).
// The range is clamped to the rows.
std::vector<size_t> menu_selectable_items(std::span<const MenuEntry> rows, size_t begin, size_t end);

// A label split at its mnemonic: "Save &As" is "Save ", "A", "s". The shown
// label is before, mnemonic and after in sequence.
struct MenuLabel {
  std::string before;
  std::string mnemonic;  // one character (UTF-8), or empty for none
  std::string after;
};

// "&&" stands for one ampersand; a lone ampersand at the end is dropped.
MenuLabel menu_label_text(std::string_view label);

}  // namespace velk::kit
