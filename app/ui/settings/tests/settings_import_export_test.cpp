// The settings export, import and reset over real files in a scratch
// folder, through the window on a fake host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "app/core/store/settings.h"
#include "app/core/store/stored_files.h"
#include "app/core/store/view_rules.h"
#include "app/core/tests/book_fixtures.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/settings_import_export.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/i18n.h"
#include "kit/core/jsonc.h"
#include "kit/core/os.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {
namespace settings_import_export_test {

using test::SettingsFixture;

// The bytes are returned as they are, so line ends can be compared exactly. A failed read gives a
// marker instead of an empty string, which keeps it apart from an empty file.
std::string read_text(const std::string& path) {
  auto bytes = os::read_file(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<unreadable>";
}

// Makes the parent folders first, so writing "out/settings.tmp" also creates "out". A failed
// ASSERT in here returns from this helper alone; the calling test is marked as failed but goes on.
void write_text(const std::string& path, std::string_view text) {
  ASSERT_TRUE(os::create_folders(std::string(path_parent(path))).ok()) << path;
  ASSERT_TRUE(os::write_file(path, std::vector<uint8_t>(text.begin(), text.end())).ok()) << path;
}

// Handles plain buttons, which is enough for export (63) and import (64), the two ids asked for in
// these tests.
std::string flash_of(SettingsFixture& f, SettingId id) {
  const BuiltButton* b = f.button(id);
  if (!b) return "<no button>";
  if (auto* button = kit::node_widget_mut<kit::Button>(f.window->ui, b->node)) return button->flash.text.value_or("");
  return "<not a button>";
}

std::vector<std::string> settings_warnings() {
  std::vector<std::string> out;
  for (const LogLine& l : recent_log_lines())
    if (l.level == LogLevel::Warning && l.category == LogCategory::Settings) out.push_back(l.text);
  return out;
}

// Every test gets a new fixture object and with it a new scratch folder. Its "cfg" folder is the
// settings folder of the windows made by window(), and "cfg/settings.json" is the source of an
// export.
class SettingsExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::set_ui_language(2);
    clear_recent_log_lines();
    // The view rules are shared by the whole run, so each test puts the default ones back before
    // it starts.
    set_view_rules(default_layout_rules());
    // Just the folder is made. A test that needs a settings.json writes it itself, and one test
    // relies on it being absent.
    ASSERT_TRUE(os::create_folders(dir.path("cfg")).ok());
  }
  // A window whose About rows are on the page, so the flashes have buttons.
  std::unique_ptr<SettingsFixture> window(SettingsRecord record = {},
                                          std::array<std::optional<std::string>, 5> paths = {}) {
    auto f = std::make_unique<SettingsFixture>(record, paths, dir.path("cfg"));
    f->window->selected = 7;
    build_settings_page(*f->window);
    return f;
  }
  // Plays both halves of an import: the button posts its dialog, and the finish call answers it
  // with the path. The import is done when this returns, so tests check the window straight away.
  void import(SettingsFixture& f, const std::string& path) {
    handle_settings_action(*f.window, 64);
    finish_dialog_request(*f.window, path);
  }
  // The same two steps for the export, where the path is the file to write.
  void exported(SettingsFixture& f, const std::string& path) {
    handle_settings_action(*f.window, 63);
    finish_dialog_request(*f.window, path);
  }
  testing::ScratchFolder dir{"settings-exchange"};
};

