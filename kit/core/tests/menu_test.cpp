#include "kit/core/menu.h"

#include <gtest/gtest.h>

namespace velk::kit {
namespace menu_test {

using V = std::vector<size_t>;

TEST(Menu, SelectableItemsAreEnabledActionsAndReachableSubmenus) {
  const std::vector<MenuItem> rows = {
      MenuItem::action("Open"),
      MenuItem::separator(),
      MenuItem::action("Close", false),
      MenuItem::submenu("Dead", {MenuItem::separator(), MenuItem::action("Off", false)}),
      MenuItem::submenu("Deep", {MenuItem::submenu("Inner", {MenuItem::action("On")})}),
      MenuItem::submenu("Empty", {}),
      MenuItem::submenu("Nested dead", {MenuItem::submenu("Inner", {MenuItem::action("Off", false)})}),
      MenuItem::action("Quit"),
  };
  EXPECT_EQ(menu_selectable_items(rows, 0, rows.size()), (V{0, 4, 7}));
  EXPECT_EQ(menu_selectable_items(rows, 1, 5), (V{4}));
  EXPECT_EQ(menu_selectable_items(rows, 5, 100), (V{7}));  // clamped to the rows
  EXPECT_EQ(menu_selectable_items(rows, 9, 3), V{});
}

TEST(Menu, CaptionsAreNeverSelectableButEnableTheirSubmenu) {
  const std::vector<MenuItem> rows = {
      MenuItem::caption("Recent"),
      MenuItem::submenu("Notes", {MenuItem::caption("Nothing yet")}),
      MenuItem::submenu("Dead", {MenuItem::action("Off", false), MenuItem::separator()}),
  };
  EXPECT_EQ(menu_selectable_items(rows, 0, rows.size()), (V{1}));
  EXPECT_TRUE(menu_entry_enabled(rows[0]));
  EXPECT_FALSE(menu_entry_enabled(rows[2]));
}

TEST(Menu, ShortcutsFallBackToTheSingleShortcut) {
  MenuItem row = MenuItem::item("Save", {"Ctrl", "S"}, 7, true);
  EXPECT_EQ(menu_entry_shortcuts(row), (std::vector<MenuShortcut>{{{"Ctrl", "S"}, false}}));
  row.shortcuts = {{{"G"}, true}, {{"Home"}, false}};
  EXPECT_EQ(menu_entry_shortcuts(row), row.shortcuts);
  EXPECT_TRUE(menu_entry_shortcuts(MenuItem::action("Plain")).empty());
}

TEST(Menu, LabelMnemonics) {
  struct Case {
    const char* label;
    const char* before;
    const char* mnemonic;
    const char* after;
  };
  const Case cases[] = {
      {"Save &As", "Save ", "A", "s"},
      {"&&", "&", "", ""},
      {"&", "", "", ""},
      {"Plain", "Plain", "", ""},
      {"Fish && &Chips", "Fish & ", "C", "hips"},
      {"&File && more & rest &&&", "", "F", "ile & more & rest &&"},
      {"Tail&", "Tail", "", ""},
      {"&&&X", "&", "X", ""},
      {"파일(&F)", "파일(", "F", ")"},
      {"&한글", "", "한", "글"},
  };
  for (const Case& c : cases) {
    const MenuLabel l = menu_label_text(c.label);
    EXPECT_EQ(l.before, c.before) << c.label;
    EXPECT_EQ(l.mnemonic, c.mnemonic) << c.label;
    EXPECT_EQ(l.after, c.after) << c.label;
  }
}

}  // namespace menu_test
}  // namespace velk::kit
