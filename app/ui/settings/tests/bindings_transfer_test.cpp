/*
 * Checks how key and mouse bindings are imported from and exported to JSONC files: first the
 * byte-level parsers, then the editor pages with real files in a temporary folder, and last the
 * dialog route from menu choice to picked path. A successful import replaces the process-wide
 * table and notifies the viewer, while a refused one only sets the page's status line. Exports
 * start from the file in the window's configuration folder and put the live table into it. Those
 * shared tables are why the page tests use a fixture that resets them before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "app/core/store/bindings_files.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/i18n.h"
#include "kit/core/jsonc.h"
#include "kit/ui/label.h"

namespace velk::app {
namespace bindings_transfer_test {

namespace fs = std::filesystem;
using test::SettingsFixture;

// Views the text without copying it, so the text has to outlive the span.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A folder of the test's own, removed at the end.
struct TempDir {
  fs::path path;
  // The test name and process id keep parallel runs apart. Removing the folder first clears what
  // an aborted run with the same id may have left.
  TempDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() / ("velk-bindings-" + std::string(info->name()) + "-" +
                                        std::to_string(static_cast<unsigned>(::getpid())));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(std::string_view name, std::string_view text) const {
    const fs::path p = path / name;
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of this
    // statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // A file that cannot be opened reads as empty text, so a check that some text is absent needs
  // another beside it that finds something.
  std::string read(std::string_view name) const {
    std::ifstream in(path / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Files no import may take, on either page.
constexpr std::string_view kNotBindings[] = {
    "",
    "  // only a comment\n",
    "[]",
    "{ \"osd\": true, \"language\": \"ko\" }",  // a settings.json
    "{ \"keys\": [], \"mouse\": [] }",           // members that are no objects
    "this is { not JSONC",
    "\"keys\"",
};

// Both importers must refuse each sample, and without the other-platform flag, since that flag
// selects a different message. Wrong kinds count too: "keys" and "mouse" given as arrays are no
// tables.
TEST(BindingsImport, WhatIsNoKeysOrMouseFileIsRefusedAsImportFailed) {
  kit::set_ui_language(2);
  for (const std::string_view text : kNotBindings) {
    auto keys = import_keys_bytes(bytes_of(text));
    ASSERT_FALSE(keys.ok()) << text;
    EXPECT_FALSE(keys.error().other_platform) << text;
    EXPECT_EQ(import_refused_text(keys.error()), "Import failed") << text;
    auto mouse = import_mouse_bytes(bytes_of(text));
    ASSERT_FALSE(mouse.ok()) << text;
    EXPECT_FALSE(mouse.error().other_platform) << text;
  }
}

TEST(BindingsImport, KeysFilesGiveTheirTableAndAnotherSystemsAreRefusedByName) {
  kit::set_ui_language(2);
  // An empty object is a valid file, unlike an empty text: it means no shortcuts of the user's
  // own. A file without a platform member is accepted as well.
  auto empty = import_keys_bytes(bytes_of("{ \"keys\": {} }"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());  // every built-in shortcut
  // One text covers several tolerated forms: a byte order mark, a comment, trailing commas and
  // this system's own platform name.
  auto mine = import_keys_bytes(bytes_of("\xEF\xBB\xBF// mine\n{ \"platform\": \"windows\", \"keys\": { \"Restart\": [\"F1\"], },}"));
  ASSERT_TRUE(mine.ok());
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].command, CommandId::Restart);
  struct Case {
    std::string_view text;
    std::string platform;
    std::string named;
  };
  // A platform member that is present but empty still counts as foreign, and the message then
  // falls back to a general wording.
  const Case cases[] = {
      {"{ \"platform\": \"macos\", \"keys\": { \"Restart\": [\"F1\"] } }", "macos", "made on macOS and"},
      {"{ \"platform\": \"linux\", \"keys\": {} }", "linux", "made on Linux and"},
      {"{ \"platform\": \"\", \"keys\": {} }", "", "made on another operating system and"},
  };
  for (const Case& c : cases) {
    auto refused = import_keys_bytes(bytes_of(c.text));
    ASSERT_FALSE(refused.ok()) << c.text;
    EXPECT_TRUE(refused.error().other_platform);
    EXPECT_EQ(refused.error().platform, c.platform);
    EXPECT_NE(import_refused_text(refused.error()).find(c.named), std::string::npos)
        << import_refused_text(refused.error());
  }
}

// The platform is no reason to refuse a mouse file, unlike a keys file. Right set to null becomes
// no command at index 2, Back becomes Settings at index 3, the unknown Wobble is skipped and
// Middle ends at its default.
TEST(BindingsImport, AForeignMouseFileIsTakenAndUnknownGesturesSkipped) {
  auto mouse = import_mouse_bytes(
      bytes_of("{ \"platform\": \"macos\", \"mouse\": { \"Right\": null, \"Wobble\": \"Next\", \"Middle\": \"Escape\","
               " \"Back\": \"Settings\" } }"));
  ASSERT_TRUE(mouse.ok());
  MouseBindings expected = default_mouse_bindings();
  expected[2] = kNoCommand;
  expected[3] = static_cast<uint8_t>(CommandId::Settings);
  EXPECT_EQ(*mouse, expected);
}

// Gives the window a configuration folder of its own and starts from the default tables. The
// tables belong to the process, not the window, so the destructor resets them or the next test
// would inherit them.
struct PagesFixture : SettingsFixture {
  TempDir dir;
  PagesFixture() {
    kit::set_ui_language(2);
    set_user_key_bindings({});
    set_mouse_bindings(default_mouse_bindings());
    window->config_dir = dir.path.string();
  }
  ~PagesFixture() {
    set_user_key_bindings({});
    set_mouse_bindings(default_mouse_bindings());
  }
  // No value means that no status line is shown, which is how the tests recognise success.
  std::optional<std::string> status(const std::optional<kit::NodeId>& node) {
    if (!node) return std::nullopt;
    return kit::node_widget_mut<kit::Label>(window->ui, *node)->text;
  }
};

TEST(BindingsImport, AFaultyFileChangesNeitherTableOnEitherPage) {
  PagesFixture f;
  // One shortcut and one cleared gesture make both tables differ from the defaults, so a refused
  // import that reset them would be noticed too.
  const std::vector<UserKeyBinding> mine = set_command_chords({}, CommandId::Restart, {kit::KeyChord{.key = 0x70}});
  set_user_key_bindings(mine);
  MouseBindings gestures = default_mouse_bindings();
  gestures[0] = kNoCommand;
  set_mouse_bindings(gestures);
  for (const std::string_view text : kNotBindings) {
    const std::string path = f.dir.file("picked.json", text);
    open_shortcuts_page(*f.window);
    import_keys_file(*f.window, path);
    EXPECT_EQ(f.status(f.window->shortcuts->status), "Import failed") << text;
    EXPECT_EQ(current_key_bindings().size(), 1u) << text;
    // The editor holds its own copy of the table, which must stay in step with the live one.
    EXPECT_EQ(f.window->shortcuts->table.size(), 1u) << text;
    open_mouse_page(*f.window);
    import_mouse_file(*f.window, path);
    EXPECT_EQ(f.status(f.window->mouse->status), "Import failed") << text;
    EXPECT_EQ(current_mouse_bindings(), gestures) << text;
  }
  // Checked once after the loop: none of the refused imports on either page may have sent the
  // viewer a message.
  EXPECT_TRUE(f.host->take_codes().empty());
  // A file that cannot be read at all.
  open_shortcuts_page(*f.window);
  import_keys_file(*f.window, (f.dir.path / "missing" / "keys.json").string());
  EXPECT_EQ(f.status(f.window->shortcuts->status), "Import failed");
}

TEST(BindingsImport, AMacKeysFileShowsTheNoticeAndAGoodOneReplacesTheTable) {
  PagesFixture f;
  open_shortcuts_page(*f.window);
  import_keys_file(*f.window, f.dir.file("mac.json", "{ \"platform\": \"macos\", \"keys\": { \"Restart\": [\"F1\"] } }"));
  const std::optional<std::string> notice = f.status(f.window->shortcuts->status);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("macOS"), std::string::npos);
  EXPECT_TRUE(current_key_bindings().empty());
  EXPECT_TRUE(f.host->take_codes().empty());

  // Two chords for one command make one table entry with two chords, not two entries. The notice
  // left by the refused file must also go.
  import_keys_file(*f.window, f.dir.file("win.json", "{ \"keys\": { \"Restart\": [\"F1\", \"Ctrl+F1\"] } }"));
  EXPECT_FALSE(f.window->shortcuts->status);
  ASSERT_EQ(current_key_bindings().size(), 1u);
  EXPECT_EQ(current_key_bindings()[0].chords.size(), 2u);
  // The list was emptied after the refusal, so this one message belongs to the successful import.
  EXPECT_EQ(f.host->take_codes(), std::vector<uint64_t>{5});
}

TEST(BindingsExport, AnAllDefaultMouseExportWritesAnEmptyMouseObject) {
  PagesFixture f;
  // Export takes this file as its base, so its comments and the unknown "extra" member must
  // survive. Its "Right" entry must not, because the live table holds the defaults.
  f.dir.file("mouse.json", "// my buttons\n{\n  \"mouse\": { \"Right\": null } /* gestures */,\n  \"extra\": 1\n}\n");
  open_mouse_page(*f.window);
  const std::string out = (f.dir.path / "out.json").string();
  export_mouse_file(*f.window, out);
  EXPECT_FALSE(f.window->mouse->status);
  const std::string text = f.dir.read("out.json");
  auto doc = kit::jsonc_parse(text);
  ASSERT_TRUE(doc.ok()) << text;
  EXPECT_NE(text.find("// my buttons"), std::string::npos) << text;
  EXPECT_NE(text.find("\"extra\": 1"), std::string::npos) << text;
  EXPECT_NE(text.find("/* gestures */"), std::string::npos) << text;
  EXPECT_EQ(read_mouse_bindings(*doc), default_mouse_bindings());
  const kit::JsoncNode* mouse = kit::jsonc_node_get(*doc->root, "mouse");
  ASSERT_TRUE(mouse) << text;
  // The empty object has to stay in the file, since an import refuses a file without one.
  EXPECT_EQ(mouse->kind(), kit::JsonKind::Object);
  EXPECT_EQ(text.find("Right"), std::string::npos) << text;
  EXPECT_FALSE(bindings_foreign_platform(*doc));
  EXPECT_NE(text.find("\"platform\": \"windows\""), std::string::npos) << text;
  // The configuration folder's own file is left as it was.
  EXPECT_NE(f.dir.read("mouse.json").find("\"Right\": null"), std::string::npos);
}