TEST_F(SettingsExchange, AnExportImportedAgainGivesTheSameSettings) {
  // The import checks paths against the disk, so both folders and the editor file must exist for
  // their settings to come through.
  ASSERT_TRUE(os::create_folders(dir.path("fav")).ok());
  ASSERT_TRUE(os::create_folders(dir.path("marks")).ok());
  write_text(dir.path("editor.exe"), "MZ");
  // The paths are pasted into the JSON as they are, so this relies on dir.path giving text without
  // backslashes, which would be read as escapes.
  const std::string source = "{\n  \"osd\": false,\n  \"ui_scale\": 150,\n  \"theme\": \"light\",\n"
                             "  \"layout_rules\": [{\"kind\": \"ext\", \"text\": \"cbz\", \"view\": \"double\"}],\n"
                             "  \"image_exts_hidden\": [\"gif\"],\n  \"image_exts_extra\": [\"xyz\"],\n"
                             "  \"favorites_dir\": \"" + dir.path("fav") + "\",\n  \"editor\": \"" +
                             dir.path("editor.exe") + "\",\n  \"bookmarks_dir\": \"" + dir.path("marks") + "\"\n}\n";
  write_text(dir.path("cfg/settings.json"), source);
  // This window holds a default record, not the values in the file. The scale of 150 can therefore
  // reach the export only from settings.json itself.
  auto f = window();
  exported(*f, dir.path("out/my settings.json"));
  EXPECT_EQ(flash_of(*f, 63), "Exported");
  const std::string text = read_text(dir.path("out/my settings.json"));
  // The source has no platform entry; the export adds it. An import reads it to decide whether the
  // paths in the file apply.
  EXPECT_NE(text.find("\"platform\": \"windows\""), std::string::npos) << text;

  // A second window with a default record and no paths, so whatever matches the source below was
  // brought in by the import.
  auto g = window();
  import(*g, dir.path("out/my settings.json"));
  EXPECT_EQ(flash_of(*g, 64), "Imported");
  // The expected record is read from the original source rather than from the exported text, so a
  // value lost in either direction shows up.
  const SettingsRecord want = settings_from_json(kit::jsonc_parse(source).value()).record;
  EXPECT_TRUE(g->window->record.record == want);
  EXPECT_EQ(g->window->record.record.ui_scale, 150u);
  // The clone is made within the same statement because the parsed document is a temporary that is
  // gone when the statement ends.
  const kit::JsonValue rules = kit::clone_json_value(*kit::jsonc_node_get(*kit::jsonc_parse(source)->root, "layout_rules"));
  EXPECT_EQ(current_view_rules(), read_layout_rules_setting(&rules));
  // Guards the comparison above: two empty lists would be equal as well.
  ASSERT_EQ(current_view_rules().size(), 1u);
  std::vector<uint64_t> codes;
  std::optional<ImageExtensionsBox> lists;
  std::vector<std::pair<uint8_t, std::string>> paths;
  // Collects the codes in sending order and picks out the contents of the messages that carry
  // lists and paths.
  for (const SettingsMessage& m : g->host->sent) {
    codes.push_back(static_cast<uint64_t>(settings_message_code(m)));
    if (const auto* e = std::get_if<ImageExtensionsChanged>(&m)) lists = e->box;
    if (const auto* p = std::get_if<PathSet>(&m)) paths.emplace_back(p->box.slot, p->box.path);
  }
  // Record, rules, lists (hidden first), then the paths in slot order.
  EXPECT_EQ(codes, (std::vector<uint64_t>{3, 10, 8, 6, 6, 6}));
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->hidden, std::vector<std::string>{"gif"});
  EXPECT_EQ(lists->extra, std::vector<std::string>{"xyz"});
  // The source names three of the five paths. Slots 1 and 4 are missing from it, and no message is
  // sent for them.
  EXPECT_EQ(paths, (std::vector<std::pair<uint8_t, std::string>>{
                       {0, dir.path("fav")}, {2, dir.path("editor.exe")}, {3, dir.path("marks")}}));
  EXPECT_TRUE(g->host->offered.empty());
}

TEST_F(SettingsExchange, TheExportKeepsCommentsAndLineEndsAndTheFilesBesideIt) {
  // The sample has comments, Windows line ends and a comma after its last entry, details that
  // would be lost if the file were parsed and written out afresh.
  const std::string source = "// my settings\r\n{\r\n  \"osd\": false, // quiet\r\n}\r\n";
  write_text(dir.path("cfg/settings.json"), source);
  // These neighbours have names that a temporary file beside the target could easily take, so an
  // export that used a fixed ".tmp" name would destroy one of them.
  write_text(dir.path("out/settings.tmp"), "keep me");
  write_text(dir.path("out/backup.tmp"), "mine too");
  auto f = window();
  exported(*f, dir.path("out/settings.json"));
  const std::string text = read_text(dir.path("out/settings.json"));
  // The text up to the last original entry must be unchanged byte for byte; the platform entry
  // comes after it.
  EXPECT_EQ(text.rfind("// my settings\r\n{\r\n  \"osd\": false, // quiet\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"platform\": \"windows\""), std::string::npos);
  // Checks that the line of the new entry ends in "\r\n". If that pair starts at 60, the first
  // "\n" is at 61, and 61 - 1 = 60. With a bare "\n" the next "\r\n" would lie further on or be
  // missing, and the two would differ.
  EXPECT_EQ(text.find("\n", text.find("\"platform\"")) - 1, text.find("\r\n", text.find("\"platform\"")));
  EXPECT_EQ(read_text(dir.path("out/settings.tmp")), "keep me");
  EXPECT_EQ(read_text(dir.path("out/backup.tmp")), "mine too");
  // A chosen "backup.tmp" is written over by its own fresh sibling.
  exported(*f, dir.path("out/backup.tmp"));
  EXPECT_NE(read_text(dir.path("out/backup.tmp")).find("\"platform\""), std::string::npos);
  auto names = os::list_folder(dir.path("out"));
  ASSERT_TRUE(names.ok());
  // The three names are settings.json, settings.tmp and backup.tmp.
  EXPECT_EQ(names->size(), 3u) << "no temporary file is left";
}

