/*
 * Checks the text field from input to effect: scripted clicks, keys, characters and composition
 * messages go through the window's dispatch, and the results are read from the field's text, its
 * undo history, the posted lines and the recording host. A field has to be clicked first, since
 * keys go to the focused node. The blink and paint tests call tick and paint directly and look at
 * the recorded painter calls by count and position, so a change in what paint emits, or in its
 * order, shows up there.
 */
#include "kit/ui/widgets/text_input.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "kit/ui/tests/text_harness.h"

namespace velk::kit {
namespace text_input_test {

using Lines = std::vector<std::string>;
// Virtual-key codes; letter keys are sent as the uppercase character, such as 'Z'.
constexpr uint16_t kBackspace = 8, kEnter = 13, kTab = 9, kEnd = 35, kLeft = 37;
constexpr Modifiers kCtrl{.ctrl = 1};
constexpr Modifiers kShift{.shift = 1};

// Searches from the newest call back, so the latest report wins; the result is empty if the host
// never got one.
std::string last_state_report(const test::FakeHost& host) {
  for (auto it = host.calls.rbegin(); it != host.calls.rend(); ++it) {
    if (it->starts_with("text-input-state")) return *it;
  }
  return {};
}

// Sends the right button's press and release before the menu event, so the field has already
// handled the click when the menu is asked for.
void open_menu(test::TextHarness& h, float x, float y) {
  h.click(x, y, 1, 1);
  InputEvent menu = InputEvent::of(InputKind::ContextMenu);
  menu.has_position = true;
  menu.x = x;
  menu.y = y;
  h.send(std::move(menu));
}

// h must be declared before field, whose initializer uses it. The click at (20, 20) lands in the
// default rectangle and focuses the field; what it posts is thrown away, so each test starts with
// an empty log.
struct OneField : ::testing::Test {
  test::TextHarness h;
  NodeId field = h.add_field(text_input_new("Search"));
  void SetUp() override {
    h.click(20, 20);
    h.take_posted();
  }
};

TEST_F(OneField, TypingPostsTextChangedOnlyWhenTheRevisionMoved) {
  h.chars("ab");
  EXPECT_EQ(h.take_posted(), (Lines{"changed a", "changed ab"}));
  h.key(kLeft);
  h.key(kLeft);
  h.key(kBackspace);  // nothing before the caret
  EXPECT_EQ(h.take_posted(), Lines{});
  EXPECT_TRUE(h.key(kEnter));
  // With Shift or Ctrl the key is left unhandled, which is why a single submitted line is expected
  // for three presses.
  EXPECT_FALSE(h.key(kEnter, kShift));
  EXPECT_FALSE(h.key(kEnter, kCtrl));
  EXPECT_EQ(h.take_posted(), Lines{"submitted ab"});
}

TEST_F(OneField, UndoStepsOfScriptedTyping) {
  h.chars("ab");
  h.key(kBackspace);
  h.chars("c");
  // The text goes from "" to "ab" to "a" to "ac". The two letters typed in a row share a step, so
  // there are three steps and not four.
  EXPECT_EQ(h.field(field).box.undo.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(h.key('Z', kCtrl));
  EXPECT_EQ(h.text(field), "");
  // One redo brings back both letters, so the first undo below empties the field again and the
  // second finds no history.
  EXPECT_TRUE(h.key('Y', kCtrl));
  EXPECT_EQ(h.text(field), "ab");
  h.take_posted();
  h.key('Z', kCtrl);
  h.key('Z', kCtrl);  // empty history: nothing changes, nothing posted
  EXPECT_EQ(h.take_posted(), Lines{"changed "});
}

TEST_F(OneField, KoreanCompositionCommitsTwoSyllablesAsOneUndoStep) {
  h.compose(std::nullopt, "ㅎ");
  h.compose(std::nullopt, "하");
  h.compose(std::nullopt, "한");
  EXPECT_EQ(h.field(field).text_input_state()->text, "한");
  // The range counts the syllable as one unit, although it takes three bytes in UTF-8.
  EXPECT_EQ(h.field(field).text_input_state()->composition, (TextInputState::Range{0, 1}));
  EXPECT_EQ(h.text(field), "");
  EXPECT_FALSE(h.key(kBackspace));  // the input method owns Backspace while composing
  EXPECT_FALSE(h.key('A', kCtrl));
  // A single message both commits the finished syllable and opens the next composition.
  h.compose("한", "ㄱ");
  h.compose(std::nullopt, "그");
  h.compose(std::nullopt, "글");
  h.compose("글", std::nullopt);
  h.send(InputEvent::of(InputKind::ImeEnd));
  EXPECT_EQ(h.text(field), "한글");
  // Commits post and composition updates do not: eight messages give two lines.
  EXPECT_EQ(h.take_posted(), (Lines{"changed 한", "changed 한글"}));
  EXPECT_EQ(h.field(field).box.undo.size(), 1u);
  EXPECT_EQ(last_state_report(*h.host), "text-input-state 한글");

  h.compose(std::nullopt, "각");
  h.compose("가", "가");
  EXPECT_EQ(h.text(field), "한글가");
  // The reported state is the committed text plus the pending syllable, so it ends in two 가 while
  // the field holds one.
  EXPECT_EQ(h.field(field).text_input_state()->text, "한글가가");
  h.compose(std::nullopt, "");  // emptied: nothing is typed
  h.send(InputEvent::of(InputKind::ImeEnd));
  EXPECT_EQ(h.text(field), "한글가");
  EXPECT_EQ(h.take_posted(), Lines{"changed 한글가"});
}

TEST_F(OneField, ACompositionOverASelectionTellsTheOwner) {
  h.chars("ab");
  h.key('A', kCtrl);
  h.take_posted();
  // The selected "ab" is deleted as soon as the composition starts, so the owner hears of an empty
  // text before anything is committed.
  h.compose(std::nullopt, "ㅎ");
  EXPECT_EQ(h.take_posted(), Lines{"changed "});
  // Ended without a commit: the owner already knows the selection went.
  h.send(InputEvent::of(InputKind::ImeEnd));
  EXPECT_EQ(h.text(field), "");
  EXPECT_EQ(h.take_posted(), Lines{});
}

TEST(TextInput, FocusMovedMidCompositionTypesThePendingTextIntoTheFirstField) {
  test::TextHarness h;
  const NodeId first = h.add_field(text_input_new(""), {10, 10, 200, 32});
  const NodeId second = h.add_field(text_input_new(""), {10, 60, 200, 32});
  h.click(20, 20);
  h.compose(std::nullopt, "한");
  h.key(kTab);
  EXPECT_EQ(h.window.tree.focused, second);
  EXPECT_EQ(h.text(first), "한");
  EXPECT_EQ(h.text(second), "");
  EXPECT_TRUE(h.field(first).box.composition.empty());
  // The pending syllable is committed before the focus loss is posted, so the owner has the final
  // text by then.
  EXPECT_EQ(h.take_posted(), (Lines{"changed 한", "focus-lost"}));
  EXPECT_GE(h.host->count("cancel-composition"), 1u);
  h.click(20, 20);
  // The click may put the caret before the syllable; End makes the next commit append to it.
  h.key(kEnd);
  h.compose("글", std::nullopt);
  h.key(kEnter);
  // The focus-lost line comes from the second field, which the click left. The commit needs no
  // composition before it.
  EXPECT_EQ(h.take_posted(), (Lines{"focus-lost", "changed 한글", "submitted 한글"}));
}

TEST_F(OneField, PasteTakesTheFirstLineOfTheClipboard) {
  h.host->clipboard = "first line\r\nsecond";
  EXPECT_TRUE(h.key('V', kCtrl));
  EXPECT_EQ(h.text(field), "first line");
  EXPECT_EQ(h.take_posted(), Lines{"changed first line"});
  // A paste is one undo step, however many characters it brings.
  EXPECT_EQ(h.field(field).box.undo.size(), 1u);
  h.host->clipboard = "\nrest";
  h.key('A', kCtrl);
  h.key('V', kCtrl);  // an empty first line only deletes the selection
  EXPECT_EQ(h.text(field), "");
}

TEST_F(OneField, CopyIsLeftToAncestorsWithoutASelection) {
  h.chars("word");
  // Unhandled, the key can travel on to an ancestor that has something to copy.
  EXPECT_FALSE(h.key('C', kCtrl));
  EXPECT_EQ(h.host->count("clipboard-set"), 0u);
  h.key('A', kCtrl);
  h.take_posted();
  EXPECT_TRUE(h.key('C', kCtrl));
  EXPECT_EQ(h.host->clipboard, "word");
  // Copying leaves the text alone, so nothing is posted; the cut below does change it.
  EXPECT_EQ(h.take_posted(), Lines{});
  EXPECT_TRUE(h.key('X', kCtrl));
  EXPECT_EQ(h.text(field), "");
  EXPECT_EQ(h.take_posted(), Lines{"changed "});
}

TEST_F(OneField, TheContextMenuActsOnTheSelection) {
  h.chars("one two");
  // The caret moves back from the end over "wo", which is what Delete must remove later.
  h.key(kLeft, kShift);
  h.key(kLeft, kShift);
  open_menu(h, 60, 20);  // a right click inside the selection keeps it
  ASSERT_EQ(h.host->menus.size(), 1u);
  const MenuRequest& menu = h.host->menus.back();
  EXPECT_EQ(menu.title, "Edit");
  struct Row {
    const char* label;
    bool enabled;
  };
  // Rows with an empty label are separators. They take up an index, so Cut is row 2 and Delete row
  // 5.
  const std::vector<Row> rows = {{"Undo", true}, {"", false}, {"Cut", true}, {"Copy", true},
                                 {"Paste", true}, {"Delete", true}, {"", false}, {"Select All", true}};
  ASSERT_EQ(menu.items.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(menu.items[i].label, rows[i].label) << i;
    EXPECT_EQ(menu.items[i].enabled, rows[i].enabled) << i;
  }
  EXPECT_EQ(menu.items[2].shortcut, (std::vector<std::string>{"Ctrl", "X"}));
  // An item's id is not its index: Delete sits in row 5 and answers with 4.
  EXPECT_EQ(menu.items[5].id, 4u);
  InputEvent reply = InputEvent::of(InputKind::MenuReply);
  reply.reply_value = 4;  // Delete
  // The reply carries the serial and the node of the menu it answers.
  reply.serial = h.host->menu_serials.back();
  reply.target = menu.node;
  h.send(std::move(reply));
  EXPECT_EQ(h.text(field), "one t");
}

TEST_F(OneField, LosingFocusDropsTheSelectionAndScrollsBack) {
  h.add_field(text_input_new(""), {10, 60, 200, 32});
  // Forty letters overfill the field, so a scroll of zero afterwards means that it was reset.
  h.chars(std::string(40, 'w'));
  h.key('A', kCtrl);
  h.key(kTab);
  const TextBox& box = h.field(field).box;
  EXPECT_EQ(box.caret, 0u);
  EXPECT_EQ(box.anchor, 0u);
  EXPECT_EQ(box.scroll, 0.0f);
  // The log also holds a changed line for each typed letter, so only its last entry is compared.
  EXPECT_EQ(h.take_posted().back(), "focus-lost");
}

TEST(TextInput, APasswordFieldTurnsTheInputMethodOffAndRefusesCopies) {
  test::TextHarness h;
  h.add_field(text_input_new(""), {10, 60, 200, 32});
  const NodeId pass = h.add_field(password_input_new("Password"));
  // The plain field is focused first, so that the switch from On to Off can be seen.
  h.click(20, 70);
  EXPECT_EQ(h.host->modes.back(), TextInputMode::On);
  h.click(20, 20);
  EXPECT_EQ(h.window.tree.focused, pass);
  EXPECT_EQ(h.host->modes.back(), TextInputMode::Off);
  EXPECT_EQ(last_state_report(*h.host), "text-input-state none");
  h.chars("hunter2");
  h.key('A', kCtrl);
  EXPECT_FALSE(h.key('C', kCtrl));
  EXPECT_FALSE(h.key('X', kCtrl));
  // No value at all, not an empty string: neither key wrote to the clipboard.
  EXPECT_EQ(h.host->clipboard, std::nullopt);
  TextInput& input = h.field(pass);
  EXPECT_EQ(input.edit_action(EditAction::Copy), 0);
  // Undo is refused although seven characters were just typed.
  EXPECT_EQ(input.edit_action(EditAction::Undo), 0);
  EXPECT_FALSE(input.text_input_state());
  open_menu(h, 20, 20);
  ASSERT_EQ(h.host->menus.size(), 1u);
  const auto& items = h.host->menus.back().items;
  EXPECT_FALSE(items[0].enabled);  // Undo
  EXPECT_FALSE(items[2].enabled);  // Cut
  EXPECT_FALSE(items[3].enabled);  // Copy
  EXPECT_TRUE(items[5].enabled);   // Delete
}

TEST(TextInput, TheRevealButtonTogglesMasking) {
  test::TextHarness h;
  TextInput input = password_input_new("");
  input.right_inset = 38;
  input.reveal = std::make_shared<RevealState>();
  // Keeps a share of the state, because input is moved into the tree on the next line.
  auto reveal = input.reveal;
  const NodeId pass = h.add_field(std::move(input), {10, 10, 200, 32});
  const UiNode& node = node_at(h.window.tree, pass);
  ASSERT_EQ(node.children.size(), 1u);
  // The rectangle is relative to the field at (10, 10), so the button covers x 176 to 206 and y 12
  // to 40 of the window, and the clicks at (180, 20) hit it.
  set_node_rect(h.window.tree, node.children[0], {166, 2, 30, 28});
  h.click(180, 20);
  EXPECT_TRUE(reveal->shown);
  EXPECT_FALSE(h.field(pass).box.masked);
  h.click(180, 20);
  EXPECT_FALSE(reveal->shown);
  EXPECT_TRUE(h.field(pass).box.masked);
}

}  // namespace text_input_test
}  // namespace velk::kit

namespace velk::kit {
namespace text_input_test {

TEST(TextInputBlink, TicksWakeAtTheNextPhaseAndANoneBlinkIsSteady) {
  test::TextHarness h;
  const NodeId id = h.add_field(text_input_new(""));
  h.click(20, 20);
  TextInput& f = h.field(id);
  const MonoInstant epoch = f.blink_epoch;
  // Returns the number of painter calls, so a hidden caret shows as one call fewer.
  const auto paint_caret = [&] {
    const auto calls = test::painter_calls(h.measure, [&](DrawContext& c) {
      f.paint(c, {10, 10, 200, 32}, PaintState{.focused_active = 1});
    });
    return calls.size();  // the caret is one call
  };
  const size_t shown = paint_caret();
  test::g_fake_now_ns += 510'000'000;  // period 500 ms: the odd phase hides the caret
  EXPECT_EQ(paint_caret(), shown - 1);
  EventContext requests;
  NodeContext context = make_node_context(h.window.tree, id, id, requests);
  EXPECT_FALSE(f.tick(f.now(), context));
  ASSERT_EQ(requests.timed_ticks.size(), 1u);
  const uint64_t at = requests.timed_ticks[0].at.seconds * 1'000'000'000ull + requests.timed_ticks[0].at.nanoseconds;
  // The wake-up is aligned to the epoch and not to the current time: 510 ms lies in phase 1, so
  // phase 2 is due at 1000 ms, not at 1010.
  EXPECT_EQ(at, epoch.seconds * 1'000'000'000ull + epoch.nanoseconds + 1'000'000'000ull);
  test::text_metrics().blink.reset();  // the caret does not blink
  EXPECT_EQ(paint_caret(), shown);
  requests.timed_ticks.clear();
  EXPECT_FALSE(f.tick(f.now(), context));
  EXPECT_TRUE(requests.timed_ticks.empty());
}

TEST(TextInputPaint, ARevealedPasswordReachesTheRecordMasked) {
  test::TextHarness h;
  TextInput input = password_input_new("");
  textbox_set_text(input.box, "opensesame");
  input.box.masked = false;
  // recorded gives the lines of the record and painter_calls what the painter is told to draw; the
  // password may appear in the second only.
  const auto lines = test::recorded("revealed", h.measure, [&](DrawContext& c) { input.paint(c, {0, 0, 200, 32}, {}); });
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3].find("opensesame"), std::string::npos) << lines[3];
  // A result of 0 means that the line starts with "text ", so the text is masked in the record and
  // not left out.
  EXPECT_EQ(lines[3].rfind("text ", 0), 0u) << lines[3];
  const auto calls = test::painter_calls(h.measure, [&](DrawContext& c) { input.paint(c, {0, 0, 200, 32}, {}); });
  EXPECT_NE(calls[3].find("opensesame"), std::string::npos);  // the painter itself draws the text
}

TEST(TextInputPaint, TheRevealEyeIsCrossedWhileTheTextIsShown) {
  test::TableMeasure measure;
  auto state = std::make_shared<RevealState>();
  RevealButton button(state);
  const auto segments = [&] {
    for (const std::string& call : test::painter_calls(measure, [&](DrawContext& c) { button.paint(c, {0, 0, 30, 28}, {}); })) {
      if (call.rfind("stroke_path", 0) == 0) return std::count(call.begin(), call.end(), ' ');  // one blank before each segment
    }
    // If no path is stroked both counts are -1, and the last check fails because it expects 1.
    return std::ptrdiff_t{-1};
  };
  const auto hidden = segments();
  state->shown = true;
  EXPECT_EQ(segments(), hidden + 2);
}

TEST(TextInputPaint, ADisabledFieldAndADimmedOneUseTheirAlphas) {
  test::TextHarness h;
  TextInput input = text_input_new("");
  textbox_set_text(input.box, "ab");
  input.dim_unfocused = true;
  const auto lines = test::painter_calls(h.measure, [&](DrawContext& c) { input.paint(c, {0, 0, 100, 32}, {}); });
  ASSERT_EQ(lines.size(), 5u);  // fill, stroke, clip, text, unclip
  // The default paint state is not focused, so the dimmed alpha applies.
  EXPECT_NE(lines[3].find("#ececf1@0.5000"), std::string::npos) << lines[3];
  const auto off = test::painter_calls(h.measure, [&](DrawContext& c) {
    input.paint(c, {0, 0, 100, 32}, PaintState{.disabled = 1});
  });
  EXPECT_NE(off[1].find("#ffffff@0.0700"), std::string::npos) << off[1];
  // dim_unfocused is still set, yet the disabled alpha of 0.18 is used in place of 0.5.
  EXPECT_NE(off[3].find("#ececf1@0.1800"), std::string::npos) << off[3];
}

}  // namespace text_input_test
}  // namespace velk::kit