TEST(BindingsExport, AKeysExportKeepsTheFoldersCommentsAndWritesTheTable) {
  PagesFixture f;
  f.dir.file("keys.json", "// keys of mine\n{\n  // the next one goes\n  \"keys\": { \"Help\": [\"F2\"] }\n}\n");
  // The live table differs from the folder's file on purpose: the export must hold Restart with
  // key 0x70 and Ctrl, written "Ctrl+F1", and no longer Help.
  set_user_key_bindings(set_command_chords({}, CommandId::Restart, {kit::KeyChord{.key = 0x70, .ctrl = true}}));
  open_shortcuts_page(*f.window);
  export_keys_file(*f.window, (f.dir.path / "exported.json").string());
  const std::string text = f.dir.read("exported.json");
  EXPECT_NE(text.find("// keys of mine"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Restart\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"Ctrl+F1\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"Help\""), std::string::npos) << text;
  auto doc = kit::jsonc_parse(text);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(read_key_bindings(*doc).size(), 1u);
  // A path that cannot be written: "Export failed".
  export_keys_file(*f.window, (f.dir.path / "exported.json" / "below").string());
  EXPECT_EQ(f.status(f.window->shortcuts->status), "Export failed");
}

TEST(BindingsDialogs, TheMenusAskForTheirDialogsAndACancelDoesNothing) {
  PagesFixture f;
  open_shortcuts_page(*f.window);
  bindings_menu_chosen(*f.window, BindingsFile::Keys, 1);
  ASSERT_TRUE(f.window->bindings_dialog);
  EXPECT_TRUE(f.window->bindings_dialog->save);
  EXPECT_EQ(f.window->bindings_dialog->title, AppMsg::SettingsExportKeys);
  EXPECT_EQ(f.window->bindings_dialog->proposed_name, "keys.json");
  // Replaces the export request still waiting; only the last dialog asked for is remembered.
  bindings_menu_chosen(*f.window, BindingsFile::Mouse, 0);
  EXPECT_FALSE(f.window->bindings_dialog->save);
  EXPECT_EQ(f.window->bindings_dialog->title, AppMsg::SettingsImportMouse);
  EXPECT_TRUE(f.window->bindings_dialog->proposed_name.empty());
  // Copied because finishing the dialog clears the slot it came from.
  const BindingsDialog asked = *f.window->bindings_dialog;
  finish_bindings_dialog(*f.window, asked, std::nullopt);
  EXPECT_FALSE(f.window->bindings_dialog);
  EXPECT_TRUE(f.host->take_codes().empty());
  EXPECT_FALSE(fs::exists(f.dir.path / "keys.json"));
  // A picked path runs the export.
  finish_bindings_dialog(*f.window, bindings_dialog(BindingsFile::Keys, true), (f.dir.path / "k.json").string());
  EXPECT_TRUE(fs::exists(f.dir.path / "k.json"));
}

