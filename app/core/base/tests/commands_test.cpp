// The command table, key lookups with and without user bindings, shortcut
// texts, mouse bindings and the command menu.
#include "app/core/base/commands.h"

#include <gtest/gtest.h>

#include <set>

namespace velk::app {
namespace commands_test {

// The lookups return plain numbers so that they can also return kNoCommand; this converts a
// command for comparison with them.
constexpr uint8_t id(CommandId c) { return uint8_t(c); }

// Restores the process-wide binding tables after each test.
class CommandsTest : public ::testing::Test {
 protected:
  // An empty list removes the user's key bindings and brings the built-in keys back. Without this
  // a rebinding in one test would change the lookups of the next.
  void TearDown() override {
    set_user_key_bindings({});
    set_mouse_bindings(default_mouse_bindings());
  }
};

TEST_F(CommandsTest, EveryCommandHasOneRowAndANameThatRoundTrips) {
  // insert reports a duplicate through its second member. With no duplicates and as many entries
  // as kCommandCount, no command has two rows and the table is complete.
  std::set<uint8_t> seen;
  for (const CommandInfo& row : COMMANDS) {
    EXPECT_TRUE(seen.insert(id(row.command)).second) << command_name(row.command);
    EXPECT_TRUE(row.available);
    EXPECT_EQ(row.reserved, 0);
    EXPECT_EQ(command_from_name(command_name(row.command)), id(row.command));
  }
  EXPECT_EQ(seen.size(), kCommandCount);
  // The fixed number pins the command's value, which would move if a command were inserted before
  // it.
  EXPECT_EQ(command_from_name("CopyToFavorites2"), 68);
  EXPECT_EQ(command_from_name("next"), kNoCommand);
  EXPECT_EQ(command_from_name(""), kNoCommand);
}

TEST_F(CommandsTest, RowsCarryTheCatalogueIndexes) {
  // Row 0 is Next: group command-group-turning, label command-next, words command-next-words.
  EXPECT_EQ(COMMANDS[0].command, CommandId::Next);
  // The numbers are positions in the message catalogue. Adding a message ahead of them shifts
  // them, and the table and these expectations then have to move together.
  EXPECT_EQ(COMMANDS[0].group, 104);
  EXPECT_EQ(COMMANDS[0].label, 129);
  EXPECT_EQ(COMMANDS[0].keywords, 133);
  // Palette is not offered in the palette and has no words; UiReset's messages sit late in the catalogue.
  EXPECT_FALSE(command_info(CommandId::Palette).in_palette);
  // kNoKeywords marks a command without search words.
  EXPECT_EQ(command_info(CommandId::Palette).keywords, kNoKeywords);
  EXPECT_EQ(command_info(CommandId::UiReset).label, 881);
  EXPECT_EQ(command_info(CommandId::UiReset).keywords, 882);
  EXPECT_EQ(COMMANDS[75].command, CommandId::Maximize);
  EXPECT_EQ(COMMANDS[75].group, 106);  // command-group-window
  // Groups come in seven runs, never interleaved.
  std::vector<MessageIndex> runs;
  // A group is noted only when it differs from the row before. Rows of groups 104, 104, 105, 104
  // would give 104, 105, 104, so a group split in two appears twice and fails the comparison.
  for (const CommandInfo& row : COMMANDS) {
    if (runs.empty() || runs.back() != row.group) runs.push_back(row.group);
  }
  EXPECT_EQ(runs, (std::vector<MessageIndex>{104, 105, 107, 103, 101, 102, 106}));
}

// These lookups run without user bindings, so they show the built-in table alone.
TEST_F(CommandsTest, BuiltInKeyLookups) {
  struct Case {
    bool ctrl, shift, alt;
    uint16_t key;
    uint8_t want;
  };
  // vk::Next is the Page Down key, while CommandId::Next is a command. Ctrl+Page Down jumps with
  // or without Shift, so a built-in key may leave a modifier open; Shift, Alt or no modifier on
  // the same key each lead to another command. Plain Return, Ctrl+Shift+0 and key 0x07 have no
  // command and give kNoCommand.
  const Case cases[] = {
      {true, false, false, vk::Next, id(CommandId::JumpForward)},
      {true, true, false, vk::Next, id(CommandId::JumpForward)},
      {false, true, false, vk::Next, id(CommandId::ShiftForward)},
      {false, false, false, vk::Next, id(CommandId::Next)},
      {false, false, true, vk::Next, id(CommandId::NextFrame)},
      {false, true, false, vk::digit(8), id(CommandId::Original)},
      {false, false, false, vk::digit(8), id(CommandId::FitWidth)},
      {true, true, false, vk::letter('P'), id(CommandId::Palette)},
      {false, false, false, vk::Delete, id(CommandId::Trash)},
      {false, true, false, vk::Delete, id(CommandId::Delete)},
      {false, false, true, vk::Return, id(CommandId::Fullscreen)},
      {true, false, false, vk::Return, id(CommandId::RevealFile)},
      {false, false, false, vk::Return, kNoCommand},
      {true, false, false, vk::OemPlus, id(CommandId::UiLarger)},
      {false, false, false, vk::OemPlus, id(CommandId::ZoomIn)},
      {true, true, false, vk::digit(0), kNoCommand},
      {false, false, false, 0x07, kNoCommand},
  };
  for (const Case& c : cases) {
    // The chord is printed with a failure, since the cases share this one line.
    EXPECT_EQ(command_for_key(c.ctrl, c.shift, c.alt, c.key), c.want)
        << "ctrl " << c.ctrl << " shift " << c.shift << " alt " << c.alt << " key " << c.key;
  }
}

TEST_F(CommandsTest, UserChordsReplaceTheCommandsBuiltInRowsAndMatchExactly) {
  // The three numbers after the key are Ctrl, Shift and Alt, so this is Ctrl+N.
  const kit::KeyChord ctrl_n{vk::letter('N'), 1, 0, 0, 0};
  set_user_key_bindings({UserKeyBinding{CommandId::Next, {ctrl_n}}});
  EXPECT_EQ(command_for_key(true, false, false, vk::letter('N')), id(CommandId::Next));
  // Unlike Ctrl+Page Down in the built-in table, a user chord does not tolerate an extra Shift.
  EXPECT_EQ(command_for_key(true, true, false, vk::letter('N')), kNoCommand);
  // Page Down and Space are the built-in keys of Next, and one user row for the command takes both
  // away. Page Up belongs to another command and keeps working.
  EXPECT_EQ(command_for_key(false, false, false, vk::Next), kNoCommand);
  EXPECT_EQ(command_for_key(false, false, false, vk::Space), kNoCommand);
  EXPECT_EQ(command_for_key(false, false, false, vk::Prior), id(CommandId::Prev));

  const std::vector<KeyBinding> effective = effective_key_bindings();
  // Next loses its two built-in rows and gains one row for its user chord.
  ASSERT_EQ(effective.size(), BUILTIN_KEY_BINDINGS.size() - 2 + 1);
  // User rows stand at the front of the list. The chord's 1 and 0 have become kHeld and kNotHeld.
  EXPECT_EQ(effective[0].key, vk::letter('N'));
  EXPECT_EQ(effective[0].ctrl, kHeld);
  EXPECT_EQ(effective[0].shift, kNotHeld);

  // A row without chords still takes the command's built-in keys away.
  set_user_key_bindings({UserKeyBinding{CommandId::Trash, {}}});
  EXPECT_EQ(command_for_key(false, false, false, vk::Delete), kNoCommand);
  // The texts follow the bindings in force, so a command without keys shows no shortcut.
  EXPECT_TRUE(command_shortcut_texts(CommandId::Trash).empty());
}

TEST_F(CommandsTest, UserChordsComeBeforeBuiltInRowsOfOtherCommands) {
  // Delete bound to Page Down alone wins over the built-in Next row.
  set_user_key_bindings({UserKeyBinding{CommandId::Delete, {kit::KeyChord{vk::Next, 0, 0, 0, 0}}}});
  EXPECT_EQ(command_for_key(false, false, false, vk::Next), id(CommandId::Delete));
  // The user chord asks for Shift to be up, so Shift+Page Down passes it by and still reaches its
  // built-in row.
  EXPECT_EQ(command_for_key(false, true, false, vk::Next), id(CommandId::ShiftForward));
}

TEST_F(CommandsTest, DefaultChordsTurnEitherIntoWithout) {
  // A chord has just 0 or 1 for a modifier, so a built-in row that accepts either state has to be
  // given as 0. The keys come back in a fixed order, here Page Down before Space.
  EXPECT_EQ(default_key_chords(CommandId::Next),
            (std::vector<kit::KeyChord>{{vk::Next, 0, 0, 0, 0}, {vk::Space, 0, 0, 0, 0}}));
  EXPECT_EQ(default_key_chords(CommandId::ZoomIn),
            (std::vector<kit::KeyChord>{{vk::OemPlus, 0, 0, 0, 0}, {vk::Add, 0, 0, 0, 0}}));
  // Help has a listed and an unlisted row.
  EXPECT_EQ(default_key_chords(CommandId::Help).size(), 2u);
  // PlayPause: Pause, and Alt+Pause.
  EXPECT_EQ(default_key_chords(CommandId::PlayPause),
            (std::vector<kit::KeyChord>{{vk::Pause, 0, 0, 0, 0}, {vk::Pause, 0, 0, 1, 0}}));
  // A command without built-in keys gives an empty list.
  EXPECT_TRUE(default_key_chords(CommandId::Maximize).empty());
}

TEST_F(CommandsTest, ShortcutTexts) {
  // Ctrl+Shift+P opens the palette too, but the text shown is Shift pressed twice, which is what
  // the true stands for.
  EXPECT_EQ(command_shortcut_texts(CommandId::Palette), (std::vector<ShortcutText>{{{"Shift"}, true}}));
  const std::vector<ShortcutText> zoom = command_shortcut_texts(CommandId::ZoomIn);
  // ZoomIn has two default chords, the plus key and vk::Add, yet only the first is shown.
  ASSERT_EQ(zoom.size(), 1u);
  EXPECT_EQ(zoom[0].parts, kit::key_chord_parts(kit::KeyChord{vk::OemPlus, 0, 0, 0, 0}));
  EXPECT_FALSE(zoom[0].press_twice);
  const std::vector<ShortcutText> jump = command_shortcut_texts(CommandId::JumpForward);
  ASSERT_EQ(jump.size(), 1u);
  // The jump also works with Shift held, but the text names only the modifier that is required.
  EXPECT_EQ(jump[0].parts, (std::vector<std::string>{"Ctrl", kit::key_name(vk::Next)}));

  // Chords set by the user are all listed, in the order given, and replace the built-in text.
  set_user_key_bindings({UserKeyBinding{CommandId::ZoomIn, {{vk::letter('Z'), 0, 1, 0, 0}, {vk::letter('I'), 1, 0, 0, 0}}}});
  const std::vector<ShortcutText> user = command_shortcut_texts(CommandId::ZoomIn);
  ASSERT_EQ(user.size(), 2u);
  EXPECT_EQ(user[0].parts, (std::vector<std::string>{"Shift", "Z"}));
  EXPECT_EQ(user[1].parts, (std::vector<std::string>{"Ctrl", "I"}));
}

TEST_F(CommandsTest, HelpRowsPairTwoCommandsAndAnExtraText) {
  // The rows come out as the first command's keys, then the second's, then the extra text as a row
  // with a single part.
  const std::vector<ShortcutText> rows = help_shortcut_rows(CommandId::First, CommandId::Last, "wheel");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].parts, (std::vector<std::string>{kit::key_name(vk::Home)}));
  EXPECT_EQ(rows[1].parts, (std::vector<std::string>{kit::key_name(vk::End)}));
  EXPECT_EQ(rows[2], (ShortcutText{{"wheel"}, false}));
}