TEST_F(SettingsExchange, AQueuedSaveIsWhatIsExported) {
  // A folder of its own: the queued save stays queued for the rest of the run.
  testing::ScratchFolder own("settings-exchange-queued");
  // The file on disk and the queued save differ in one value, so the export shows which of them it
  // read.
  write_text(own.path("settings.json"), "{\"osd\": true}");
  const std::string queued = "{\"osd\": false}";
  queue_file_save(nullptr, own.path("settings.json"), std::vector<uint8_t>(queued.begin(), queued.end()));
  // The settings folder differs from the fixture's own, so the steps of window() are repeated here
  // by hand.
  SettingsFixture f({}, {}, own.path());
  f.window->selected = 7;
  build_settings_page(*f.window);
  exported(f, own.path("out.json"));
  EXPECT_EQ(flash_of(f, 63), "Exported");
  // The compared text stops before the closing brace because the export adds the platform entry
  // there.
  EXPECT_EQ(read_text(own.path("out.json")).rfind("{\"osd\": false", 0), 0u) << read_text(own.path("out.json"));
}

TEST_F(SettingsExchange, AMissingSourceExportsThePlatformAndAnUnreadableOneNothing) {
  auto f = window();
  // There is no settings.json yet. That counts as empty settings, not as an error, so the export
  // holds the platform and nothing else.
  exported(*f, dir.path("a.json"));
  EXPECT_EQ(flash_of(*f, 63), "Exported");
  const auto doc = kit::jsonc_parse(read_text(dir.path("a.json")));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc->root && doc->root->as_object());
  EXPECT_EQ(doc->root->as_object()->size(), 1u);
  EXPECT_EQ(*kit::jsonc_node_get(*doc->root, "platform")->as_string(), "windows");

  // settings.json exists but cannot be read (a folder in its place).
  ASSERT_TRUE(os::create_folders(dir.path("cfg/settings.json")).ok());
  // The target already has contents, which shows that a failed export leaves the earlier file as
  // it was.
  write_text(dir.path("b.json"), "old");
  exported(*f, dir.path("b.json"));
  EXPECT_EQ(flash_of(*f, 63), "Export failed");
  EXPECT_EQ(read_text(dir.path("b.json")), "old");
  // A chosen path that cannot be written.
  exported(*f, dir.path("a.json/inside.json"));
  // "a.json" is a file from the first export, so it cannot serve as the parent folder of
  // "inside.json".
  EXPECT_EQ(flash_of(*f, 63), "Export failed");
}

TEST_F(SettingsExchange, TextThatIsNotJsoncIsExportedUnchanged) {
  // The text breaks off in the middle of a value. It does not parse, so there is no object to add
  // the platform to, and the whole text is compared, not just its start.
  write_text(dir.path("cfg/settings.json"), "{ \"osd\": tru");
  auto f = window();
  exported(*f, dir.path("x.json"));
  EXPECT_EQ(read_text(dir.path("x.json")), "{ \"osd\": tru");
}

