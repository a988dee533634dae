/*
 * Checks the rows that viewer_menu_items builds from a ViewerMenuState: their order, enabled
 * flags, marks and labels. The tests fill a state, mostly through book(), build the list with
 * text() as the label source and look rows up by command with find(). The list reflects the state
 * at the time of the call, so after changing a field a test must build it again, and pointers from
 * find() last only as long as the list they point into.
 */
#include "app/core/command/viewer_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/base/app_messages.h"

namespace velk::app {
namespace viewer_menu_test {

std::string text(MessageIndex index) { return std::string(app_msg_text(index)); }

// The first row (at any depth) that runs the command.
const kit::MenuItem* find(const std::vector<kit::MenuItem>& items, CommandId c) {
  // Depth first, in menu order. A submenu's own row is not compared with the command, and a
  // submenu without a match lets the search go on with the next row.
  for (const kit::MenuItem& item : items) {
    if (item.kind == kit::MenuItem::Kind::Submenu) {
      if (const kit::MenuItem* in = find(item.items, c)) return in;
    } else if (item.kind == kit::MenuItem::Kind::Action && item.command == uint8_t(c)) {
      return &item;
    }
  }
  return nullptr;
}

// A missing row is recorded as a failure and not just read as disabled; otherwise
// EXPECT_FALSE(enabled(...)) would pass for a command that the menu doesn't hold at all.
bool enabled(const ViewerMenuState& s, CommandId c) {
  const auto items = viewer_menu_items(s, text);
  const kit::MenuItem* row = find(items, c);
  EXPECT_TRUE(row) << int(c);
  return row && row->enabled;
}

// The index counts from zero: book(5, 4) stands at the last of five spreads, book(5, 0) at the
// first.
ViewerMenuState book(uint64_t spreads, uint64_t at) {
  ViewerMenuState s;
  s.has_pages = true;
  s.spread_count = spreads;
  s.spread_index = at;
  s.editor_set = true;
  return s;
}

// Comparing the whole list pins order and count too, so an extra row or a doubled separator fails
// as well.
TEST(ViewerMenu, WithoutPagesOnlyTheWindowCommands) {
  const auto items = viewer_menu_items(ViewerMenuState{}, text);
  std::vector<std::string> labels;
  for (const kit::MenuItem& i : items) labels.push_back(i.kind == kit::MenuItem::Kind::Separator ? "-" : i.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Open file…", "Open folder…", "-", "Full screen", "Settings", "Exit"}));
}

TEST(ViewerMenu, NextPageAtTheLastSpreadByBookEnd) {
  struct Case {
    uint8_t book_end;
    uint64_t spreads;
    bool neighbour;
    bool random;
    bool next_enabled;
  };
  const Case cases[] = {
      {2, 5, true, false, false},   // stop
      {1, 5, false, false, true},   // wrap, several spreads
      {1, 1, true, false, false},   // wrap, one spread
      {0, 5, true, false, true},    // next, a neighbour may exist
      {0, 5, false, false, false},  // next, the listing holds none
      {3, 5, false, false, false},  // ask likewise
      {2, 5, false, true, true},    // random with several spreads
      {2, 1, false, true, false},
  };
  for (const Case& c : cases) {
    // With one spread this gives index 0, which is the first and the last spread at once.
    ViewerMenuState s = book(c.spreads, c.spreads - 1);
    s.book_end = c.book_end;
    s.next_book_may_exist = c.neighbour;
    s.random = c.random;
    EXPECT_EQ(enabled(s, CommandId::Next), c.next_enabled) << int(c.book_end) << " " << c.spreads;
    // Next book depends on the neighbour alone; neither the book end rule nor random order changes
    // it.
    EXPECT_EQ(enabled(s, CommandId::NextBook), c.neighbour);
  }
  // The stop rule matters only at the ends: at index 2 of 5 both directions stay enabled, while at
  // index 0 Previous is greyed.
  ViewerMenuState middle = book(5, 2);
  middle.book_end = 2;
  EXPECT_TRUE(enabled(middle, CommandId::Next));
  EXPECT_TRUE(enabled(middle, CommandId::Prev));
  ViewerMenuState first = book(5, 0);
  first.book_end = 2;
  EXPECT_FALSE(enabled(first, CommandId::Prev));
}

TEST(ViewerMenu, PastedPageGreysTheFileItems) {
  ViewerMenuState s = book(3, 1);
  s.memory_page = true;
  for (CommandId c : {CommandId::RevealFile, CommandId::CopyPath, CommandId::CopyFile, CommandId::Trash,
                      CommandId::Bookmark})
    EXPECT_FALSE(enabled(s, c)) << int(c);
  // These stay available for a page held in memory.
  for (CommandId c : {CommandId::CopyImage, CommandId::CopyToFavorites, CommandId::OpenInEditor,
                      CommandId::SetWallpaper})
    EXPECT_TRUE(enabled(s, c)) << int(c);
  // The editor row has a condition of its own, apart from the pasted page.
  s.editor_set = false;
  EXPECT_FALSE(enabled(s, CommandId::OpenInEditor));
}

TEST(ViewerMenu, MarksFollowTheView) {
  ViewerMenuState s = book(3, 1);
  // Layout 1 alone gives both the Double and the RightToLeft mark; no direction is set separately
  // here.
  s.layout = 1;
  s.cover = true;
  s.fit = FitMode::Zoom;
  s.zoom = 1.5f;
  auto items = viewer_menu_items(s, text);
  using M = kit::MenuItem::Mark;
  EXPECT_EQ(find(items, CommandId::Double)->mark, M::Radio);
  EXPECT_EQ(find(items, CommandId::Single)->mark, M::None);
  EXPECT_EQ(find(items, CommandId::RightToLeft)->mark, M::Check);
  EXPECT_EQ(find(items, CommandId::Cover)->mark, M::Check);
  for (CommandId c : {CommandId::FitWindow, CommandId::FitWidth, CommandId::FitHeight, CommandId::Original})
    EXPECT_EQ(find(items, c)->mark, M::None) << "zoomed: no fit item marked";
  // A free zoom of exactly 1.0 counts as original size, whereas 1.5 above marks no fit item. The
  // list below is a temporary, so the mark has to be read within the same expression.
  s.zoom = 1.0f;
  EXPECT_EQ(find(viewer_menu_items(s, text), CommandId::Original)->mark, M::Radio);

  ViewerMenuState strip = book(3, 1);
  // The strip's layout value says nothing about direction, so the check comes from
  // double_direction. Mark and enabled flag are independent: the row is greyed yet keeps its
  // check.
  strip.layout = 4;
  strip.double_direction = 1;
  items = viewer_menu_items(strip, text);
  EXPECT_EQ(find(items, CommandId::Webtoon)->mark, M::Radio);
  EXPECT_EQ(find(items, CommandId::RightToLeft)->mark, M::Check) << "the remembered direction";
  EXPECT_FALSE(find(items, CommandId::RightToLeft)->enabled);
  EXPECT_FALSE(find(items, CommandId::FitHeight)->enabled);
}

TEST(ViewerMenu, LabelsAndItemIds) {
  ViewerMenuState s = book(3, 1);
  auto items = viewer_menu_items(s, text);
  // Found by position, so a row inserted above these breaks the test.
  EXPECT_EQ(items[0].label, "Next page");
  EXPECT_EQ(items[1].label, "Previous page");
  EXPECT_EQ(find(items, CommandId::Bookmark)->label, "Add bookmark");
  s.page_bookmarked = true;
  items = viewer_menu_items(s, text);
  EXPECT_EQ(find(items, CommandId::Bookmark)->label, "Remove bookmark");
  // Taken after the list was rebuilt, since assigning to items ends the life of earlier row
  // pointers. The id must lead back to the command, and ids that belong to no row, such as 0 and
  // 200, must give none.
  const kit::MenuItem* copy = find(items, CommandId::CopyPath);
  EXPECT_EQ(viewer_menu_command(copy->id), CommandId::CopyPath);
  EXPECT_EQ(viewer_menu_command(0), std::nullopt);
  EXPECT_EQ(viewer_menu_command(200), std::nullopt);
  EXPECT_EQ(items[2].label, "Go to");
}

}  // namespace viewer_menu_test
}  // namespace velk::app