TEST_F(CommandsTest, MouseBindings) {
  EXPECT_EQ(mouse_gesture_command(MouseGesture::Right), id(CommandId::OpenMenu));
  EXPECT_EQ(mouse_gesture_command(MouseGesture::TiltRight), id(CommandId::NextBook));
  // The bindings are copied, changed and set as a whole. kNoCommand in a slot turns that gesture
  // off.
  MouseBindings changed = default_mouse_bindings();
  changed[size_t(MouseGesture::Right)] = kNoCommand;
  set_mouse_bindings(changed);
  EXPECT_EQ(mouse_gesture_command(MouseGesture::Right), kNoCommand);
  EXPECT_EQ(current_mouse_bindings(), changed);
  EXPECT_EQ(mouse_gesture_from_name("TiltLeft"), MouseGesture::TiltLeft);
  // Gesture names are case-sensitive. An unknown one gives nullopt, whereas command_from_name
  // answers with kNoCommand.
  EXPECT_EQ(mouse_gesture_from_name("tiltleft"), std::nullopt);
  EXPECT_EQ(mouse_gesture_name(MouseGesture::DoubleLeft), "DoubleLeft");
}

// A catalogue stand-in: the few English texts the menu test reads.
std::string english(MessageIndex index) {
  switch (index) {
    case msg::kMenuNext: return "Next page";
    case msg::kMenuBookmarkAdd: return "Add bookmark";
    case msg::kMenuBookmarkRemove: return "Remove bookmark";
    // This is the label Next has in the command table. It differs from the kMenuNext text, so the
    // test can tell which of the two the menu used.
    case 129: return "Next page (next book at the end)";
    case 196: return "Single page";  // command-single
    case 148: return "Actual size, single page";  // command-original-view
    case 347: return "Go";  // menu-go
    // An index without a text here gives its number, such as "#881", so a wrong label in a failure
    // shows which message was asked for.
    default: return "#" + std::to_string(index);
  }
}

