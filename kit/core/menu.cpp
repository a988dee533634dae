/*
 * Decides which menu rows count as enabled, where keyboard navigation may stop, and how a label
 * splits around its mnemonic. Selection builds on the enabled test, which descends through nested
 * submenus. The functions keep no state and return new values, leaving the rows they are given
 * unchanged.
 */
#include "kit/core/menu.h"

#include <algorithm>

namespace velk::kit {
namespace {

// The length of the UTF-8 character starting at text[at]; a malformed one
// counts as one byte.
size_t char_length(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  // The top bits of the lead byte give the length: 0xED >> 4 is 0xE, so three bytes. A stray
  // continuation byte such as 0x80 matches no pattern and counts as one.
  size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (at + n > text.size()) return 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<uint8_t>(text[at + i]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

bool menu_entry_enabled(const MenuEntry& entry) {
  switch (entry.kind) {
    case MenuEntry::Kind::Action:
      return entry.enabled;
    case MenuEntry::Kind::Submenu:
      // A submenu's own flag is ignored, and one without rows is disabled because any_of over
      // nothing is false.
      return std::any_of(entry.items.begin(), entry.items.end(), menu_entry_enabled);
    case MenuEntry::Kind::Caption:
      return true;
    case MenuEntry::Kind::Separator:
      return false;
  }
  return false;
}

std::vector<MenuShortcut> menu_entry_shortcuts(const MenuEntry& entry) {
  if (!entry.shortcuts.empty()) return entry.shortcuts;
  if (entry.shortcut.empty()) return {};
  return {MenuShortcut{entry.shortcut, false}};
}

std::vector<size_t> menu_selectable_items(std::span<const MenuEntry> rows, size_t begin, size_t end) {
  std::vector<size_t> out;
  // Callers may pass a large `end` for "to the last row"; a `begin` at or past the clamped end
  // gives an empty list.
  end = std::min(end, rows.size());
  for (size_t i = begin; i < end; ++i)
    if (rows[i].kind != MenuEntry::Kind::Caption && menu_entry_enabled(rows[i])) out.push_back(i);
  return out;
}

MenuLabel menu_label_text(std::string_view label) {
  MenuLabel out;
  size_t i = 0;
  while (i < label.size()) {
    if (label[i] != '&') {
      out.before.push_back(label[i++]);
      continue;
    }
    if (i + 1 == label.size()) return out;  // a trailing ampersand is dropped
    if (label[i + 1] == '&') {
      out.before.push_back('&');
      i += 2;
      continue;
    }
    // Taking the whole UTF-8 character keeps a Korean mnemonic from being cut between its bytes.
    const size_t n = char_length(label, i + 1);
    out.mnemonic.assign(label.substr(i + 1, n));
    // Only the first single ampersand marks a mnemonic; from here on pairs are just folded. "A &&
    // &B&&C" gives "A & ", "B" and "&C".
    for (size_t j = i + 1 + n; j < label.size(); ++j) {
      out.after.push_back(label[j]);
      if (label[j] == '&' && j + 1 < label.size() && label[j + 1] == '&') ++j;
    }
    return out;
  }
  return out;
}

}  // namespace velk::kit
