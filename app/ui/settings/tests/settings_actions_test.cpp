// The button-row actions, the path settings with their pickers and menus,
// the one pending dialog completion and the folders window's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/store/view_rules.h"
#include "app/core/tests/book_fixtures.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/settings_import_export.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/i18n.h"
#include "kit/core/os.h"
#include "kit/core/ui_input.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/controls.h"
#include "kit/ui/widgets/text_view.h"

namespace velk::app {
namespace settings_actions_test {

using test::SettingsFixture;
using Kind = DialogRequest::Kind;

// Reads the flash text of the button built for a setting. The two button widgets keep it in
// different places: a plain Button holds it directly, a ConfirmButton holds it in its shared
// state. A button that has not flashed gives an empty string, while the bracketed markers mean
// that the setting has no button on the page or that its node is some other widget.
std::string flash_of(SettingsFixture& f, SettingId id) {
  const BuiltButton* b = f.button(id);
  if (!b) return "<no button>";
  if (auto* button = kit::node_widget_mut<kit::Button>(f.window->ui, b->node))
    return button->flash.text.value_or("");
  if (auto* confirm = kit::node_widget_mut<kit::ConfirmButton>(f.window->ui, b->node))
    return confirm->shared->flash.text.value_or("");
  return "<not a button>";
}

// The value shown beside a button: the label's text or the text view's.
std::string value_of(SettingsFixture& f, SettingId id) {
  const BuiltButton* b = f.button(id);
  if (!b || !b->value) return "<none>";
  if (auto* label = kit::node_widget_mut<kit::Label>(f.window->ui, *b->value)) return label->text;
  // A text view gives a fixed marker, so a test can tell that a path is shown but not which one;
  // the value itself is checked through window->paths.
  if (kit::node_widget_mut<kit::TextView>(f.window->ui, *b->value)) return "<path>";
  return "?";
}

// The "More actions" menu beside a path row's button.
kit::NodeId menu_of(SettingsFixture& f, SettingId id) {
  // The menu is found as a sibling: go up from the button to the box of its row, then look for an
  // IconMenuButton among the children. The row must already be on the page, because the result of
  // f.button(id) is dereferenced directly.
  const kit::NodeId box = kit::node_at(f.window->ui.tree, f.button(id)->node).parent.value();
  for (const kit::NodeId child : kit::node_at(f.window->ui.tree, box).children)
    if (kit::node_widget_mut<kit::IconMenuButton>(f.window->ui, child)) return child;
  // ADD_FAILURE marks the test as failed without returning, which is needed here because ASSERT
  // macros work only in functions that return void. The box is then handed back so that the caller
  // still gets a node of the tree.
  ADD_FAILURE() << "no menu";
  return box;
}

// Narrows the page by a search and lays it out again. Tests that read a row's value, flash or menu
// call this first, so that the row has been built.
void show_only(SettingsFixture& f, std::string text) {
  settings_navigate(*f.window, NavSearch{std::move(text)});
  f.layout();
}

// A real click (press and release) at a node's centre.
void click(SettingsFixture& f, kit::NodeId node) {
  // The click point is taken from the node's rectangle, so the layout has to be up to date before
  // it is read.
  f.layout();
  const kit::Rect r = kit::node_layer_rect(f.window->ui.tree, node);
  // Press and release are two separate dispatches at the same point, and the callbacks of the
  // press run before the release is sent. The rectangle is measured once, before the press.
  for (const kit::InputKind k : {kit::InputKind::PointerDown, kit::InputKind::PointerUp}) {
    kit::DispatchOutcome out = kit::dispatch_input(
        f.window->ui, &f.measure, kit::InputEvent::pointer(k, r.x + r.width / 2, r.y + r.height / 2), {}, 0);
    kit::run_emitted_callbacks(out.callbacks, f.window->ui);
  }
}

// Gathers the text of the Settings warnings in log order. The log outlives a single window, so a
// test that counts warnings has to start from a cleared log.
std::vector<std::string> settings_warnings() {
  std::vector<std::string> out;
  for (const LogLine& l : recent_log_lines())
    if (l.level == LogLevel::Warning && l.category == LogCategory::Settings) out.push_back(l.text);
  return out;
}

class SettingsActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare shown text such as "Not set" and "Cleared", so the language is fixed
    // before each of them.
    kit::set_ui_language(2);
    clear_recent_log_lines();
  }
};