TEST_F(SettingsExchange, BadFilesFailAndChangeNothing) {
  // In UTF-8 the byte 0xC3 opens a two-byte sequence and needs a second byte from 0x80 to 0xBF.
  // 0x28 is a plain "(", so the text is invalid although its JSON structure is complete.
  const std::string not_utf8 = std::string("{\"title_custom\": \"") + char(0xC3) + char(0x28) + "\"}";
  struct Case {
    const char* what;
    std::string text;  // none: the path is a folder or missing
  };
  // The cases cover files without any value, values that are not objects, objects that belong to
  // the key or mouse settings, broken text and paths that cannot be read. The keys case also shows
  // that a matching platform entry is not enough to be accepted.
  const Case cases[] = {{"empty", ""},
                        {"blank", " \r\n\t \n"},
                        {"comments only", "// nothing\n"},
                        {"an array", "[]"},
                        {"a string", "\"x\""},
                        {"a number", "7"},
                        {"keys.json", "{\"keys\": {\"Next\": [\"X\"]}, \"platform\": \"windows\"}"},
                        {"mouse.json", "{\"mouse\": {}}"},
                        {"not UTF-8", not_utf8},
                        {"not JSONC", "{\"osd\": "},
                        {"a folder", "<folder>"},
                        {"missing", "<missing>"}};
  // The record differs from the default, so a failed import that reset it would be noticed.
  SettingsRecord record;
  record.osd = 0;
  record.ui_scale = 125;
  for (const Case& c : cases) {
    const std::string path = dir.path(std::string("bad-") + c.what);
    // The two bracketed texts are markers: one makes a folder at the path, the other leaves the
    // path empty. Any other text becomes the file's contents.
    if (c.text == "<folder>") ASSERT_TRUE(os::create_folders(path).ok());
    else if (c.text != "<missing>") write_text(path, c.text);
    // Emptied for each case, so an import that put the default rules in place before failing would
    // be caught.
    set_view_rules({});
    auto f = window(record, {"C:\\keep"});
    import(*f, path);
    EXPECT_EQ(flash_of(*f, 64), "Import failed") << c.what;
    EXPECT_TRUE(f->host->sent.empty()) << c.what;
    EXPECT_TRUE(f->window->record.record == record) << c.what;
    EXPECT_TRUE(current_view_rules().empty()) << c.what;
    EXPECT_EQ(f->window->paths[0], "C:\\keep") << c.what;
  }
}

TEST_F(SettingsExchange, AnEmptyObjectResetsEverythingButThePaths) {
  write_text(dir.path("e.json"), "{}");
  SettingsRecord record;
  record.osd = 0;
  record.layout = 0;
  set_view_rules({});
  auto f = window(record, {"C:\\keep"});
  import(*f, dir.path("e.json"));
  EXPECT_EQ(flash_of(*f, 64), "Imported");
  // The whole record must be back at its defaults, layout included. The reset button differs here,
  // as it keeps the layout and cover.
  EXPECT_TRUE(f->window->record.record == SettingsRecord{});
  EXPECT_EQ(current_view_rules(), default_layout_rules());
  // Record, rules and lists are sent even though the file names none of them. No path message
  // follows, because a path missing from the file leaves its slot alone.
  EXPECT_EQ(f->host->take_codes(), (std::vector<uint64_t>{3, 10, 8}));
  EXPECT_EQ(f->window->paths[0], "C:\\keep");
}

TEST_F(SettingsExchange, PathsFollowThePlatformAndWhatIsOnDisk) {
  ASSERT_TRUE(os::create_folders(dir.path("there")).ok());
  write_text(dir.path("a-file"), "x");
  // Each path is in a different state: an existing folder, a file where a folder belongs, a
  // missing editor, a missing folder whose parent is missing too, and an empty string. The
  // platform part is passed as ready text with its own comma, or left out.
  const auto file_with = [&](const std::string& platform) {
    return "{" + platform + "\"favorites_dir\": \"" + dir.path("there") + "\", \"favorites2_dir\": \"" +
           dir.path("a-file") + "\", \"editor\": \"" + dir.path("no-editor.exe") + "\", \"bookmarks_dir\": \"" +
           dir.path("gone/marks") + "\", \"temp_dir\": \"\"}";
  };
  write_text(dir.path("mac.json"), file_with("\"platform\": \"macos\", "));
  // A file without a platform entry still has its paths imported, unlike one that names another
  // system.
  write_text(dir.path("win.json"), file_with(""));
  {
    auto f = window();
    import(*f, dir.path("mac.json"));
    EXPECT_EQ(f->host->take_codes(), (std::vector<uint64_t>{3, 10, 8})) << "no path from another system";
    EXPECT_TRUE(f->host->offered.empty());
  }
  auto f = window();
  import(*f, dir.path("win.json"));
  EXPECT_EQ(flash_of(*f, 64), "Imported");
  EXPECT_EQ(f->window->paths[0], dir.path("there"));
  EXPECT_FALSE(f->window->paths[2]) << "a missing editor is dropped";
  // A file where a folder belongs and a missing folder are offered for creation.
  ASSERT_EQ(f->host->offered.size(), 1u);
  const std::vector<MissingFolder>& offered = f->host->offered[0];
  // Just the two unusable folders are offered. The empty temp_dir is neither set nor offered, and
  // the missing editor is not offered because it is a file.
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].label, "Second Favorites folder");
  EXPECT_EQ(offered[0].slot, 1);
  EXPECT_EQ(offered[1].label, "Bookmarks folder");
  EXPECT_EQ(offered[1].path, dir.path("gone/marks"));
  // The same two folders wait in the window until the answer comes; the next call gives it.
  ASSERT_EQ(f->window->pending_folders.size(), 2u);
  apply_picked_path_setting(*f->window, true);
  EXPECT_EQ(f->window->paths[3], dir.path("gone/marks"));
  // Slot 1 stays unset even after a yes, since a file already occupies that path. Slot 3 succeeds,
  // with its parent "gone" created along the way.
  EXPECT_FALSE(f->window->paths[1]);
}

