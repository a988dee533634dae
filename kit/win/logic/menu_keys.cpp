/*
 * Answers an open menu's keyboard questions from its entries without changing them. Hot-row
 * movement and access keys work on a single level, while the shortcut search walks the whole tree.
 * Access keys compare lower-case mappings of the label's mnemonic and the typed character;
 * shortcuts compare the spelled parts of a chord. Row results are indices into the given entries,
 * not positions among the selectable ones.
 */
#include "kit/win/logic/menu_keys.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <string>
#include <vector>

#include "kit/core/utf.h"

namespace velk::kit {
namespace {

// The full lower-case mapping (up to three UTF-16 units a character, more
// for none of ours); ASCII letters map directly.
std::u16string lower_case(char32_t c) {
  if (c < 0x80) {
    const auto ascii = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return std::u16string(1, ascii);
  }
  std::array<UChar, 2> in{};
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(in.data(), length, 2, static_cast<UChar32>(c), error);
  if (error) return {};
  std::array<UChar, 8> out{};
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects ICU's root rules, so matching does not vary with the user's
  // language.
  const int32_t n = u_strToLower(out.data(), static_cast<int32_t>(out.size()), in.data(), length, "", &status);
  if (U_FAILURE(status)) return {};
  return std::u16string(out.begin(), out.begin() + n);
}

bool is_scalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

}  // namespace

std::optional<size_t> move_menu_hot(std::span<const MenuEntry> entries, std::optional<size_t> hot, int delta) {
  const std::vector<size_t> stops = menu_selectable_items(entries, 0, entries.size());
  if (stops.empty()) return std::nullopt;
  const auto n = static_cast<int64_t>(stops.size());
  for (int64_t i = 0; hot && i < n; ++i) {
    // The remainder of a negative number is negative in C++, hence the second step: with three
    // stops, going up from the first gives (-1 + 3) % 3 = 2, the last.
    if (stops[i] == *hot) return stops[static_cast<size_t>(((i + delta) % n + n) % n)];
  }
  return delta < 0 ? stops.back() : stops.front();
}

bool menu_access_key_matches(std::string_view label, char32_t typed) {
  if (!is_scalar(typed)) return false;
  const MenuLabel parts = menu_label_text(label);
  if (parts.mnemonic.empty()) return false;
  size_t at = 0;
  const char32_t key = next_code_point(parts.mnemonic, at);
  const std::u16string mapped = lower_case(key);
  // Two failed mappings are both empty and must not count as a match.
  return !mapped.empty() && mapped == lower_case(typed);
}

std::optional<size_t> find_menu_access_key(std::span<const MenuEntry> entries, char32_t typed) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    const bool candidate = (e.kind == MenuEntry::Kind::Action && e.enabled) ||
                           (e.kind == MenuEntry::Kind::Submenu && menu_entry_enabled(e));
    if (candidate && menu_access_key_matches(e.label, typed)) return i;
  }
  return std::nullopt;
}

bool may_be_access_key(uint32_t key) {
  return (key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A) || (key >= 0x61 && key <= 0x7A);
}

std::optional<MenuShortcutMatch> find_menu_shortcut(std::span<const MenuEntry> root, const KeyChord& chord) {
  KeyChord pressed = chord;
  // With cmd cleared before the chord is spelled, that field plays no part in the comparison.
  pressed.cmd = 0;
  const std::vector<std::string> keys = key_chord_parts(pressed);
  // Depth first with an explicit stack of (list, next index).
  std::vector<std::pair<std::span<const MenuEntry>, size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next >= list.size()) {
      stack.pop_back();
      continue;
    }
    // next advances before a submenu is pushed, because emplace_back may reallocate the stack and
    // invalidate list and next. e refers to the menu's own storage and stays valid.
    const MenuEntry& e = list[next++];
    // Submenus are entered without checking whether they are enabled.
    if (e.kind == MenuEntry::Kind::Submenu) {
      stack.emplace_back(std::span<const MenuEntry>(e.items), 0);
      continue;
    }
    if (e.kind != MenuEntry::Kind::Action) continue;
    const auto shortcuts = menu_entry_shortcuts(e);
    // An entry listing two or more shortcuts never matches, even if one of them equals the chord.
    if (shortcuts.size() == 1 && !shortcuts[0].twice && shortcuts[0].parts == keys) {
      return MenuShortcutMatch{e.id, e.enabled};
    }
  }
  return std::nullopt;
}

}  // namespace velk::kit