TEST(BindingsDialogs, TheExportGoesThroughTheWindowsFileDialogRoute) {
  PagesFixture f;
  open_shortcuts_page(*f.window);
  bindings_menu_chosen(*f.window, BindingsFile::Keys, 1);
  ASSERT_EQ(f.host->dialogs.size(), 1u);
  // Refers into the host's list, so it is read only before the next request is added there.
  const DialogRequest& asked = f.host->dialogs.back();
  EXPECT_EQ(asked.kind, DialogRequest::Kind::SaveFile);
  EXPECT_EQ(asked.extension, "json");
  EXPECT_EQ(asked.default_name, "keys.json");
  // Stands in for the user's pick: the host only recorded the request, and the completion kept in
  // the window now receives the path and runs the export.
  finish_dialog_request(*f.window, (f.dir.path / "picked.json").string());
  EXPECT_TRUE(fs::exists(f.dir.path / "picked.json")) << "the picked path reached the export";
  // An import asked and cancelled reads nothing.
  bindings_menu_chosen(*f.window, BindingsFile::Keys, 0);
  ASSERT_EQ(f.host->dialogs.size(), 2u);
  EXPECT_EQ(f.host->dialogs.back().kind, DialogRequest::Kind::OpenFile);
  // Without a path the waiting completion must not import, so the viewer hears nothing.
  finish_dialog_request(*f.window, std::nullopt);
  EXPECT_TRUE(f.host->take_codes().empty());
}

}  // namespace bindings_transfer_test
}  // namespace velk::app