// The request builders are called directly here, without a window. The number passed to
// path_picker_request is the path slot, the same index that is used for window->paths.
TEST_F(SettingsActions, EachPickerAsksForItsDialog) {
  struct Case {
    const char* what;
    DialogRequest got;
    Kind kind;
    std::string title;
    std::optional<std::string> start;
    std::string pattern;
    std::string filter;
    std::string default_name;
  };
  // Slots 0, 1, 3 and 4 ask for a folder and start at the stored path itself. Slot 2 asks for a
  // program and starts in the folder that holds the stored file, so "C:\\Tools\\Paint\\paint.exe"
  // starts in "C:\\Tools\\Paint". An unset slot gives no start folder.
  const Case cases[] = {
      {"favorites unset", path_picker_request(0, std::nullopt), Kind::Folder, "Choose Favorites folder",
       std::nullopt, "", "", ""},
      {"favorites set", path_picker_request(0, "C:\\Comics"), Kind::Folder, "Choose Favorites folder", "C:\\Comics",
       "", "", ""},
      {"second favorites", path_picker_request(1, "D:\\B"), Kind::Folder, "Choose second Favorites folder", "D:\\B", "",
       "", ""},
      {"editor unset", path_picker_request(2, std::nullopt), Kind::Program, "Choose external editor", std::nullopt,
       "*.exe", "Programs", ""},
      {"editor in its folder", path_picker_request(2, "C:\\Tools\\Paint\\paint.exe"), Kind::Program,
       "Choose external editor", "C:\\Tools\\Paint", "*.exe", "Programs", ""},
      {"bookmarks", path_picker_request(3, std::nullopt), Kind::Folder, "Choose bookmarks folder", std::nullopt, "",
       "", ""},
      {"temporary", path_picker_request(4, "/tmp/v"), Kind::Folder, "Choose temporary folder", "/tmp/v", "", "", ""},
      {"export", settings_export_request(), Kind::SaveFile, "Export settings", std::nullopt, "*.json",
       "Settings file", "settings.json"},
      {"import", settings_import_request(), Kind::OpenFile, "Import settings", std::nullopt, "*.json", "Settings file",
       ""},
      {"any file", DialogRequest{.kind = Kind::OpenFile, .extension = "*"}, Kind::OpenFile, "", std::nullopt, "*.*",
       "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.kind, c.kind) << c.what;
    EXPECT_EQ(c.got.title, c.title) << c.what;
    EXPECT_EQ(c.got.start_folder, c.start) << c.what;
    // The pattern is worked out from the request rather than stored in it: the extension "*"
    // becomes "*.*", and a folder request gives an empty pattern.
    EXPECT_EQ(dialog_filter_pattern(c.got), c.pattern) << c.what;
    EXPECT_EQ(c.got.filter_name, c.filter) << c.what;
    EXPECT_EQ(c.got.default_name, c.default_name) << c.what;
  }
}

TEST_F(SettingsActions, TheButtonsPostTheirRequests) {
  // The second argument fills the path slots in order, so slot 2 is the one with a value and the
  // third dialog is the one with a start folder to check.
  SettingsFixture f({}, {std::nullopt, std::nullopt, "C:\\Tools\\paint.exe"}, "/cfg");
  // Ids 35, 43, 36, 57 and 58 are the buttons of path slots 0 to 4, and 63 and 64 are export and
  // import. The dialogs are checked in this same order.
  for (const SettingId id : {35, 43, 36, 57, 58, 63, 64}) handle_settings_action(*f.window, id);
  ASSERT_EQ(f.host->dialogs.size(), 7u);
  EXPECT_EQ(f.host->dialogs[0], path_picker_request(0, std::nullopt));
  EXPECT_EQ(f.host->dialogs[1], path_picker_request(1, std::nullopt));
  EXPECT_EQ(f.host->dialogs[2].start_folder, "C:\\Tools");
  EXPECT_EQ(f.host->dialogs[3], path_picker_request(3, std::nullopt));
  EXPECT_EQ(f.host->dialogs[4], path_picker_request(4, std::nullopt));
  EXPECT_EQ(f.host->dialogs[5], settings_export_request());
  EXPECT_EQ(f.host->dialogs[6], settings_import_request());
  EXPECT_TRUE(f.host->sent.empty()) << "a request sends nothing by itself";
}

TEST_F(SettingsActions, OnlyTheLatestCompletionRunsAndACancelRunsNone) {
  SettingsFixture f;
  std::vector<std::string> ran;
  // Two requests are posted with no answer in between. The second takes the place of the first
  // completion, so the answer "/x" adds "b /x" and nothing from the first.
  post_dialog_request(*f.window, DialogRequest{}, [&](SettingsWindow&, const std::string& p) { ran.push_back("a " + p); });
  post_dialog_request(*f.window, DialogRequest{}, [&](SettingsWindow&, const std::string& p) { ran.push_back("b " + p); });
  // The count is taken after both posts, so a higher value later can come only from the answer.
  const int before = f.host->invalidations;
  finish_dialog_request(*f.window, std::string("/x"));
  EXPECT_EQ(ran, std::vector<std::string>{"b /x"});
  EXPECT_GT(f.host->invalidations, before);
  // Answered once: a second answer finds nothing pending.
  finish_dialog_request(*f.window, std::string("/y"));
  EXPECT_EQ(ran.size(), 1u);

  // A cancel uses up the completion just as an answer does: after nullopt the late "/z" finds
  // nothing to run, and the list keeps its single entry. The window is still asked to redraw.
  post_dialog_request(*f.window, DialogRequest{}, [&](SettingsWindow&, const std::string& p) { ran.push_back("c " + p); });
  const int cancelled = f.host->invalidations;
  finish_dialog_request(*f.window, std::nullopt);
  finish_dialog_request(*f.window, std::string("/z"));
  EXPECT_EQ(ran.size(), 1u) << "a cancelled dialog drops its completion";
  EXPECT_GT(f.host->invalidations, cancelled);

  // The fake host now refuses to post the dialog. If the completion were kept anyway, a later
  // answer meant for another dialog could run it.
  f.host->dialog_posts = false;
  post_dialog_request(*f.window, DialogRequest{}, [&](SettingsWindow&, const std::string& p) { ran.push_back("d " + p); });
  EXPECT_FALSE(f.window->pending_dialog) << "a request never posted leaves nothing waiting";
  EXPECT_TRUE(f.host->sent.empty());
}

TEST_F(SettingsActions, APickedFolderIsSentAndShownAndACancelledOneChangesNothing) {
  SettingsFixture f;
  show_only(f, "favorites");
  EXPECT_EQ(value_of(f, 35), "Not set");
  // The button just posts the request and leaves a completion waiting. The finish call after it
  // plays the part of the user's answer, here a cancel.
  handle_settings_action(*f.window, 35);
  finish_dialog_request(*f.window, std::nullopt);
  EXPECT_TRUE(f.host->sent.empty());
  EXPECT_FALSE(f.window->paths[0]);
  handle_settings_action(*f.window, 35);
  finish_dialog_request(*f.window, std::string("C:\\Comics"));
  ASSERT_EQ(f.host->sent.size(), 1u);
  // A sent message is a variant, and get_if gives null when it holds another type. The ASSERT
  // below ends the test before the pointer is used.
  const auto* set = std::get_if<PathSet>(&f.host->sent[0]);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->box.slot, 0);
  EXPECT_EQ(set->box.path, "C:\\Comics");
  EXPECT_EQ(f.window->paths[0], "C:\\Comics");
  EXPECT_EQ(value_of(f, 35), "<path>") << "the row shows the path at once";
}

