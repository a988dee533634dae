/*
 * Tests the shortcuts page inside a real settings window, using the fake host for messages and
 * table widths for text. Actions go through the shortcuts_ functions, and results are read from
 * three places: the installed bindings, the page's rows and widgets, and the messages sent. The
 * installed bindings are shared by the whole process, so the fixture resets them before and after
 * each test. Chord fitting depends on the laid-out width, so a change of size needs a layout and
 * then a refit before rows are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/core/store/bindings_files.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/i18n.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/controls.h"
#include "kit/ui/widgets/counted_tab.h"
#include "kit/ui/widgets/rows.h"

namespace velk::app {
namespace keys_page_test {

using kit::KeyChord;
using test::SettingsFixture;

KeyChord ctrl(uint16_t key) { return KeyChord{.key = key, .ctrl = true}; }
KeyChord plain(uint16_t key) { return KeyChord{.key = key}; }

// A window on the shortcuts page with the built-in bindings installed.
struct KeysFixture : SettingsFixture {
  KeysFixture() {
    // Tests compare shown texts literally, so the language is set before the page builds its rows.
    kit::set_ui_language(2);
    // Clears whatever the process has installed before the page opens, since the rows, markers and
    // tab counts are built from it.
    set_user_key_bindings({});
    open_shortcuts_page(*window);
    layout();
    // Comes after the layout because the fit needs the width each row's area was given.
    refit_shortcut_rows(*window);
    // Throws away what opening the page sent, so a test can expect an empty list until it acts.
    host->take_codes();
  }
  // Without this reset, bindings changed by one test would still be installed for the next code in
  // the same process.
  ~KeysFixture() { set_user_key_bindings({}); }
  ShortcutsPageState& page() { return *window->shortcuts; }
  // Null when the current tab or search leaves the command out. The pointer leads into the page's
  // rows, so fetch it again after an action that may rebuild them.
  const ShortcutsPageRow* row(CommandId c) {
    for (const ShortcutsPageRow& r : page().rows)
      if (r.command == c) return &r;
    return nullptr;
  }
  std::vector<CommandId> listed() {
    std::vector<CommandId> out;
    for (const ShortcutsPageRow& r : page().rows) out.push_back(r.command);
    return out;
  }
  // Index 0 is the tab of all commands, 1 Modified and 2 None. The count is dereferenced
  // unchecked, so the tab must have one.
  uint64_t tab_count(size_t i) {
    return *kit::node_widget_mut<kit::CountedTab>(window->ui, page().tabs[i].first)->count;
  }
  // The texts of the area's labels and tags, and its add button's label.
  std::vector<std::string> area_texts(CommandId c) {
    std::vector<std::string> out;
    // Hidden children are skipped, so a tag that the fit has switched off does not appear. Chords
    // are drawn by KeyChordField, which is none of the three kinds read here, so they are missing
    // from the result too.
    for (const kit::NodeId id : kit::node_at(window->ui.tree, row(c)->area).children) {
      if (!kit::node_at(window->ui.tree, id).shown) continue;
      if (auto* l = kit::node_widget_mut<kit::Label>(window->ui, id)) out.push_back(l->text);
      if (auto* t = kit::node_widget_mut<kit::FramedText>(window->ui, id)) out.push_back(t->text);
      if (auto* b = kit::node_widget_mut<kit::Button>(window->ui, id)) out.push_back(b->label);
    }
    return out;
  }
  bool marker(CommandId c) { return kit::node_widget_mut<kit::LabeledRow>(window->ui, row(c)->labeled)->marker.steady(); }
  // The flags are Ctrl, Shift and Alt. Left out, they give a bare key press.
  void key(uint16_t k, bool c = false, bool s = false, bool a = false) {
    shortcuts_capture_key(*window, KeyPress{k, c, s, a});
  }
};

TEST(ShortcutsPage, OpensWithEveryCommandAndItsTabs) {
  KeysFixture f;
  EXPECT_EQ(f.page().rows.size(), kCommandCount);
  // Written as a literal here and in other tests, while the row count above follows kCommandCount.
  // Adding a command means updating each 76.
  EXPECT_EQ(f.tab_count(0), 76u);
  EXPECT_EQ(f.tab_count(1), 0u);
  EXPECT_FALSE(kit::node_at(f.window->ui.tree, f.page().restore).enabled);
  EXPECT_EQ(f.window->ui.focus_request->node, f.page().search_box);
  EXPECT_TRUE(f.host->sent.empty());
}

TEST(ShortcutsPage, SearchMatchesChordsWithAnyBlanksAndKoreanWhileEnglish) {
  KeysFixture f;
  struct Case {
    const char* query;
    std::vector<CommandId> listed;
  };
  // A chord query matches the whole chord: "ctrl + r" lists RotateCw alone, although RotateCcw has
  // Ctrl+Shift+R. Letter case and blanks are ignored, including the wide blank U+3000.
  const Case cases[] = {
      {"ctrl + r", {CommandId::RotateCw}},
      {"CTRL+r", {CommandId::RotateCw}},
      {"  Ctrl +\u3000R ", {CommandId::RotateCw}},
      {"ctrl+shift+r", {CommandId::RotateCcw}},
      {"오른쪽으로 회전", {CommandId::RotateCw}},
      {"zzqq", {}},
  };
  for (const Case& c : cases) {
    shortcuts_search_changed(*f.window, c.query);
    EXPECT_EQ(f.listed(), c.listed) << c.query;
  }
  // Nothing listed: "No results"; the tab counts do not follow the search.
  EXPECT_EQ(kit::node_at(f.window->ui.tree, f.page().list).children.size(), 1u);
  EXPECT_EQ(f.tab_count(0), 76u);
  // A query of blanks alone counts as no search, so the full list returns.
  shortcuts_search_changed(*f.window, " ");
  EXPECT_EQ(f.page().rows.size(), 76u);
}

TEST(ShortcutsPage, RemovingTheOnlyChordListsTheCommandUnderModifiedAndNone) {
  KeysFixture f;
  ASSERT_EQ(default_key_chords(CommandId::Settings).size(), 1u);
  // The last argument is the chord's position in the command's current list, not in its built-in
  // one.
  shortcuts_remove_chord(*f.window, CommandId::Settings, 0);
  EXPECT_EQ(f.host->take_codes(), std::vector<uint64_t>{5});
  // The command keeps a row with no chords. Dropping the row instead would mean "use the
  // built-ins" and bring the removed chord back.
  ASSERT_EQ(current_key_bindings().size(), 1u);
  EXPECT_TRUE(current_key_bindings()[0].chords.empty());
  EXPECT_TRUE(f.marker(CommandId::Settings));
  EXPECT_EQ(f.area_texts(CommandId::Settings),
            (std::vector<std::string>{"None", "Add shortcut"}));
  EXPECT_EQ(f.tab_count(1), 1u);
  EXPECT_TRUE(kit::node_at(f.window->ui.tree, f.page().restore).enabled);
  shortcuts_tab_pressed(*f.window, ShortcutFilter::Modified);
  EXPECT_EQ(f.listed(), std::vector<CommandId>{CommandId::Settings});
  shortcuts_tab_pressed(*f.window, ShortcutFilter::None);
  const std::vector<CommandId> none = f.listed();
  EXPECT_NE(std::find(none.begin(), none.end(), CommandId::Settings), none.end());
  // No search is active here, so the listed rows and the tab's count must agree.
  EXPECT_EQ(none.size(), f.tab_count(2));
  // Escape and Palette have fixed keys: never under None.
  EXPECT_EQ(std::find(none.begin(), none.end(), CommandId::Escape), none.end());
}

TEST(ShortcutsPage, ReAddedBuiltInsInAnotherOrderStayModified) {
  KeysFixture f;
  const std::vector<KeyChord> built_in = default_key_chords(CommandId::Next);
  ASSERT_EQ(built_in.size(), 2u);  // PageDown, Space
  shortcuts_remove_chord(*f.window, CommandId::Next, 0);
  // Index 0 again, because the remaining chord has moved down into the first place.
  shortcuts_remove_chord(*f.window, CommandId::Next, 0);
  shortcuts_add_pressed(*f.window, CommandId::Next);
  // Only the key code is passed on, which is enough because PageDown and Space carry no modifiers.
  f.key(built_in[1].key);
  shortcuts_add_pressed(*f.window, CommandId::Next);
  f.key(built_in[0].key);
  ASSERT_EQ(current_key_bindings().size(), 1u);
  // New chords go to the end, so adding Space and then PageDown gives {Space, PageDown}. The
  // comparison with the built-in {PageDown, Space} respects order, so the command stays modified.
  EXPECT_EQ(current_key_bindings()[0].chords, (std::vector<KeyChord>{built_in[1], built_in[0]}));
  EXPECT_TRUE(f.marker(CommandId::Next));
  // The same order again: the row goes.
  shortcuts_remove_chord(*f.window, CommandId::Next, 0);
  shortcuts_add_pressed(*f.window, CommandId::Next);
  // Removing Space left {PageDown}, and adding it again gives {PageDown, Space}. That equals the
  // built-in list, so the row is dropped from the table.
  f.key(built_in[1].key);
  EXPECT_TRUE(current_key_bindings().empty());
}

TEST(ShortcutsPage, RestoreDefaultsEmptiesModifiedAndKeepsAll) {
  KeysFixture f;
  shortcuts_remove_chord(*f.window, CommandId::Settings, 0);
  shortcuts_remove_chord(*f.window, CommandId::Next, 1);
  // The tab counts commands, not chords: Settings has lost its only chord and Next one of two, and
  // each adds one.
  EXPECT_EQ(f.tab_count(1), 2u);
  shortcuts_restore_defaults(*f.window);
  EXPECT_TRUE(current_key_bindings().empty());
  EXPECT_EQ(f.tab_count(1), 0u);
  EXPECT_EQ(f.tab_count(0), 76u);
  EXPECT_FALSE(kit::node_at(f.window->ui.tree, f.page().restore).enabled);
  shortcuts_tab_pressed(*f.window, ShortcutFilter::Modified);
  EXPECT_TRUE(f.page().rows.empty());
}

TEST(ShortcutsPage, KeysThatCannotBeBoundKeepTheRowWaitingAndEscCancels) {
  KeysFixture f;
  shortcuts_add_pressed(*f.window, CommandId::Restart);
  EXPECT_TRUE(shortcuts_capturing(*f.window));
  // Shift, Ctrl and Alt arrive with their own flag set, as when the modifier itself is pressed.
  // The other three codes come without flags.
  for (const uint16_t k : {0x10, 0x11, 0x12, 0x14, 0x5B, 0x5C}) f.key(k, k == 0x11, k == 0x10, k == 0x12);
  EXPECT_TRUE(shortcuts_capturing(*f.window));
  EXPECT_FALSE(f.window->swallow_next_char);
  EXPECT_TRUE(f.host->sent.empty());
  const std::vector<std::string> waiting = f.area_texts(CommandId::Restart);
  ASSERT_FALSE(waiting.empty());
  // The add button is the last text of the area, and its label is what changes while the row
  // waits.
  EXPECT_EQ(waiting.back(), "Press a key…");
  EXPECT_TRUE(kit::node_widget_mut<kit::RowHighlight>(f.window->ui, f.row(CommandId::Restart)->row)->on);
  f.key(27);
  EXPECT_FALSE(shortcuts_capturing(*f.window));
  EXPECT_TRUE(current_key_bindings().empty());
  EXPECT_EQ(f.area_texts(CommandId::Restart), (std::vector<std::string>{"None", "Add shortcut"}));
  EXPECT_FALSE(kit::node_widget_mut<kit::RowHighlight>(f.window->ui, f.row(CommandId::Restart)->row)->on);
}

TEST(ShortcutsPage, AChordTheCommandHasCommitsWithoutAChange) {
  KeysFixture f;
  shortcuts_add_pressed(*f.window, CommandId::RotateCw);
  f.key('R', true);
  // A commit sends its message even when the table ends up unchanged, so the message alone does
  // not prove a difference.
  EXPECT_EQ(f.host->take_codes(), std::vector<uint64_t>{5});
  EXPECT_TRUE(current_key_bindings().empty());
  // Set because the press was taken as a chord; the character that comes with it must not be
  // handled as typing.
  EXPECT_TRUE(f.window->swallow_next_char);
  EXPECT_FALSE(f.marker(CommandId::RotateCw));
}

TEST(ShortcutsPage, AConflictIsReassignedCancelledOrLeftWithEsc) {
  struct Case {
    const char* name;
    void (*answer)(SettingsWindow&);
    bool moved;
  };
  const Case cases[] = {
      {"reassign", shortcuts_reassign, true},
      {"cancel", shortcuts_cancel_conflict, false},
      // The window's Esc while a conflict is pending comes here too.
      {"esc", shortcuts_cancel_conflict, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since reassigning changes the installed bindings that the next
    // case starts from.
    KeysFixture f;
    shortcuts_add_pressed(*f.window, CommandId::Restart);
    f.key('R', true);
    ASSERT_TRUE(shortcuts_conflict_pending(*f.window)) << c.name;
    // Nothing is sent while the question is open; only an answer that moves the chord leads to a
    // message.
    EXPECT_TRUE(f.host->sent.empty()) << c.name;
    // The conflict block under the row: its text and the two buttons.
    const std::vector<kit::NodeId> parts = kit::node_at(f.window->ui.tree, f.row(CommandId::Restart)->row).children;
    // Child 0 is the row itself and child 1 the conflict block, which exists only while the
    // conflict is pending. The list is a copy, so it does not follow the change made by the
    // answer.
    ASSERT_EQ(parts.size(), 2u) << c.name;
    const kit::NodeId text = kit::node_at(f.window->ui.tree, parts[1]).children[0];
    EXPECT_EQ(kit::node_widget_mut<kit::Label>(f.window->ui, text)->text,
              "Ctrl+R is already used by \"Rotate right\". Reassigning removes it from that command.")
        << c.name;
    c.answer(*f.window);
    EXPECT_FALSE(shortcuts_conflict_pending(*f.window)) << c.name;
    EXPECT_EQ(kit::node_at(f.window->ui.tree, f.row(CommandId::Restart)->row).children.size(), 1u) << c.name;
    const std::vector<UserKeyBinding> table = current_key_bindings();
    EXPECT_EQ(effective_key_chords(table, CommandId::Restart),
              c.moved ? std::vector<KeyChord>{ctrl('R')} : std::vector<KeyChord>{})
        << c.name;
    EXPECT_EQ(effective_key_chords(table, CommandId::RotateCw),
              c.moved ? std::vector<KeyChord>{} : std::vector<KeyChord>{ctrl('R')})
        << c.name;
    EXPECT_EQ(f.host->take_codes().empty(), !c.moved) << c.name;
    // Losing Ctrl+R makes RotateCw differ from its built-in set, so the marker must also appear on
    // the command that was not being edited.
    if (c.moved) EXPECT_TRUE(f.marker(CommandId::RotateCw)) << c.name;
  }
}

TEST(ShortcutsPage, EscapeShowsOnlyItsLockedKeyAndPaletteShiftTwiceBesideItsChords) {
  KeysFixture f;
  kit::UiWindow& ui = f.window->ui;
  const ShortcutsPageRow* escape = f.row(CommandId::Escape);
  ASSERT_TRUE(escape);
  // A command without an add button has no node here, so code must check add before dereferencing
  // it.
  EXPECT_FALSE(escape->add);
  EXPECT_TRUE(escape->chords.empty());
  const kit::NodeId first = kit::node_at(ui.tree, escape->area).children[0];
  const kit::KeyChordField* esc = kit::node_widget_mut<kit::KeyChordField>(ui, first);
  ASSERT_TRUE(esc);
  EXPECT_TRUE(esc->locked);
  EXPECT_EQ(esc->chord, (kit::KeyCaps{{"Esc"}, false}));
  const ShortcutsPageRow* palette = f.row(CommandId::Palette);
  const kit::KeyChordField* shift =
      kit::node_widget_mut<kit::KeyChordField>(ui, kit::node_at(ui.tree, palette->area).children[0]);
  ASSERT_TRUE(shift);
  EXPECT_TRUE(shift->locked);
  // The second field of KeyCaps is true for a key pressed twice, which tells Shift twice from a
  // single Esc.
  EXPECT_EQ(shift->chord, (kit::KeyCaps{{"Shift"}, true}));
  // The locked Shift key is drawn in the area but not counted in chords, so positions passed to
  // shortcuts_remove_chord are not shifted by it.
  EXPECT_EQ(palette->chords.size(), default_key_chords(CommandId::Palette).size());
  EXPECT_TRUE(palette->add);
  // The fixed parts of the row: Shift (29) + 4... as the keycap rule measures, + 6 + 22, then 6.
  kit::test::TableMeasure m;
  const float shift_width = std::ceil(kit::measure_chord_keycaps(m, {{"Shift"}, true}) + 28);
  EXPECT_FLOAT_EQ(palette->fixed, shift_width + 6);
  EXPECT_FLOAT_EQ(escape->fixed, std::ceil(kit::measure_chord_keycaps(m, {{"Esc"}, false}) + 26) + 6);
}

TEST(ShortcutsPage, TheFitShowsWhatTheWidthHolds) {
  kit::test::TableMeasure m;
  const auto f1 = [](uint16_t n) { return plain(uint16_t(0x70 + n)); };
  const std::vector<UserKeyBinding> three = set_command_chords({}, CommandId::Restart, {f1(0), f1(1), f1(2)});
  const std::vector<UserKeyBinding> one = set_command_chords({}, CommandId::Restart, {f1(0)});
  // "F1": keycap 26, +31; "Add shortcut" 93.3 + 46; "+2" and "+1" 16.3 + 20.
  const float chord = 57, add = 140, tag = 37;
  struct Case {
    const std::vector<UserKeyBinding>* table;
    float width;
    size_t shown;
    std::string overflow;
  };
  // Three chords need 140 + 3 * 63 = 329. At 328 one must go and the tag needs room, so two chords
  // take 140 + 126 + 37 = 303. At 302 one chord is left, which holds down to 240, and at 239 the
  // tag alone gives the total.
  const Case cases[] = {
      {&three, add + 3 * (chord + 6), 3, ""},
      {&three, add + 3 * (chord + 6) - 1, 2, "+1"},
      {&three, add + 2 * (chord + 6) + tag, 2, "+1"},
      {&three, add + 2 * (chord + 6) + tag - 1, 1, "+2"},
      {&three, add + chord + 6 + tag, 1, "+2"},
      {&three, add + chord + 6 + tag - 1, 0, "3 keys"},
      {&one, add + chord + 6, 1, ""},
      {&one, add + chord + 5, 0, "1 key"},
  };
  for (const Case& c : cases) {
    const ShortcutFit fit = fit_shortcut_area(m, *c.table, CommandId::Restart, false, c.width);
    EXPECT_FLOAT_EQ(fit.add_width, add);
    // Widths are returned for all chords of the command, including those that do not fit.
    EXPECT_EQ(fit.chord_widths, std::vector<float>(c.table->front().chords.size(), chord));
    EXPECT_EQ(fit.shown, c.shown) << c.width;
    EXPECT_EQ(fit.overflow, c.overflow) << c.width;
  }
}

TEST(ShortcutsPage, TheCaptureHintFallsBackToEscThenNothing) {
  kit::test::TableMeasure m;
  // Rounds up after adding the padding, 46 for the button and 20 for a hint. Rounding the text
  // first could differ by one and shift the exact limits tested below.
  const auto width_of = [&](AppMsg msg, float extra) {
    return std::ceil(m.text_width(app_msg_text(msg), {.size = 14}) + extra);
  };
  const float add = width_of(AppMsg::SettingsKeysWaitingKey, 46);
  const float full = width_of(AppMsg::SettingsKeysPressKeyAssignEsc, 20);
  const float short_hint = width_of(AppMsg::SettingsKeysEscCancels, 20);
  struct Case {
    float width;
    std::optional<AppMsg> hint;
  };
  // Each limit is tried at the exact width and one unit below it. The long hint gives way to the
  // short one, and the short one to none, while the button keeps its width.
  const Case cases[] = {
      {add + full, AppMsg::SettingsKeysPressKeyAssignEsc},
      {add + full - 1, AppMsg::SettingsKeysEscCancels},
      {add + short_hint, AppMsg::SettingsKeysEscCancels},
      {add + short_hint - 1, std::nullopt},
  };
  for (const Case& c : cases) {
    // With an empty table Restart has no chords, so just the button and the hint compete for the
    // width.
    const ShortcutFit fit = fit_shortcut_area(m, {}, CommandId::Restart, true, c.width);
    EXPECT_FLOAT_EQ(fit.add_width, add);
    EXPECT_EQ(fit.hint, c.hint) << c.width;
  }
}

TEST(ShortcutsPage, ANarrowRowShowsFewerChordsWithTheTagAfterARefit) {
  KeysFixture f;
  // Three chords for Restart, then the window made narrow.
  set_user_key_bindings(set_command_chords({}, CommandId::Restart, {plain(0x70), plain(0x71), plain(0x72)}));
  // The bindings were installed directly, not through the page, so the page is opened again to
  // build its rows from them.
  open_shortcuts_page(*f.window);
  f.layout();
  refit_shortcut_rows(*f.window);
  EXPECT_EQ(f.row(CommandId::Restart)->shown, 3u);
  // Shrinks the window from 1120 to 760 wide. The rows learn of it through the layout and refit
  // that follow, in that order.
  kit::set_node_rect(f.window->ui.tree, f.window->ui.tree.root, {0, 0, 760, 720});
  f.layout();
  refit_shortcut_rows(*f.window);
  const ShortcutsPageRow* row = f.row(CommandId::Restart);
  EXPECT_LT(row->shown, 3u);
  ASSERT_TRUE(row->overflow);
  EXPECT_TRUE(kit::node_at(f.window->ui.tree, *row->overflow).shown);
  const std::string tag = kit::node_widget_mut<kit::FramedText>(f.window->ui, *row->overflow)->text;
  // With one chord left the tag reads "+2"; with none it gives the total, "3 keys".
  EXPECT_EQ(tag, row->shown ? "+" + std::to_string(3 - row->shown) : "3 keys");
  // Every shown part lies inside the area.
  const kit::Rect area = kit::node_layer_rect(f.window->ui.tree, row->area);
  for (size_t k = 0; k < row->shown; ++k) {
    const kit::Rect chord = kit::node_layer_rect(f.window->ui.tree, row->chords[k]);
    // The small allowance absorbs float rounding in the added positions.
    EXPECT_LE(chord.x + chord.width, area.x + area.width + 0.01f);
  }
}

TEST(ShortcutsPage, APressOutsideTheAddButtonStopsTheCapture) {
  KeysFixture f;
  // The search has to come before the capture starts, because a change of search stops a running
  // one.
  shortcuts_search_changed(*f.window, "restart");
  shortcuts_add_pressed(*f.window, CommandId::Restart);
  // The button's label changes when the wait begins, so the rectangle is read after a new layout.
  f.layout();
  const kit::NodeId add = *f.row(CommandId::Restart)->add;
  const kit::Rect r = kit::node_layer_rect(f.window->ui.tree, add);
  // False means the press was on the waiting button and the capture was left alone, so the
  // button's own handling can end it. Ending it here as well would make that handling start it
  // again.
  EXPECT_FALSE(shortcuts_pointer_pressed(*f.window, r.x + r.width / 2, r.y + r.height / 2));
  EXPECT_TRUE(shortcuts_capturing(*f.window));
  // True reports that this press stopped the capture.
  EXPECT_TRUE(shortcuts_pointer_pressed(*f.window, 5, 5));
  EXPECT_FALSE(shortcuts_capturing(*f.window));
}

TEST(ShortcutsPage, ASearchChangeStopsTheCaptureAndLeavingThePageDiscardsIt) {
  KeysFixture f;
  shortcuts_add_pressed(*f.window, CommandId::Restart);
  shortcuts_search_changed(*f.window, "restart");
  EXPECT_FALSE(shortcuts_capturing(*f.window));
  shortcuts_add_pressed(*f.window, CommandId::Restart);
  settings_navigate(*f.window, NavBack{});
  // Leaving destroys the page state, and the pending capture goes with it. shortcuts_capturing
  // must therefore answer false when there is no page.
  EXPECT_FALSE(f.window->shortcuts);
  EXPECT_FALSE(shortcuts_capturing(*f.window));
}

}  // namespace keys_page_test
}  // namespace velk::app
