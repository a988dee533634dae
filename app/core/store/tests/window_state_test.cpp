/*
 * Pins down how the saved window state is read from and written into its JSON document. Most tests
 * parse a small text, pass it to one reader and compare the result, so the tables double as a list
 * of accepted and rejected values. The writing tests lean on the setters' result: true means the
 * document changed and should be saved, false means there is nothing to save. Where saving
 * matters, a document loaded from a scratch folder goes to a SaveChannel, and the test inspects
 * the requests queued there.
 */
#include <gtest/gtest.h>

#include "app/core/store/window_state.h"
#include "app/core/tests/book_fixtures.h"
#include "app/core/tests/saved_requests.h"
#include "kit/core/jsonc_edit.h"

namespace velk::app {
namespace window_state_test {

using testing::ScratchFolder;
using testing::request_text;
using testing::sent_requests;

// A text that fails to parse is reported with its content, then replaced by an empty document so
// that the remaining cases still run. The empty string in the zoom lock table passes through here
// too, so it has to count as parsable.
kit::JsoncDocument doc_of(std::string_view text) {
  auto parsed = kit::jsonc_parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : kit::JsoncDocument{};
}

using Kind = ZoomLock::Kind;

// Positive numbers are clamped to 0.1 to 16, so 20 reads as 16 and 0.05 as 0.1, while zero and
// negatives mean no lock. With a repeated key the last one decides alone: "height" followed by
// "FIT" gives no lock, because the words are case-sensitive and there is no falling back to the
// earlier value.
TEST(WindowState, ZoomLockReadBack) {
  struct Case {
    const char* text;
    ZoomLock lock;
  };
  const Case cases[] = {
      {R"({"zoom_lock": 20})", {Kind::Factor, 16.0f}},
      {R"({"zoom_lock": 0.05})", {Kind::Factor, 0.1f}},
      {R"({"zoom_lock": 2.5})", {Kind::Factor, 2.5f}},
      {R"({"zoom_lock": 0})", {}},
      {R"({"zoom_lock": -1})", {}},
      {R"({"zoom_lock": "fit"})", {Kind::Fit}},
      {R"({"zoom_lock": "width"})", {Kind::Width}},
      {R"({"zoom_lock": "height", "zoom_lock": "FIT"})", {}},
      {R"({"zoom_lock": 3, "zoom_lock": "height"})", {Kind::Height}},
      {R"({"zoom_lock": false})", {}},
      {R"({"zoom_lock": true})", {}},
      {R"({"zoom_lock": [2]})", {}},
      {R"({})", {}},
      {R"([1])", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_state_zoom_lock(doc_of(c.text)), c.lock) << c.text;
}

TEST(WindowState, ZoomLockWrittenOnlyOnChange) {
  kit::JsoncDocument doc = doc_of("{\n  // mine\n  \"zoom_lock\": false\n}\n");
  // The stored false already reads as no lock, so setting an empty lock is no change.
  EXPECT_FALSE(state_set_zoom_lock(doc, {}));
  EXPECT_TRUE(state_set_zoom_lock(doc, {Kind::Factor, 2.0f}));
  EXPECT_FALSE(state_set_zoom_lock(doc, {Kind::Factor, 2.0f}));  // the same factor twice
  EXPECT_EQ(read_state_zoom_lock(doc), (ZoomLock{Kind::Factor, 2.0f}));
  EXPECT_TRUE(state_set_zoom_lock(doc, {Kind::Width}));
  EXPECT_EQ(read_state_zoom_lock(doc), (ZoomLock{Kind::Width}));
  EXPECT_TRUE(state_set_zoom_lock(doc, {}));
  // Edits are made in the text itself: the user's comment must outlive three rewrites of the
  // value, and clearing the lock writes false rather than removing the key.
  EXPECT_NE(doc.text.find("// mine"), std::string::npos);
  EXPECT_NE(doc.text.find("\"zoom_lock\": false"), std::string::npos);
}

TEST(WindowState, RepeatedLockIsSavedOnce) {
  ScratchFolder dir("state-lock");
  ConfigDocument doc = load_state_file(dir.path());
  SaveChannel channel;
  // The first pass changes the document and saves it; the next two find the same lock, get false
  // and skip the save, which leaves one request.
  for (int i = 0; i < 3; ++i)
    if (state_set_zoom_lock(doc.doc, {Kind::Fit})) save_state_file(doc, &channel, dir.path());
  const auto sent = sent_requests(channel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, dir.path("state.json"));
  EXPECT_EQ(read_state_zoom_lock(doc_of(request_text(sent[0]))), (ZoomLock{Kind::Fit}));
}

// The width is clamped to 280 to 400, and a missing or non-numeric value gives 320. The position
// lock needs a real true; the number 1 does not count.
TEST(WindowState, InfoWidthAndLockPosition) {
  struct Case {
    const char* text;
    float width;
  };
  const Case cases[] = {
      {R"({"info_width": 500})", 400.0f}, {R"({"info_width": 100})", 280.0f},
      {R"({"info_width": "350"})", 320.0f}, {R"({"info_width": 333.5})", 333.5f},
      {R"({})", 320.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(read_state_info_width(doc_of(c.text)), c.width) << c.text;
  EXPECT_TRUE(read_state_lock_position(doc_of(R"({"lock_position": true})")));
  EXPECT_FALSE(read_state_lock_position(doc_of(R"({"lock_position": 1})")));
  EXPECT_FALSE(read_state_lock_position(doc_of(R"({})")));
}

TEST(WindowState, Placements) {
  struct Case {
    const char* text;
    std::optional<WindowPlacement> placement;
  };
  // A frame needs exactly four whole numbers with a positive width and height, and its far edges
  // must fit in 32 bits. 2147483000 + 800 is 2147483800, above the limit of 2147483647, so it is
  // refused, while -2147483000 + 2147483600 is 600 and passes. A bad "maximized" does not spoil
  // the frame; it reads as false.
  const Case cases[] = {
      {R"({"window": {"frame": [10, -20, 800, 600], "maximized": true}})", WindowPlacement{10, -20, 800, 600, true}},
      {R"({"window": {"frame": [10, 20, 800, 600], "maximized": 1}})", WindowPlacement{10, 20, 800, 600, false}},
      {R"({"window": {"frame": [10, 20, 800, 600]}})", WindowPlacement{10, 20, 800, 600, false}},
      {R"({"window": {"frame": [10, 20, 800]}})", std::nullopt},
      {R"({"window": {"frame": [10, 20, 800, 600, 1]}})", std::nullopt},
      {R"({"window": {"frame": [10.5, 20, 800, 600]}})", std::nullopt},
      {R"({"window": {"frame": [10, 20, 0, 600]}})", std::nullopt},
      {R"({"window": {"frame": [10, 20, 800, -1]}})", std::nullopt},
      {R"({"window": {"frame": [2147483648, 20, 800, 600]}})", std::nullopt},
      // Edges beyond 32 bits would overflow the placement arithmetic.
      {R"({"window": {"frame": [2147483000, 20, 800, 600]}})", std::nullopt},
      {R"({"window": {"frame": [10, -2147483000, 800, 2147483600]}})", WindowPlacement{10, -2147483000, 800, 2147483600, false}},
      {R"({"window": {"frame": ["10", 20, 800, 600]}})", std::nullopt},
      {R"({"window": [10, 20, 800, 600]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_state_window_placement(doc_of(c.text)), c.placement) << c.text;
  const WindowPlacement p{-5, 7, 640, 480, true};
  EXPECT_EQ(window_placement_from_json(window_placement_to_json(p)), p);
}

TEST(WindowState, SettingsWindowPlacementWrittenOnChange) {
  kit::JsoncDocument doc = doc_of("{}");
  const WindowPlacement p{1, 2, 300, 400, false};
  EXPECT_TRUE(state_set_settings_window_placement(doc, p));
  EXPECT_FALSE(state_set_settings_window_placement(doc, p));
  EXPECT_EQ(read_state_settings_window_placement(doc), p);
}

TEST(WindowState, RecentCommands) {
  // Unknown names and non-strings are skipped one by one, so the valid entries around them keep
  // their order.
  kit::JsoncDocument doc = doc_of(R"({"recent_commands": ["Next", "NoSuchCommand", 3, "Prev"]})");
  const auto read = read_state_recent_commands(doc);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(command_name(read[0]), "Next");
  EXPECT_EQ(command_name(read[1]), "Prev");
  // "Prev" is already in the list, so pushing it moves it to the front instead of adding a second
  // copy.
  ASSERT_TRUE(state_push_recent_command(doc, read[1]));
  const auto pushed = read_state_recent_commands(doc);
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0], read[1]);
  EXPECT_EQ(pushed[1], read[0]);
}

TEST(WindowState, UnparsableOrUnreadableFileIsLeftAlone) {
  ScratchFolder dir("state-broken");
  ASSERT_TRUE(dir.run_here("printf '{\"zoom_lock\": 2,, oops' > state.json && cp state.json before.json"));
  ConfigDocument doc = load_state_file(dir.path());
  EXPECT_TRUE(doc.broken);
  EXPECT_EQ(read_state_zoom_lock(doc.doc), ZoomLock{});
  SaveChannel channel;
  // Whatever the setter answers here, no request may reach the channel, since saving would replace
  // a file the user could still repair by hand.
  if (state_set_zoom_lock(doc.doc, {Kind::Fit})) save_state_file(doc, &channel, dir.path());
  EXPECT_TRUE(sent_requests(channel).empty());
  EXPECT_TRUE(dir.run_here("cmp state.json before.json"));

  ScratchFolder folder("state-folder");
  // A folder named state.json makes the path exist yet be unreadable as a file, which must count
  // as broken and not as a missing file.
  ASSERT_TRUE(folder.run_here("mkdir state.json"));
  ConfigDocument unreadable = load_state_file(folder.path());
  EXPECT_TRUE(unreadable.broken);
  SaveChannel second;
  // Called without asking a setter first, which shows that save_state_file itself refuses a broken
  // document.
  save_state_file(unreadable, &second, folder.path());
  EXPECT_TRUE(sent_requests(second).empty());
}

}  // namespace window_state_test
}  // namespace velk::app