TEST_F(SettingsActions, ThePathMenuOpensCopiesTheWholePathAndClears) {
  // The path is 3 + 200 + 7 = 210 characters long, so a copy taken from shortened display text
  // would not match it.
  const std::string long_path = "C:\\" + std::string(200, 'x') + "\\Comics";
  SettingsFixture f({}, {long_path, std::nullopt, "C:\\Tools\\paint.exe"});
  // One search has to bring up both rows used below: 35, whose slot is set, and 43, whose slot is
  // empty.
  show_only(f, "folder");
  auto* menu = kit::node_widget_mut<kit::IconMenuButton>(f.window->ui, menu_of(f, 35));
  // Menu items are known by index: 0 opens the path, 1 copies it and 2 clears it. With a path set
  // none is disabled; with an empty slot all three are.
  EXPECT_TRUE(menu->disabled.empty());
  EXPECT_EQ(menu->separators, std::vector<uint64_t>{2}) << "a line before Clear";
  EXPECT_EQ(kit::node_widget_mut<kit::IconMenuButton>(f.window->ui, menu_of(f, 43))->disabled,
            (std::vector<uint64_t>{0, 1, 2}));

  // The choice is posted straight to the menu's node, without opening the menu. The node is looked
  // up again for each post, which stays right even if an earlier choice rebuilt the page.
  f.post(menu_of(f, 35), kit::MenuItemChosen{0});
  f.post(menu_of(f, 35), kit::MenuItemChosen{1});
  EXPECT_EQ(f.host->opened, std::vector<std::string>{long_path});
  EXPECT_EQ(f.host->clipboard, std::vector<std::string>{long_path}) << "the whole path, not the shown cut";
  // An unset slot: nothing, whatever the item.
  for (uint64_t item : {0, 1, 2}) f.post(menu_of(f, 43), kit::MenuItemChosen{item});
  EXPECT_EQ(f.host->opened.size(), 1u);
  EXPECT_TRUE(f.host->sent.empty());

  // Clearing comes last because it empties the slot that opening and copying read from.
  f.post(menu_of(f, 35), kit::MenuItemChosen{2});
  ASSERT_EQ(f.host->sent.size(), 1u);
  // Clearing has a message type of its own, which carries the slot, rather than being a PathSet
  // with an empty path.
  const auto* cleared = std::get_if<PathCleared>(&f.host->sent[0]);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->box.slot, 0);
  EXPECT_FALSE(f.window->paths[0]);
  EXPECT_EQ(value_of(f, 35), "Not set");
  EXPECT_EQ(f.window->paths[2], "C:\\Tools\\paint.exe") << "the other slots stay";
}