TEST_F(CommandsTest, CommandMenu) {
  const std::vector<MenuDescItem> desc = {
      MenuDescItem::of(CommandId::Next),
      MenuDescItem::separator(),
      MenuDescItem::submenu(347, {MenuDescItem::separator(), MenuDescItem::of(CommandId::Single),
                                  MenuDescItem::of(CommandId::OriginalView)}),
      MenuDescItem::of(CommandId::Bookmark),
      MenuDescItem::of(CommandId::Exit),
  };
  MenuContext context;
  // Both commands are marked in the same way, yet one gets a radio mark and the other a check mark
  // below; the kind of mark depends on the command.
  context.marked = {CommandId::Single, CommandId::OriginalView};
  context.disabled = {CommandId::Exit};
  const std::vector<kit::MenuItem> menu = build_command_menu(desc, context, english);
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(menu[0].label, "Next page");
  EXPECT_EQ(menu[0].command, id(CommandId::Next));
  // Next has two default keys, and the menu shows only Page Down.
  EXPECT_EQ(menu[0].shortcut, (std::vector<std::string>{kit::key_name(vk::Next)}));
  EXPECT_TRUE(menu[0].enabled);
  EXPECT_EQ(menu[1].kind, kit::MenuItem::Kind::Separator);
  const kit::MenuItem& go = menu[2];
  EXPECT_EQ(go.kind, kit::MenuItem::Kind::Submenu);
  EXPECT_EQ(go.label, "Go");
  // The submenu carries the command of its first real entry. The separator in front is skipped for
  // this.
  EXPECT_EQ(go.command, id(CommandId::Single));
  // The leading separator is still kept as an item, so Single sits at index 1.
  ASSERT_EQ(go.items.size(), 3u);
  EXPECT_EQ(go.items[1].label, "Single page");
  EXPECT_EQ(go.items[1].mark, kit::MenuItem::Mark::Radio);
  EXPECT_EQ(go.items[2].label, "Actual size, single page");
  EXPECT_EQ(go.items[2].mark, kit::MenuItem::Mark::Check);
  EXPECT_EQ(menu[3].label, "Add bookmark");
  // The bookmark entry tells its state through its label and not through a mark.
  EXPECT_EQ(menu[3].mark, kit::MenuItem::Mark::None);
  EXPECT_FALSE(menu[4].enabled);

  // Only this flag changes before the menu is built again, so the new label comes from the context
  // and not from the description.
  context.page_bookmarked = true;
  EXPECT_EQ(build_command_menu(desc, context, english)[3].label, "Remove bookmark");
}

}  // namespace commands_test
}  // namespace velk::app
