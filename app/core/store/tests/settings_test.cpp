/*
 * Checks how settings are read from JSONC into a record, which values are refused, and how a
 * changed record is written back without disturbing the rest of the file. Most value tests parse a
 * string and never touch the disk. The file tests load from a scratch folder, change the record
 * and save it with the document that the load returned, as this document carries the comments, the
 * unknown keys and whether the file may be replaced. Warnings are read from the recent log lines,
 * so tests that count them clear the log first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/store/settings.h"
#include "app/core/tests/book_fixtures.h"
#include "app/core/tests/saved_requests.h"
#include "kit/core/jsonc_edit.h"

namespace velk::app {
namespace settings_test {

using testing::ScratchFolder;

// A parse error fails the test but still returns an empty document, so the checks that follow can
// run without a missing value.
kit::JsoncDocument parse(std::string_view text) {
  auto doc = kit::jsonc_parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc.ok() ? std::move(doc).value() : kit::JsoncDocument{};
}

SettingsRead read(std::string_view text) { return settings_from_json(parse(text)); }

// A folder also gives "<unreadable>". Comparing this text before and after therefore can't show
// that a folder survived, which needs a check of its own.
std::string file_text(const std::string& path) {
  auto bytes = read_file_or_pending(path);
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// Filters by level and category, so lines logged by other parts don't upset the exact counts.
std::vector<std::string> warnings() {
  std::vector<std::string> out;
  for (const LogLine& line : recent_log_lines())
    if (line.level == LogLevel::Warning && line.category == LogCategory::Settings) out.push_back(line.text);
  return out;
}

TEST(Settings, Defaults) {
  const SettingsRecord r = read("").record;
  EXPECT_EQ(r.ui_scale, 100u);
  EXPECT_EQ(r.background, 0x1e1e1eu);
  EXPECT_EQ(r.bar_opacity, 96u);
  EXPECT_EQ(r.layout, 2);
  EXPECT_EQ(r.cover, 1);
  EXPECT_EQ(r.wheel_speed, 1);
  EXPECT_EQ(r.sdr_hdr, 1);
  EXPECT_EQ(r.title_text(), kDefaultTitle);
  EXPECT_EQ(r.has_title_custom, 0);
}

TEST(Settings, LayoutAndDirection) {
  struct Case {
    const char* json;
    uint8_t layout;
    std::vector<std::string> rejected;
  };
  // Layout and direction combine into one number: "double" is 1 from right to left, the default,
  // and 0 with "ltr", whatever the order of the two members. A refused direction is listed and the
  // default used, so the fourth case gives 1.
  const Case cases[] = {
      {R"({"layout": "double"})", 1, {}},
      {R"({"layout": "double", "direction": "ltr"})", 0, {}},
      {R"({"direction": "ltr", "layout": "double"})", 0, {}},
      {R"({"layout": "double", "direction": "LTR"})", 1, {"direction"}},
      {R"({"layout": "webtoon"})", 4, {}},
      {R"({"layout": "Double"})", 2, {"layout"}},
  };
  for (const Case& c : cases) {
    const SettingsRead r = read(c.json);
    EXPECT_EQ(r.record.layout, c.layout) << c.json;
    EXPECT_EQ(r.rejected, c.rejected) << c.json;
  }
}

TEST(Settings, ValuesAcceptedAndRejected) {
  struct Case {
    const char* json;
    bool accepted;
  };
  // Numbers count by value, so 125.0 and 1.25e2 are both 125, but 110 is refused and so is the
  // string "125". Cover takes a real boolean. A colour needs "#" and six characters, and words
  // must match in case.
  const Case cases[] = {
      {R"({"ui_scale": 125})", true},     {R"({"ui_scale": 125.0})", true}, {R"({"ui_scale": 1.25e2})", true},
      {R"({"ui_scale": 110})", false},    {R"({"ui_scale": "125"})", false}, {R"({"page_gap": -4})", false},
      {R"({"page_gap": 16})", true},      {R"({"bar_opacity": 96.5})", false},
      {R"({"background": "#1E1E1E"})", true}, {R"({"background": "#abc"})", false},
      {R"({"background": "#12345g"})", false}, {R"({"background": "#+12345"})", true},
      {R"({"cover": "true"})", false},   {R"({"cover": null})", false}, {R"({"cover": false})", true},
      {R"({"theme": "Light"})", false},  {R"({"cache": "2gb"})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.json).rejected.empty(), c.accepted) << c.json;
  EXPECT_EQ(read(R"({"ui_scale": 1.25e2})").record.ui_scale, 125u);
  // The plus takes one of the six places, which leaves the five digits 12345.
  EXPECT_EQ(read(R"({"background": "#+12345"})").record.background, 0x12345u);
  // When a member appears twice the last one counts: "light" would be 1, "system" is 2.
  EXPECT_EQ(read(R"({"theme": "light", "theme": "system"})").record.theme, 2);
  EXPECT_EQ(read(R"({"book_end": "ask"})").record.book_end, 3);
}

TEST(Settings, RejectedKeysInReadingOrder) {
  // The list follows the order in which the reader looks up its keys, not the order in the text,
  // where bar_opacity comes first.
  EXPECT_EQ(read(R"({"bar_opacity": 1, "cover": 1, "direction": 5})").rejected,
            (std::vector<std::string>{"direction", "cover", "bar_opacity"}));
}

TEST(Settings, TitlesAreCutAtACharacter) {
  // Titles hold 200 bytes, so 50 of these 250 letters are dropped.
  const std::string ascii(250, 'a');
  SettingsRecord r = read(R"({"title": ")" + ascii + R"("})").record;
  EXPECT_EQ(r.title_text(), std::string(200, 'a'));
  // 199 bytes and then a three-byte character: it does not fit.
  const std::string cut = std::string(199, 'b') + "\xED\x95\x9C";
  r = read(R"({"title_custom": ")" + cut + R"("})").record;
  // 199 bytes plus 3 make 202, over the 200 allowed. The whole character goes, because keeping one
  // of its bytes would leave broken UTF-8.
  EXPECT_EQ(r.title_custom_text(), std::string(199, 'b'));
  EXPECT_EQ(r.has_title_custom, 1);
}

TEST(Settings, ANewFileInSaveOrderWithPlatformLast) {
  ScratchFolder dir("settings-new");
  clear_recent_log_lines();
  LoadedSettings loaded = load_settings(dir.path());
  EXPECT_TRUE(warnings().empty());
  loaded.record.background = 0x1E1E1E;
  // No sender is given here, so there is no queue to wait for before the file is read back.
  save_settings(nullptr, dir.path(), loaded.record, true, loaded.document);
  const std::string text = file_text(dir.path("settings.json"));
  auto doc = parse(text);
  ASSERT_TRUE(doc.root);
  const auto* members = doc.root->as_object();
  ASSERT_NE(members, nullptr);
  ASSERT_EQ(members->size(), 53u);  // no title_custom until one is set
  // The record's single layout number is written as two members, layout and direction, so the
  // count of members doesn't match the count of fields.
  EXPECT_EQ(members->front().key, "layout");
  EXPECT_EQ((*members)[1].key, "direction");
  EXPECT_EQ((*members)[29].key, "page_gap");
  EXPECT_EQ(members->back().key, "platform");
  // Colours are written in lower case, although reading takes upper case too.
  EXPECT_NE(text.find("\"#1e1e1e\""), std::string::npos);
  // What was written reads back as the same record.
  const SettingsRead again = settings_from_json(doc);
  EXPECT_TRUE(again.rejected.empty());
  EXPECT_EQ(again.record.title_text(), kDefaultTitle);
}

TEST(Settings, SavingKeepsCommentsAndUnknownKeys) {
  ScratchFolder dir("settings-edit");
  ASSERT_TRUE(dir.run_here("printf '{\\n  // mine\\n  \"theme\": \"light\",\\n  \"extra\": 1\\n}\\n' > settings.json"));
  LoadedSettings loaded = load_settings(dir.path());
  EXPECT_EQ(loaded.record.theme, 1);
  loaded.record.theme = 0;
  loaded.record.layout = 4;
  // Edits the loaded document in place. Writing the record from scratch would lose the user's
  // comment and the key "extra".
  save_settings(nullptr, dir.path(), loaded.record, false, loaded.document);
  const std::string text = file_text(dir.path("settings.json"));
  EXPECT_NE(text.find("// mine"), std::string::npos);
  EXPECT_NE(text.find("\"extra\": 1"), std::string::npos);
  const SettingsRead again = settings_from_json(parse(text));
  EXPECT_EQ(again.record.theme, 0);
  EXPECT_EQ(again.record.layout, 4);
  // Layout 4 says nothing about direction, so the false passed to the save has to arrive as "ltr".
  // Without a valid "ltr" the direction reads as right to left.
  EXPECT_FALSE(settings_direction_rtl(parse(text)));
}

TEST(Settings, RejectedValuesAreLogged) {
  ScratchFolder dir("settings-rejected");
  ASSERT_TRUE(dir.run_here("echo '{\"ui_scale\": 110, \"cover\": null}' > settings.json"));
  clear_recent_log_lines();
  load_settings(dir.path());
  // The warnings come in the reader's order, cover before ui_scale, and show the value as it stood
  // in the file.
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "settings.json: cover = null - not a value it can take: its default is used",
                            "settings.json: ui_scale = 110 - not a value it can take: its default is used"}));
}

// A file it cannot use stays as the user left it, whatever changes.
void expect_left_alone(ScratchFolder& dir, const std::string& setup, const std::string& warning_part) {
  ASSERT_TRUE(dir.run_here(setup));
  const std::string before = file_text(dir.path("settings.json"));
  clear_recent_log_lines();
  {
    // The save thread lives in this inner scope, so it is gone before the file is compared below.
    auto queue = std::make_unique<testing::SaveThread>();
    ASSERT_TRUE(queue->running());
    LoadedSettings loaded = load_settings(dir.path());
    const auto logged = warnings();
    // Stops the helper if the count is wrong, as logged[0] would not exist in an empty list.
    ASSERT_EQ(logged.size(), 1u) << setup;
    EXPECT_NE(logged[0].find(warning_part), std::string::npos) << logged[0];
    // The setups that contain "light" would give 1 if part of the file were used. The default 0
    // shows that nothing was taken from it.
    EXPECT_EQ(loaded.record.theme, 0);
    loaded.record.theme = 1;
    save_settings(queue->sender(), dir.path(), loaded.record, true, loaded.document);
    // A second change makes sure that the refusal lasts beyond the first save.
    loaded.record.topmost = 1;
    save_settings(queue->sender(), dir.path(), loaded.record, true, loaded.document);
  }
  EXPECT_EQ(file_text(dir.path("settings.json")), before) << setup;
}

TEST(Settings, AnUnparsableFileStaysByteForByte) {
  ScratchFolder dir("settings-broken");
  // The doubled comma breaks the syntax after a valid theme. The comment and the CRLF are there to
  // show that nothing gets tidied.
  expect_left_alone(dir, "printf '{\"theme\": \"light\",, // oops\\r\\n' > settings.json",
                    "not JSONC: opened with the defaults, and left as it is");
}

TEST(Settings, AFolderInItsPlaceIsNotReplaced) {
  ScratchFolder dir("settings-folder");
  expect_left_alone(dir, "mkdir settings.json", "opened with the defaults, and left as it is");
  // Needed because the helper's comparison sees "<unreadable>" both before and after for a folder.
  EXPECT_TRUE(os::path_info(dir.path("settings.json"))->folder);
}

TEST(Settings, AFileOverTheCapIsNotReadAndKept) {
  // Valid JSONC of 64 MiB: a value it would accept, then spaces.
  ScratchFolder dir("settings-huge");
  // The opening text has 17 bytes and the brace 1, so 17 + 67108864 + 1 gives the 67108882 in the
  // warning.
  expect_left_alone(dir,
                    "{ printf '{\"theme\": \"light\"'; head -c 67108864 /dev/zero | tr '\\0' ' '; "
                    "printf '}'; } > settings.json",
                    "67108882 bytes, more than the 4194304 read - opened with the defaults, and left as it is");
  // Just under the cap it is read.
  ScratchFolder small("settings-at-cap");
  // 17 + 4194286 + 1 is exactly 4194304, so a file of the limit's own size is still read. The stat
  // check makes sure of that size.
  ASSERT_TRUE(small.run_here("{ printf '{\"theme\": \"light\"'; head -c 4194286 /dev/zero | tr '\\0' ' '; "
                             "printf '}'; } > settings.json && test $(stat -c %s settings.json) = 4194304"));
  clear_recent_log_lines();
  EXPECT_EQ(load_settings(small.path()).record.theme, 1);
  EXPECT_TRUE(warnings().empty());
}

TEST(Settings, ARootThatIsNoObjectIsReportedAndKept) {
  ScratchFolder dir("settings-array");
  // This is valid JSONC, so it is the array at the root, and not the syntax, that makes it
  // unusable.
  expect_left_alone(dir, "echo '[\"theme\", \"light\"]' > settings.json", "not an object");
}

// A file with a byte that is not UTF-8 stays as it is until a setting
// changes; then it is kept beside the new one.
TEST(Settings, AFileNotReadInFullIsKeptBesideTheFirstSave) {
  ScratchFolder dir("settings-latin1");
  // The octal 351 puts in a single byte that isn't valid UTF-8. The whole text is one line, so
  // leaving out that line loses everything. The copy "mine" keeps the original bytes for the
  // comparisons.
  ASSERT_TRUE(dir.run_here("printf '{\"theme\": \"light\", \"title\": \"caf\\351\"}' > settings.json && "
                           "cp settings.json mine"));
  clear_recent_log_lines();
  auto queue = std::make_unique<testing::SaveThread>();
  ASSERT_TRUE(queue->running());
  LoadedSettings loaded = load_settings(dir.path());
  EXPECT_EQ(warnings(), (std::vector<std::string>{dir.path("settings.json") +
                                                  ": left out 1 lines that weren't UTF-8"}));
  // Loading alone must not touch the file; it is set aside only when a save is about to replace
  // it.
  EXPECT_TRUE(dir.run_here("cmp settings.json mine"));
  loaded.record.topmost = 1;
  save_settings(queue->sender(), dir.path(), loaded.record, true, loaded.document);
  // Waits for the queued work, so both files are in place before they are looked at.
  queue->finish();
  EXPECT_TRUE(dir.run_here("cmp settings.json.bad mine"));
  const std::string saved = file_text(dir.path("settings.json"));
  EXPECT_EQ(settings_from_json(parse(saved)).record.topmost, 1);
  EXPECT_EQ(warnings().back(), dir.path("settings.json") + " wasn't read in full: kept as " +
                                   dir.path("settings.json.bad") + ", and saved anew");
}

TEST(Settings, UnicodeFilesAreReadAsTheirText) {
  ScratchFolder dir("settings-utf16");
  // The pipeline checks for the byte order mark ff fe, so the setup fails clearly if iconv writes
  // UTF-16 another way.
  ASSERT_TRUE(dir.run_here("printf '{\"theme\": \"light\", \"title\": \"\xed\x95\x9c\"}' | "
                           "iconv -f UTF-8 -t UTF-16 > settings.json && head -c 2 settings.json | od -An -tx1 | "
                           "grep -q 'ff fe'"));
  clear_recent_log_lines();
  const LoadedSettings loaded = load_settings(dir.path());
  EXPECT_EQ(loaded.record.theme, 1);
  EXPECT_EQ(loaded.record.title_text(), "\xed\x95\x9c");
  // Converting from UTF-16 loses nothing, so the stored file needs no copy beside the next save.
  EXPECT_FALSE(loaded.document.keep_stored);
  EXPECT_TRUE(warnings().empty());
}

TEST(Settings, ExtensionLists) {
  const auto doc = parse(R"({"image_exts_extra": ["*.JPG", ".png", "jpg", "a b", 5]})");
  // "*.JPG" and ".png" are reduced to lower-case names, and the later "jpg" is then a duplicate.
  // "a b" and the number 5 are dropped without spoiling the list.
  EXPECT_EQ(read_extension_list_setting(doc, "image_exts_extra"), (std::vector<std::string>{"jpg", "png"}));
  EXPECT_TRUE(read_extension_list_setting(doc, "image_exts_hidden").empty());
  auto edited = parse("{}");
  ASSERT_TRUE(jsonc_set_string_list(edited, "image_exts_hidden", {"tga", "pcx"}));
  EXPECT_EQ(json_member_strings(edited, "image_exts_hidden"), (std::vector<std::string>{"tga", "pcx"}));
  // Here a missing key gives no value at all, while read_extension_list_setting returns an empty
  // list for one.
  EXPECT_FALSE(json_member_strings(edited, "missing"));
}

TEST(Settings, StringsAndDirection) {
  const auto doc = parse(R"({"editor": "C:\\e.exe", "temp_dir": 3, "direction": "LTR"})");
  EXPECT_EQ(settings_get_string(doc, "editor"), "C:\\e.exe");
  EXPECT_FALSE(settings_get_string(doc, "temp_dir"));
  // "LTR" isn't the exact word, so the direction stays right to left, the same default that the
  // layout test relies on.
  EXPECT_TRUE(settings_direction_rtl(doc));
  EXPECT_FALSE(settings_direction_rtl(parse(R"({"direction": "ltr"})")));
}

}  // namespace settings_test
}  // namespace velk::app