TEST_F(SettingsActions, AConfirmingButtonActsOnTheSecondClickAndFlashes) {
  struct Case {
    SettingId id;
    const char* search;
    uint64_t code;
    const char* flash;
  };
  // Each case gives the button, the search that brings it up, the code of the message it sends and
  // the flash expected afterwards. A new window per case keeps the sent messages apart.
  for (const Case& c : {Case{31, "clear reading history", 4, "Cleared"},
                        Case{67, "clear remembered layouts", 11, "Cleared"}}) {
    SettingsFixture f;
    show_only(f, c.search);
    ASSERT_TRUE(f.button(c.id)) << c.search;
    // The clicks go to the button's face, an optional node id that is checked before use. The
    // widget pointer is kept across both clicks, so this relies on the first click not rebuilding
    // the page.
    auto* confirm = kit::node_widget_mut<kit::ConfirmButton>(f.window->ui, f.button(c.id)->node);
    ASSERT_TRUE(confirm && confirm->face);
    click(f, *confirm->face);
    // The first click just arms the button: no message goes out and nothing flashes. The second
    // click at the same place does the work.
    EXPECT_TRUE(f.host->sent.empty()) << c.search;
    EXPECT_EQ(flash_of(f, c.id), "");
    click(f, *confirm->face);
    EXPECT_EQ(f.host->take_codes(), std::vector<uint64_t>{c.code}) << c.search;
    EXPECT_EQ(flash_of(f, c.id), c.flash);
  }
}

TEST_F(SettingsActions, ClearingPasswordsZeroesTheCountAndReportsAFileLeftBehind) {
  for (const bool fails : {false, true}) {
    SettingsFixture f;
    f.host->passwords = 4;
    // The count was changed on the host after the window was made, so the page is built again to
    // show 4.
    build_settings_page(*f.window);
    show_only(f, "saved passwords");
    ASSERT_NE(value_of(f, 62).find('4'), std::string::npos) << value_of(f, 62);
    if (fails) f.host->password_clear_error = "access denied";
    clear_recent_log_lines();
    // Calling the handler directly acts at once; the two-click confirmation belongs to the button
    // widget.
    handle_settings_action(*f.window, 62);
    EXPECT_EQ(f.host->password_clears, 1);
    EXPECT_NE(value_of(f, 62).find('0'), std::string::npos) << "the lists are emptied either way";
    EXPECT_EQ(flash_of(f, 62), fails ? "Couldn't delete the file" : "Cleared");
    // A failure is reported twice, as a flash on the button and as one warning in the log. Success
    // logs nothing.
    EXPECT_EQ(settings_warnings().size(), fails ? 1u : 0u);
    EXPECT_TRUE(f.host->sent.empty());
  }
}

