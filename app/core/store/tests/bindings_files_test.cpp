/*
 * Checks how key and mouse bindings are read from JSONC text, turned back into entries, saved and
 * exported. Small helpers wrap table members into a document, so the reading tests work in memory,
 * while the later tests lay real keys.json and mouse.json files in a scratch folder with shell
 * commands. Saves are given no sender, so their text waits in `PendingSaves`, where the file
 * helper finds it. The recent log lines and the current bindings outlive a single test, so tests
 * clear the log before counting its lines, and the one that unbinds a mouse gesture restores the
 * defaults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/store/bindings_files.h"
#include "app/core/tests/book_fixtures.h"
#include "kit/core/key_chord.h"

namespace velk::app {
namespace bindings_files_test {

using testing::ScratchFolder;
using kit::KeyChord;

// Text that does not parse fails the test with the text shown, then gives an empty document, so
// the caller goes on without taking the value of an error.
kit::JsoncDocument parse(std::string_view text) {
  auto doc = kit::jsonc_parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc.ok() ? std::move(doc).value() : kit::JsoncDocument{};
}

KeyChord chord(std::string_view text) { return kit::parse_key_chord(text).value(); }

// Takes just the members of the "keys" object, so a case with duplicate names or odd order reaches
// the reader as written.
std::vector<UserKeyBinding> keys(std::string_view members) {
  return read_key_bindings(parse(std::string("{\"keys\": {") + std::string(members) + "}}"));
}

// Reads through `read_file_or_pending`, since a save queued without a sender stays in
// `PendingSaves` and a plain read of the disk would miss it. With nothing queued it gives the
// stored bytes.
std::string file_text(const std::string& path) {
  auto bytes = read_file_or_pending(path);
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

TEST(BindingsFiles, KeyTableEdgeCases) {
  struct Case {
    const char* what;
    const char* members;
    std::vector<UserKeyBinding> rows;
  };
  // A row with an empty chord list (the command is unbound) differs from no row at all (the
  // built-in chords stay). One element that cannot be used drops its whole member: "A" beside the
  // number 5 gives no row. Such a dropped member does not replace an earlier good one, so "A"
  // survives a later "Nope+". A later good member takes over both the chords and the place: Prev,
  // Next, Prev gives Next first, then Prev with "Q".
  const Case cases[] = {
      {"an empty array unbinds", R"("Next": [])", {{CommandId::Next, {}}}},
      {"a switched-off empty array changes nothing", R"("-Next": [])", {}},
      {"a switched-off member changes nothing", R"("-Next": ["A"])", {}},
      {"the last member counts", R"("Next": ["A"], "Next": ["B"])", {{CommandId::Next, {chord("B")}}}},
      {"an unparsable later member keeps the first", R"("Next": ["A"], "Next": ["Nope+"])",
       {{CommandId::Next, {chord("A")}}}},
      {"a when condition drops the member", R"("Next": ["A", {"key": "B", "when": "viewer"}])", {}},
      {"a blank when binds", R"("Next": [{"key": "B", "when": "  "}])", {{CommandId::Next, {chord("B")}}}},
      {"a sequence drops the member", R"("Next": ["Ctrl+K, Ctrl+S"])", {}},
      {"names are compared exactly", R"("next": ["A"])", {}},
      {"blanks around the name", "\" Next\\u00a0\": [\"A\"]", {{CommandId::Next, {chord("A")}}}},
      {"Escape cannot change", R"("Escape": ["A"])", {}},
      {"a repeated chord counts once", R"("Next": ["A", "A", "B"])", {{CommandId::Next, {chord("A"), chord("B")}}}},
      {"the order of last mention", R"("Prev": ["P"], "Next": ["N"], "Prev": ["Q"])",
       {{CommandId::Next, {chord("N")}}, {CommandId::Prev, {chord("Q")}}}},
      {"not an array", R"("Next": "A")", {}},
      {"a number element", R"("Next": ["A", 5])", {}},
  };
  for (const Case& c : cases) {
    const auto rows = keys(c.members);
    // The sizes are asserted before the loop, because it indexes the expected rows by the position
    // of the rows read.
    ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].command, c.rows[i].command) << c.what;
      EXPECT_EQ(rows[i].chords, c.rows[i].chords) << c.what;
    }
  }
  // A "keys" value that is no object, or a root that is no object, reads as no bindings instead of
  // failing.
  EXPECT_TRUE(read_key_bindings(parse(R"({"keys": ["Next"]})")).empty());
  EXPECT_TRUE(read_key_bindings(parse(R"([1])")).empty());
}

// The platform name is compared with its case: "Windows" counts as foreign while "windows" is this
// one. A missing name or one that is not text makes no claim, so the file's bindings are used.
TEST(BindingsFiles, ForeignPlatform) {
  EXPECT_EQ(bindings_foreign_platform(parse(R"({"platform": "Windows"})")), "Windows");
  EXPECT_EQ(bindings_foreign_platform(parse(R"({"platform": "macos"})")), "macos");
  EXPECT_FALSE(bindings_foreign_platform(parse(R"({"platform": "windows"})")));
  EXPECT_FALSE(bindings_foreign_platform(parse(R"({"platform": 1})")));
  EXPECT_FALSE(bindings_foreign_platform(parse(R"({})")));
}

TEST(BindingsFiles, MouseSet) {
  // The set holds one command number per gesture; the checks below use index 1 for "Middle" and
  // index 3 for "Back".
  const MouseBindings defaults = default_mouse_bindings();
  EXPECT_EQ(defaults, (MouseBindings{43, 43, 48, 1, 0, 13, 12}));
  auto read = [](std::string_view members) {
    return read_mouse_bindings(parse(std::string("{\"mouse\": {") + std::string(members) + "}}"));
  };
  // Null is what unbinds a gesture. A blank text, a number, an unknown gesture name or a refused
  // command leaves the default in place, so "Back" stays 1 for both "Escape" and "Nothing".
  EXPECT_EQ(read(R"("Middle": null)")[1], kNoCommand);
  EXPECT_EQ(read(R"("Middle": "  ")")[1], 43);
  EXPECT_EQ(read(R"("Middle": 5)")[1], 43);
  EXPECT_EQ(read(R"("middle": null)"), defaults);
  EXPECT_EQ(read(R"("Back": "Escape")")[3], 1);
  EXPECT_EQ(read(R"("Back": "Nothing")")[3], 1);
  // Of two usable members for one gesture the later one counts, as in the key table.
  EXPECT_EQ(read(R"("Back": " NextBook ", "Back": "Palette")")[3], uint8_t(CommandId::Palette));
  EXPECT_EQ(read_mouse_bindings(parse(R"({"mouse": []})")), defaults);
}

TEST(BindingsFiles, Entries) {
  // The entries keep the order of the rows given, and an unbound command is written as an empty
  // array, which reads back as unbound.
  const auto entries = key_binding_entries({{CommandId::Prev, {chord("Ctrl+Shift+A")}}, {CommandId::Next, {}}});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "Prev");
  EXPECT_EQ(*entries[0].second.as_array()->at(0).as_string(), "Ctrl+Shift+A");
  EXPECT_TRUE(entries[1].second.as_array()->empty());
  MouseBindings mouse = default_mouse_bindings();
  // Gestures equal to their default give no entry, so an untouched set writes nothing; the two
  // changed below give exactly two entries.
  EXPECT_TRUE(mouse_binding_entries(mouse).empty());
  mouse[1] = kNoCommand;
  mouse[6] = uint8_t(CommandId::Exit);
  const auto mouse_entries = mouse_binding_entries(mouse);
  ASSERT_EQ(mouse_entries.size(), 2u);
  EXPECT_EQ(mouse_entries[0].first, "Middle");
  EXPECT_TRUE(mouse_entries[0].second.is_null());
  EXPECT_EQ(*mouse_entries[1].second.as_string(), "Exit");
}

TEST(BindingsFiles, SetCommandChords) {
  const auto builtin = default_key_chords(CommandId::Next);
  // At least two built-in chords are needed for the reversal further down to make a different
  // list.
  ASSERT_GE(builtin.size(), 2u);
  // Exit is set before Next, so finding Next first shows that the rows are sorted and not merely
  // appended.
  std::vector<UserKeyBinding> rows = set_command_chords({}, CommandId::Exit, {chord("Q")});
  rows = set_command_chords(rows, CommandId::Next, {chord("N")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].command, CommandId::Next);  // in table order
  // Giving a command its built-in chords removes its row: of Next and Exit only Exit is left.
  EXPECT_EQ(set_command_chords(rows, CommandId::Next, builtin).size(), 1u);
  auto reversed = builtin;
  std::reverse(reversed.begin(), reversed.end());
  // The order of the chords matters: the built-in ones reversed count as the user's own choice, so
  // the row for Next stays.
  EXPECT_EQ(set_command_chords(rows, CommandId::Next, reversed).size(), 2u);
}

TEST(BindingsFiles, SavingBuiltInKeysRemovesTheMember) {
  ScratchFolder dir("bindings-save");
  // The stored "keys" object holds a switched-off member and a live one, beside a comment that has
  // to survive the save.
  ASSERT_TRUE(dir.run_here("printf '{\\n  // mine\\n  \"keys\": {\"-Next\": [\"A\"], \"Prev\": [\"B\"]}\\n}\\n' > keys.json"));
  ConfigDocument doc = read_bindings_json(dir.path("keys.json"), "keys.json");
  // No entries means the built-in set, so the whole "keys" member goes, the switched-off "-Next"
  // with it.
  apply_binding_entries(doc.doc, "keys", key_binding_entries({}));
  save_json_with_platform(doc, nullptr, dir.path("keys.json"));
  const std::string text = file_text(dir.path("keys.json"));
  EXPECT_EQ(text.find("\"keys\""), std::string::npos) << text;
  EXPECT_NE(text.find("// mine"), std::string::npos);
  EXPECT_NE(text.find("\"platform\": \"windows\""), std::string::npos);
}

TEST(BindingsFiles, StartUp) {
  ScratchFolder dir("bindings-start");
  // keys.json names a foreign platform and is set aside with one log line; mouse.json names none,
  // so its unbound Right is applied.
  ASSERT_TRUE(dir.run_here("echo '{\"platform\": \"Windows\", \"keys\": {\"Next\": [\"A\"]}}' > keys.json && "
                           "echo '{\"mouse\": {\"Right\": null}}' > mouse.json"));
  clear_recent_log_lines();
  auto [keys_doc, mouse_doc] = load_bindings(dir.path());
  ASSERT_EQ(recent_log_lines().size(), 1u);
  EXPECT_EQ(recent_log_lines()[0].text, "keys.json: made on Windows - its keys aren't used here");
  EXPECT_TRUE(current_key_bindings().empty());
  EXPECT_EQ(mouse_gesture_command(MouseGesture::Right), kNoCommand);
  // The mouse set is process-wide, so the defaults are put back; otherwise Right would stay
  // unbound after this part.
  set_mouse_bindings(default_mouse_bindings());

  ScratchFolder empty("bindings-empty");
  clear_recent_log_lines();
  // An empty keys.json and a missing mouse.json are both documents without a value, which is no
  // problem worth a log line.
  ASSERT_TRUE(empty.run_here("touch keys.json"));
  load_bindings(empty.path());
  EXPECT_TRUE(recent_log_lines().empty());
}

TEST(BindingsFiles, BrokenFilesAreNeverWrittenBack) {
  ScratchFolder dir("bindings-broken");
  // Two ways to be broken: keys.json is cut off in mid-object, and mouse.json is a folder, which
  // cannot be read as a file.
  ASSERT_TRUE(dir.run_here("printf '{\"keys\": {' > keys.json && mkdir mouse.json"));
  clear_recent_log_lines();
  auto [keys_doc, mouse_doc] = load_bindings(dir.path());
  ASSERT_EQ(recent_log_lines().size(), 2u);
  EXPECT_NE(recent_log_lines()[0].text.find("keys.json: line 1, column"), std::string::npos);
  EXPECT_NE(recent_log_lines()[0].text.find("not JSONC: the defaults are used, and it is left as it is"),
            std::string::npos);
  EXPECT_NE(recent_log_lines()[1].text.find("the defaults are used, and it is left as it is"), std::string::npos);
  EXPECT_EQ(current_mouse_bindings(), default_mouse_bindings());
  // The document is changed and saved on purpose: a broken one has to drop the save, or the user's
  // text would be replaced by the few members known here.
  apply_binding_entries(keys_doc.doc, "keys", key_binding_entries({{CommandId::Next, {chord("A")}}}));
  save_json_with_platform(keys_doc, nullptr, dir.path("keys.json"));
  save_json_with_platform(mouse_doc, nullptr, dir.path("mouse.json"));
  // Nothing was queued for the path, so this is the stored text, still cut off where it was.
  EXPECT_EQ(file_text(dir.path("keys.json")), "{\"keys\": {");
  EXPECT_TRUE(os::path_info(dir.path("mouse.json"))->folder);
}

TEST(BindingsFiles, FilesOverTheCapAreNotReadAndKept) {
  ScratchFolder dir("bindings-huge");
  // Each file is 11 bytes of opening text, 8388608 blanks and a closing brace, 8388620 bytes in
  // all against a cap of 4194304. The text is valid JSONC, so its size is the one reason to refuse
  // it.
  ASSERT_TRUE(dir.run_here("for f in keys mouse; do { printf '{\"keys\": {}'; head -c 8388608 /dev/zero | "
                           "tr '\\0' ' '; printf '}'; } > $f.json; done"));
  // This read has no cap, so the whole text is at hand for the comparison after the attempted
  // save.
  const std::string before = file_text(dir.path("keys.json"));
  clear_recent_log_lines();
  auto [keys_doc, mouse_doc] = load_bindings(dir.path());
  ASSERT_EQ(recent_log_lines().size(), 2u);
  for (const LogLine& line : recent_log_lines()) {
    EXPECT_EQ(line.level, LogLevel::Warning);
    EXPECT_NE(line.text.find("8388620 bytes, more than the 4194304 read - the defaults are used, and it is left as it is"),
              std::string::npos)
        << line.text;
  }
  EXPECT_TRUE(keys_doc.broken);
  EXPECT_TRUE(mouse_doc.broken);
  EXPECT_EQ(current_mouse_bindings(), default_mouse_bindings());
  apply_binding_entries(keys_doc.doc, "keys", key_binding_entries({{CommandId::Next, {chord("A")}}}));
  save_json_with_platform(keys_doc, nullptr, dir.path("keys.json"));
  EXPECT_EQ(file_text(dir.path("keys.json")), before);
}

TEST(BindingsFiles, ExportTakesTheQueuedText) {
  ScratchFolder dir("bindings-export");
  const std::string source = dir.path("mouse.json");
  const std::string pending = "{ /* kept */ \"other\": 1 }";
  // mouse.json is never written to disk here; its text exists only in `PendingSaves`. An export
  // that read the disk would lose the comment and the "other" member.
  queue_file_save(nullptr, source, std::vector<uint8_t>(pending.begin(), pending.end()));
  MouseBindings mouse = default_mouse_bindings();
  mouse[0] = kNoCommand;
  ASSERT_TRUE(write_bindings_file(source, dir.path("out/export.json"), "mouse", mouse_binding_entries(mouse)).ok());
  auto exported = parse(file_text(dir.path("out/export.json")));
  // The exported set reads back equal, the unbound first gesture included.
  EXPECT_EQ(read_mouse_bindings(exported), mouse);
  EXPECT_FALSE(bindings_foreign_platform(exported));
  EXPECT_NE(exported.text.find("/* kept */"), std::string::npos);
  // A source that does not exist is exported as the built-in set instead of failing.
  ASSERT_TRUE(write_bindings_file(dir.path("none.json"), dir.path("e2.json"), "keys", {}).ok());
  // The built-in set exported: an empty "keys" object beside "platform".
  const kit::JsoncDocument e2 = parse(file_text(dir.path("e2.json")));
  EXPECT_EQ(e2.root->as_object()->size(), 2u);
  const kit::JsoncNode* keys = kit::jsonc_node_get(*e2.root, "keys");
  ASSERT_TRUE(keys && keys->as_object());
  EXPECT_TRUE(keys->as_object()->empty());
}

// For out/keys.json `temporary_save_path` gives out/keys.tmp, a name the user may already have in
// a folder of their choosing. Writing through it would destroy that file, so its text is checked
// after the export.
TEST(BindingsFiles, ExportLeavesATmpFileBesideTheChosenOneAlone) {
  ScratchFolder dir("bindings-export-tmp");
  ASSERT_TRUE(dir.run_here("mkdir out && echo mine > out/keys.tmp"));
  ASSERT_TRUE(write_bindings_file(dir.path("none.json"), dir.path("out/keys.json"), "keys", {}).ok());
  EXPECT_EQ(file_text(dir.path("out/keys.tmp")), "mine\n");
  EXPECT_TRUE(bindings_foreign_platform(parse(file_text(dir.path("out/keys.json")))) == std::nullopt);
}

}  // namespace bindings_files_test
}  // namespace velk::app
