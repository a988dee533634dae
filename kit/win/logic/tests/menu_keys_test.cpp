/*
 * Tests keyboard handling in menus: moving the highlighted row, choosing a row by the letter
 * marked with an ampersand, and finding the command for a shortcut. Small menus are built from
 * entries and passed to the search functions, which return a row index or a command id, or
 * nothing. The searches differ on disabled rows: arrows and access keys skip them, while the
 * shortcut search still finds them and reports them as disabled.
 */
#include "kit/win/logic/menu_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk::kit {
namespace menu_keys_test {

using Entries = std::vector<MenuEntry>;

// Sets the id and shortcuts after the action is created, so a test can give one command several
// shortcuts.
MenuEntry command(std::string label, uint32_t id, bool enabled = true, std::vector<MenuShortcut> shortcuts = {}) {
  MenuEntry e = MenuEntry::action(std::move(label), enabled);
  e.id = id;
  e.shortcuts = std::move(shortcuts);
  return e;
}

// The second value marks a shortcut that needs its key pressed twice.
MenuShortcut keys_of(KeyChord chord, bool twice = false) { return {key_chord_parts(chord), twice}; }

TEST(MenuKeys, UpAndDownWrapOverSelectableRows) {
  // Only rows 0 and 3 can be highlighted: the separator, the disabled command and the caption are
  // passed over.
  const Entries rows = {command("A", 1), MenuEntry::separator(), command("B", 2, false), command("C", 3),
                        MenuEntry::caption("D")};
  struct Case {
    std::optional<size_t> hot;
    int delta;
    std::optional<size_t> next;
  };
  const Case cases[] = {
      {std::nullopt, +1, 0}, {std::nullopt, -1, 3},  // from none: Down the first, Up the last
      {0, +1, 3},            {3, +1, 0},             // wraps at the end
      {0, -1, 3},            {3, -1, 0},             // and at the start
      {2, +1, 0},            {4, -1, 3},             // from a row that is not selectable
  };
  for (const Case& c : cases) {
    EXPECT_EQ(move_menu_hot(rows, c.hot, c.delta), c.next) << c.hot.value_or(99) << " " << c.delta;
  }
  const Entries dead = {MenuEntry::separator(), command("Off", 1, false), MenuEntry::caption("C")};
  // Nothing is selectable, so the search must end after one round, even when it starts from a
  // disabled row.
  EXPECT_EQ(move_menu_hot(dead, 1, +1), std::nullopt);
  EXPECT_EQ(move_menu_hot(dead, std::nullopt, -1), std::nullopt);
  EXPECT_EQ(move_menu_hot({}, std::nullopt, +1), std::nullopt);
}

TEST(MenuKeys, AccessKeysCompareLowerCase) {
  struct Case {
    const char* label;
    char32_t typed;
    bool match;
  };
  const Case cases[] = {
      {"&Open", U'o', true},       {"&Open", U'O', true},     {"&open", U'O', true},
      {"Open", U'o', false},       {"&&Open", U'o', false},   {"O&pen", U'p', true},
      {"열기(&O)", U'o', true},    {"&Ärger", U'ä', true},    {"&ärger", U'Ä', true},
      {"&Σ", U'σ', true},          {"&1", U'1', true},        {"&1", U'!', false},
      // İ lower-cases to i and a combining dot, so a plain i is not it.
      {"&İ", U'i', false},         {"&İ", U'İ', true},
      {"&A", 0xD800, false},       {"&A", 0x110000, false},
  };
  for (const Case& c : cases) {
    // A doubled ampersand is a literal one and marks no key. Both sides are lower-cased, beyond
    // ASCII too, and values that are not valid characters, such as a lone surrogate, match
    // nothing. The cast prints the typed character as a number.
    EXPECT_EQ(menu_access_key_matches(c.label, c.typed), c.match) << c.label << " " << uint32_t(c.typed);
  }
}

TEST(MenuKeys, AccessKeySearchSkipsRowsThatCannotBeChosen) {
  const Entries rows = {MenuEntry::caption("&Caption"),
                        MenuEntry::separator(),
                        command("&Copy", 1, false),
                        MenuEntry::submenu("&Dead", {command("X", 2, false)}),
                        MenuEntry::submenu("&Convert", {command("PNG", 3)}),
                        command("&Close", 4),
                        command("&Delete", 5)};
  // Row 2 is disabled and row 3 is a submenu without an enabled command, so the first usable "c"
  // is the submenu at row 4.
  EXPECT_EQ(find_menu_access_key(rows, U'c'), 4u);  // the first that can be chosen
  // "Dead" at row 3 is passed over for the same reason, leaving "Delete".
  EXPECT_EQ(find_menu_access_key(rows, U'D'), 6u);
  EXPECT_EQ(find_menu_access_key(rows, U'z'), std::nullopt);
}

TEST(MenuKeys, AccessKeyCodes) {
  // These are the first and last codes of the digits and of the upper-case and lower-case letters;
  // the next loop tries the codes just outside those ranges, plus an arrow key and Return.
  for (uint32_t key : {0x30u, 0x39u, 0x41u, 0x5Au, 0x61u, 0x7Au}) EXPECT_TRUE(may_be_access_key(key)) << key;
  for (uint32_t key : {0x2Fu, 0x3Au, 0x40u, 0x5Bu, 0x60u, 0x7Bu, 0x25u, 0x0Du}) EXPECT_FALSE(may_be_access_key(key)) << key;
}

TEST(MenuKeys, ShortcutsMatchOneSinglePressShortcut) {
  // The first value is the key and the second is Ctrl; the last is Cmd.
  const KeyChord ctrl_s{'S', 1, 0, 0, 0};
  const KeyChord ctrl_o{'O', 1, 0, 0, 0};
  const KeyChord g{'G', 0, 0, 0, 0};
  const KeyChord f5{0x74, 0, 0, 0, 0};
  const KeyChord del{0x2E, 0, 0, 0, 0};
  const Entries root = {
      command("Twice", 1, true, {keys_of(g, true)}),
      command("Two ways", 2, true, {keys_of(f5), keys_of(ctrl_o)}),
      MenuEntry::submenu("File", {command("Save", 3, true, {keys_of(ctrl_s)}),
                                  MenuEntry::submenu("Deeper", {command("Delete", 4, false, {keys_of(del)})})}),
      command("Save again", 5, true, {keys_of(ctrl_s)}),
      MenuEntry::item("Old form", key_chord_parts(KeyChord{'Q', 1, 0, 0, 0}), 6, true),
  };
  // A shortcut counts only when it is the command's sole one and takes a single press.
  EXPECT_EQ(find_menu_shortcut(root, g), std::nullopt);       // a twice shortcut is never chosen
  EXPECT_EQ(find_menu_shortcut(root, f5), std::nullopt);      // nor one of two
  EXPECT_EQ(find_menu_shortcut(root, ctrl_o), std::nullopt);
  // The search enters the File submenu before going on to later rows, so id 3 is found ahead of
  // "Save again" with id 5.
  EXPECT_EQ(find_menu_shortcut(root, ctrl_s), (MenuShortcutMatch{3, true}));  // depth first, the first wins
  // The second value tells the caller whether the command is enabled, so a disabled one can be
  // recognised without being run.
  EXPECT_EQ(find_menu_shortcut(root, del), (MenuShortcutMatch{4, false}));    // disabled, still found
  EXPECT_EQ(find_menu_shortcut(root, KeyChord{'Q', 1, 0, 0, 0}), (MenuShortcutMatch{6, true}));
  // The Cmd value is left out of the comparison, but any other extra modifier, as in the next
  // check, prevents a match.
  EXPECT_EQ(find_menu_shortcut(root, KeyChord{'Q', 1, 0, 0, 1}), (MenuShortcutMatch{6, true}));  // Cmd is never set
  EXPECT_EQ(find_menu_shortcut(root, KeyChord{'S', 1, 1, 0, 0}), std::nullopt);
}

}  // namespace menu_keys_test
}  // namespace velk::kit