TEST_F(SettingsActions, ResetKeepsPathsAndLayoutAndDropsTheCustomTitle) {
  // The record mixes values the reset must drop, such as the scale, background and title, with the
  // layout and cover, which it must keep.
  SettingsRecord record;
  record.ui_scale = 150;
  record.background = 0x000000;
  record.layout = 4;
  record.cover = 0;
  record.osd = 0;
  set_title_text(record.title_custom, record.title_custom_len, "{file}");
  // The view rules live outside the window, so they are emptied here. Finding the default rules
  // afterwards then shows that the reset put them back.
  set_view_rules({});
  SettingsFixture f(record, {"C:\\Fav", std::nullopt, "C:\\e.exe"});
  handle_settings_action(*f.window, 65);
  EXPECT_EQ(f.host->take_codes(), (std::vector<uint64_t>{3, 8, 10})) << "record, extension lists, rules";
  const SettingsRecord& now = f.window->record.record;
  // The expected record is a default one with just the layout and cover carried over. Comparing
  // whole records also catches any other field that the reset forgot.
  SettingsRecord want;
  want.layout = 4;
  want.cover = 0;
  EXPECT_TRUE(now == want);
  EXPECT_EQ(now.title_custom_len, 0);
  EXPECT_EQ(current_view_rules(), default_layout_rules());
  EXPECT_EQ(f.window->paths[0], "C:\\Fav");
  EXPECT_EQ(f.window->paths[2], "C:\\e.exe");
  show_only(f, "reset settings");
  // The page was rebuilt by the reset: flash again to find the new button.
  handle_settings_action(*f.window, 65);
  EXPECT_EQ(flash_of(f, 65), "Settings reset");
}

TEST_F(SettingsActions, TheFoldersAnswerCreatesWhatItCanAndReportsTheRest) {
  testing::ScratchFolder dir("settings-folders");
  // A plain file stands where a parent folder would be needed, so "file/sub" cannot be created.
  // The good path lacks its parents "a" and "a/b" too, so creating it has to make the whole chain.
  const std::string blocker = dir.path("file");
  ASSERT_TRUE(os::write_file(blocker, std::vector<uint8_t>{'x'}).ok());
  const std::string good = dir.path("a/b/fav"), bad = blocker + "/sub";
  // Declining runs first, because accepting leaves the good folder on disk in the scratch folder
  // that both rounds share.
  for (const bool create : {false, true}) {
    SettingsFixture f;
    // The result flashes on the import button, id 64, so its row has to be on the page.
    show_only(f, "import settings");
    // The list is filled by hand with pairs of slot and path, as an import would leave it. The bad
    // path comes first, which shows that a failure does not stop the folders after it.
    f.window->pending_folders = {{0, bad}, {3, good}};
    clear_recent_log_lines();
    apply_picked_path_setting(*f.window, create);
    // Either answer empties the list, so a second answer has nothing left to act on.
    EXPECT_TRUE(f.window->pending_folders.empty());
    if (!create) {
      EXPECT_TRUE(f.host->sent.empty());
      EXPECT_TRUE(settings_warnings().empty());
      EXPECT_FALSE(os::file_exists(good));
      continue;
    }
    ASSERT_EQ(f.host->sent.size(), 1u);
    EXPECT_EQ(std::get<PathSet>(f.host->sent[0]).box.slot, 3);
    EXPECT_EQ(f.window->paths[3], good);
    EXPECT_FALSE(f.window->paths[0]) << "the failed slot keeps its value";
    EXPECT_TRUE(os::path_info(good).ok());
    const std::vector<std::string> warnings = settings_warnings();
    ASSERT_EQ(warnings.size(), 1u);
    // Searching backwards from position 0 is a starts-with test: the warning must begin with the
    // failed path followed by ": ".
    EXPECT_EQ(warnings[0].rfind(bad + ": ", 0), 0u) << warnings[0];
    EXPECT_EQ(flash_of(f, 64), "Couldn't create some folders");
  }
}

}  // namespace settings_actions_test
}  // namespace velk::app