TEST_F(SettingsExchange, TheEditorMustBeAFileAndSharesAreNeverLookedAt) {
  ASSERT_TRUE(os::create_folders(dir.path("a-folder.exe")).ok());
  // The backslashes are escaped twice, once for C++ and once for JSON: eight in this source are
  // four in the file and two in the value, which gives \\server\share\comics.
  write_text(dir.path("s.json"), "{\"osd\": false, \"favorites_dir\": \"\\\\\\\\server\\\\share\\\\comics\", "
                                 "\"favorites2_dir\": \"//server/share\", \"bookmarks_dir\": \"\\\\\\\\?\\\\C:\\\\x\", "
                                 "\"editor\": \"" + dir.path("a-folder.exe") + "\"}");
  auto f = window();
  import(*f, dir.path("s.json"));
  EXPECT_EQ(flash_of(*f, 64), "Imported");
  EXPECT_EQ(f->window->record.record.osd, 0) << "the rest is imported";
  // No path message is among the codes, so neither the share paths nor the folder named as an
  // editor was taken over.
  EXPECT_EQ(f->host->take_codes(), (std::vector<uint64_t>{3, 10, 8}));
  EXPECT_TRUE(f->host->offered.empty());
  const std::vector<std::string> warnings = settings_warnings();
  ASSERT_EQ(warnings.size(), 3u);
  // The warnings follow slot order and give the path as decoded from the JSON, with single escapes
  // removed.
  EXPECT_NE(warnings[0].find("\\\\server\\share\\comics"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("//server/share"), std::string::npos) << warnings[1];
}

TEST_F(SettingsExchange, AnImportNeverTurnsOnRememberedPasswordsAndNamesRefusedValues) {
  // One file serves two checks: a password setting that is valid but may not be switched on, and
  // two values that are refused.
  write_text(dir.path("p.json"), "{\"remember_passwords\": true, \"ui_scale\": 33, \"theme\": \"purple\"}");
  {
    auto f = window();
    import(*f, dir.path("p.json"));
    EXPECT_EQ(f->window->record.record.remember_passwords, 0);
    const std::vector<std::string> warnings = settings_warnings();
    // The refused values share one warning that names each setting, and the password setting does
    // not add a warning of its own.
    ASSERT_EQ(warnings.size(), 1u) << "one warning for every refused value";
    EXPECT_NE(warnings[0].find("ui_scale"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("theme"), std::string::npos) << warnings[0];
  }
  // Together the three imports show the rule: the setting ends up on only when it was on before
  // and the file says true. Off with true stays off, on with true stays on, and on with false
  // turns off.
  SettingsRecord on;
  on.remember_passwords = 1;
  {
    auto f = window(on);
    import(*f, dir.path("p.json"));
    EXPECT_EQ(f->window->record.record.remember_passwords, 1) << "kept on when it was on";
  }
  write_text(dir.path("off.json"), "{\"remember_passwords\": false}");
  auto f = window(on);
  import(*f, dir.path("off.json"));
  EXPECT_EQ(f->window->record.record.remember_passwords, 0) << "turning it off is allowed";
}

TEST_F(SettingsExchange, TheSharedReaderTakesAnyJsoncAndRefusesTheRest) {
  // A file with just "keys" is refused by the settings import but accepted by this reader, so the
  // check for the kind of file happens after reading.
  write_text(dir.path("k.json"), "{\"keys\": {}}");
  write_text(dir.path("blank.json"), "  \n");
  write_text(dir.path("bad.json"), "{");
  ASSERT_TRUE(read_settings_file_for_import(dir.path("k.json")).ok());
  // Blank text is a success without a root. A caller has to test the root before using it, and the
  // settings import is the one that turns this case into a failure.
  auto blank = read_settings_file_for_import(dir.path("blank.json"));
  ASSERT_TRUE(blank.ok());
  EXPECT_FALSE(blank->root);
  // Broken text and a missing file give the same error, so a caller cannot tell the two apart by
  // it.
  EXPECT_EQ(read_settings_file_for_import(dir.path("bad.json")).error(), AppMsg::SettingsImportFailed);
  EXPECT_EQ(read_settings_file_for_import(dir.path("none.json")).error(), AppMsg::SettingsImportFailed);
}

}  // namespace settings_import_export_test
}  // namespace velk::app
