/*
 * Drives the text box model through its free functions, with no window: edits, undo and redo, the
 * character limit, caret keys, pointer selection, edit actions and composition. A test puts the
 * box in a state, often by writing caret and anchor itself, calls one function and reads back the
 * text, positions and return value. Positions count UTF-8 characters and not bytes, and the
 * selection lies between anchor and caret, whichever comes first. Hit tests take their widths from
 * a fixed table, so the expected positions can be worked out by hand.
 */
#include "kit/ui/textbox/textbox.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/ui/tests/support.h"

namespace velk::kit {
namespace textbox_test {

constexpr uint16_t kEnd = 35, kHome = 36, kLeft = 37, kRight = 39, kDelete = 46;

std::string text(const TextBox& box) { return std::string(box.text.view()); }

// Sends one Typing insert per UTF-8 character, as separate key strokes would. Bytes of the form
// 10xxxxxx continue a character, so "한" goes in as one insert of three bytes.
void type(TextBox& box, std::string_view chars) {
  size_t pos = 0;
  while (pos < chars.size()) {
    const size_t start = pos;
    // The first byte is taken unchecked, so the loop moves on even if the text starts with a
    // continuation byte.
    ++pos;
    while (pos < chars.size() && (static_cast<unsigned char>(chars[pos]) & 0xC0) == 0x80) ++pos;
    textbox_insert(box, EditKind::Typing, chars.substr(start, pos - start));
  }
}

// Counts by undoing until nothing is left, so the box ends in the oldest state its history holds.
// Read the text before calling this if the edited text matters.
size_t undo_steps(TextBox& box) {
  size_t n = 0;
  while (textbox_undo(box)) ++n;
  return n;
}

// Edits of one kind in a row form one undo step, and a change of kind starts another. In b the
// steps are "ab", the backspace and "c"; in c the paste and the typed "z" stay apart.
TEST(TextBox, UndoRunsMergeByEditKind) {
  TextBox a;
  type(a, "abc");
  EXPECT_EQ(undo_steps(a), 1u);
  EXPECT_EQ(text(a), "");

  TextBox b;
  type(b, "ab");
  textbox_backspace(b, false);
  type(b, "c");
  EXPECT_EQ(text(b), "ac");
  EXPECT_EQ(undo_steps(b), 3u);

  TextBox c;
  textbox_insert(c, EditKind::Other, "xy");  // a paste
  type(c, "z");
  EXPECT_EQ(undo_steps(c), 2u);
}

TEST(TextBox, HistoryKeepsTheLatestHundredAndAnEditEmptiesRedo) {
  TextBox box;
  // Other edits do not merge, so this makes 101 steps, one more than the history holds.
  for (int i = 0; i < 101; ++i) textbox_insert(box, EditKind::Other, "x");
  EXPECT_EQ(box.undo.size(), 100u);
  EXPECT_EQ(undo_steps(box), 100u);
  EXPECT_EQ(text(box), "x");  // the state before the first edit is gone

  TextBox r;
  type(r, "ab");
  // "ab" was typed as one run, so a single undo takes back both letters and leaves one redo entry.
  ASSERT_TRUE(textbox_undo(r));
  EXPECT_EQ(r.redo.size(), 1u);
  textbox_key(r, kHome, false, false);  // a caret move keeps redo
  EXPECT_EQ(r.redo.size(), 1u);
  ASSERT_TRUE(textbox_redo(r));
  EXPECT_EQ(text(r), "ab");
  ASSERT_TRUE(textbox_undo(r));
  // A new edit after an undo drops the redo entries, since they continue from a text that no
  // longer exists.
  type(r, "q");
  EXPECT_TRUE(r.redo.empty());
  EXPECT_FALSE(textbox_redo(r));
}

TEST(TextBox, TheLimitCountsAfterTheSelectionIsGone) {
  TextBox box;
  textbox_set_text(box, std::string(199, 'a'));
  // There is room for one more character, so "b" goes in, "c" is cut off and the call still
  // reports a change.
  EXPECT_TRUE(textbox_insert(box, EditKind::Other, "bc"));
  EXPECT_EQ(utf8_char_count(box.text.view()), 200u);
  EXPECT_EQ(text(box).back(), 'b');
  const uint64_t revision = box.revision;
  // In a full box with no selection nothing fits: the insert returns false and the revision stays
  // put.
  EXPECT_FALSE(textbox_insert(box, EditKind::Typing, "d"));
  EXPECT_EQ(box.revision, revision);
  // Two of the 200 characters are selected. Replacing them leaves 198, so "xy" fits and "z" does
  // not.
  box.anchor = 0;
  box.caret = 2;
  EXPECT_TRUE(textbox_insert(box, EditKind::Typing, "xyz"));
  EXPECT_EQ(utf8_char_count(box.text.view()), 200u);
  EXPECT_EQ(text(box).substr(0, 3), "xya");
}

TEST(TextBox, SetTextKeepsTwoHundredCharactersControlsIncluded) {
  TextBox box;
  std::string long_text = "a\tb";
  // 3 + 247 makes 250 characters, of which 200 stay. Each of these takes three bytes, so a limit
  // or caret counted in bytes would give other numbers. The tab survives here, while
  // textbox_insert drops it.
  for (int i = 0; i < 247; ++i) long_text += "\xea\xb0\x80";  // 가
  textbox_set_text(box, long_text);
  EXPECT_EQ(utf8_char_count(box.text.view()), 200u);
  EXPECT_EQ(text(box).substr(0, 3), "a\tb");
  EXPECT_EQ(box.caret, 200u);
  EXPECT_EQ(box.anchor, 200u);
}

// A box given its own limit keeps a long path whole, and stops there.
TEST(TextBox, APerBoxLimitHoldsLongTextsAndStillStops) {
  TextBox box;
  box.max_chars = 32767;
  // The path is plain ASCII, 3 + 400 + 9 = 412 bytes, so its size is also its character count.
  const std::string path = "C:\\" + std::string(400, 'p') + "\\book.cbz";
  textbox_set_text(box, path);
  EXPECT_EQ(text(box), path);
  EXPECT_TRUE(textbox_type(box, "x"));
  EXPECT_EQ(utf8_char_count(box.text.view()), path.size() + 1);
  textbox_set_text(box, std::string(40000, 'a'));
  EXPECT_EQ(utf8_char_count(box.text.view()), 32767u);
  EXPECT_FALSE(textbox_type(box, "b"));
  TextBox plain;  // the default stays 200
  textbox_set_text(plain, path);
  EXPECT_EQ(utf8_char_count(plain.text.view()), kTextBoxMaxChars);
}

TEST(TextBox, InsertionDropsControlCharacters) {
  TextBox box;
  // The tab, the newline, DEL and U+0085 are dropped and the letters around them stay. The literal
  // is split after \x7f because "d" is a hex digit and would be read as part of the escape.
  EXPECT_TRUE(textbox_insert(box, EditKind::Other, std::string("a\tb\nc\x7f" "d\xc2\x85") + "e"));
  EXPECT_EQ(text(box), "abcde");
  // Nothing is left after the filter, so the insert counts as no change.
  EXPECT_FALSE(textbox_insert(box, EditKind::Other, "\r\n"));
}

TEST(TextBox, WordMovesStopAtWhiteSpaceAndStepByScalarValue) {
  TextBox box;
  // Positions: three letters at 0 to 2, blanks at 3 and 4, three letters at 5 to 7, the end at 8.
  // Ctrl+Right from 3 skips both blanks and runs on to 8; Ctrl+Left from 7 stops at the start of
  // its word, 5.
  textbox_set_text(box, "한국어  텍스트");  // two blanks
  box.caret = box.anchor = 3;
  textbox_key(box, kRight, false, true);
  EXPECT_EQ(box.caret, 8u);
  box.caret = box.anchor = 7;
  textbox_key(box, kLeft, false, true);
  EXPECT_EQ(box.caret, 5u);
  textbox_key(box, kLeft, false, false);
  EXPECT_EQ(box.caret, 4u);
  textbox_backspace(box, false);
  EXPECT_EQ(text(box), "한국어 텍스트");
  box.caret = box.anchor = 0;
  textbox_key(box, kDelete, false, false);
  EXPECT_EQ(text(box), "국어 텍스트");
  textbox_key(box, kDelete, false, true);  // up to the end of the next word
  EXPECT_EQ(text(box), " 텍스트");
  textbox_key(box, kDelete, false, true);  // the blank with the word
  EXPECT_EQ(text(box), "");
  // U+3000 and U+00A0 are white space, punctuation is not.
  EXPECT_EQ(word_end_after("a,b\xe3\x80\x80" "c", 0), 3u);
  // Counted in characters, the no-break space is at 1 and "b.c" runs from 2 to 5, so the full stop
  // does not end the word.
  EXPECT_EQ(word_start_before("a\xc2\xa0" "b.c", 5), 2u);
}

TEST(TextBox, ArrowsCollapseOrExtendTheSelection) {
  TextBox box;
  textbox_set_text(box, "abcdef");
  box.anchor = 1;
  box.caret = 4;
  // Without Shift, Left goes to the start of the selection, 1, and not one step back from the
  // caret, which would be 3.
  textbox_key(box, kLeft, false, false);
  EXPECT_EQ(box.caret, 1u);
  EXPECT_EQ(box.anchor, 1u);
  textbox_key(box, kLeft, true, false);
  EXPECT_EQ(box.caret, 0u);
  EXPECT_EQ(box.anchor, 1u);
  textbox_key(box, kEnd, true, false);
  EXPECT_EQ(std::string(textbox_selected_text(box).view()), "bcdef");
  // A refused key leaves the selection alone, which is why the Delete below still removes "bcdef".
  EXPECT_EQ(textbox_key(box, kHome, false, true), KeyResult::NotHandled);
  EXPECT_EQ(textbox_key(box, 38, false, false), KeyResult::NotHandled);
  EXPECT_EQ(textbox_key(box, kDelete, false, false), KeyResult::TextChanged);
  EXPECT_EQ(text(box), "a");
  box.caret = box.anchor = 1;
  // At the end there is nothing to delete, yet the key counts as handled and so differs from
  // NotHandled above.
  EXPECT_EQ(textbox_key(box, kDelete, false, false), KeyResult::Handled);
}

TEST(TextBox, HitTestingPicksTheNearestPositionAndTheEarlierOnATie) {
  test::TableMeasure measure;  // letters 7 DIP at 12
  const FontSpec font{.size = 12};
  TextBox box;
  textbox_set_text(box, "abc");
  // 3.5 is halfway between position 0 at x 0 and position 1 at x 7, so the earlier one wins.
  EXPECT_EQ(textbox_hit_test(box, measure, font, 3.5f), 0u);
  EXPECT_EQ(textbox_hit_test(box, measure, font, 3.6f), 1u);
  EXPECT_EQ(textbox_hit_test(box, measure, font, 100), 3u);
  // Scrolled by 7, the left edge of the view shows x 7 of the text, which is position 1.
  box.scroll = 7;
  EXPECT_EQ(textbox_hit_test(box, measure, font, 0), 1u);
  box.masked = true;  // dots: 7 DIP too in the table, but measured as dots
  // A width of 10 tells dots from letters: x 14 is nearest to the dot edge at 10, position 1,
  // while letters of 7 would give position 2.
  measure.widths[0x25CF] = 10;
  box.scroll = 0;
  EXPECT_EQ(textbox_hit_test(box, measure, font, 14), 1u);
  EXPECT_EQ(textbox_caret_x(box, measure, font), 30.0f);
}

TEST(TextBox, PointerSelection) {
  test::TableMeasure measure;
  const FontSpec font{.size = 12};
  TextBox box;
  textbox_set_text(box, "abcdef");
  // With letters of 7, x 7 is position 1 and x 28 is position 4, so the drag selects "bcd".
  textbox_press(box, measure, font, 7, false, false);
  EXPECT_TRUE(box.dragging);
  textbox_drag(box, measure, font, 28);
  EXPECT_EQ(std::string(textbox_selected_text(box).view()), "bcd");
  box.dragging = false;
  textbox_right_press(box, measure, font, 14);  // inside: kept
  EXPECT_EQ(box.selection_start(), 1u);
  EXPECT_EQ(box.selection_end(), 4u);
  textbox_right_press(box, measure, font, 40);  // outside: collapsed there
  EXPECT_EQ(box.caret, 6u);
  EXPECT_FALSE(box.has_selection());
  textbox_press(box, measure, font, 7, true, false);  // a double click: all
  EXPECT_EQ(box.selection_start(), 0u);
  EXPECT_EQ(box.selection_end(), 6u);
  EXPECT_FALSE(box.dragging);
  box.caret = box.anchor = 1;
  textbox_press(box, measure, font, 35, false, true);  // Shift extends
  EXPECT_EQ(box.anchor, 1u);
  EXPECT_EQ(box.caret, 5u);
}

TEST(TextBox, EditActionsAndTheSecretModel) {
  TextBox box;
  textbox_set_text(box, "hello");
  // Setting the text leaves no selection, so there is nothing to copy.
  EXPECT_EQ(textbox_edit_action(box, TextEditAction::Copy).kind, EditOutcome::Kind::Refused);
  EXPECT_EQ(textbox_edit_action(box, TextEditAction::SelectAll).kind, EditOutcome::Kind::Unchanged);
  // The outcome carries the cut text for the caller to put on the clipboard. The cut is also an
  // undo step, as the Undo below shows.
  const EditOutcome cut = textbox_edit_action(box, TextEditAction::Cut);
  EXPECT_EQ(cut.kind, EditOutcome::Kind::Clipboard);
  EXPECT_EQ(std::string(cut.clipboard.view()), "hello");
  EXPECT_EQ(text(box), "");
  EXPECT_EQ(textbox_edit_action(box, TextEditAction::Undo).kind, EditOutcome::Kind::TextChanged);
  EXPECT_EQ(text(box), "hello");
  textbox_set_composition(box, "ㅎ");
  // While a composition is open, selecting all and pasting are refused.
  EXPECT_EQ(textbox_edit_action(box, TextEditAction::SelectAll).kind, EditOutcome::Kind::Refused);
  EXPECT_EQ(textbox_edit_action(box, TextEditAction::Paste).kind, EditOutcome::Kind::Refused);

  TextBox secret = secret_textbox_new();
  // 800 bytes hold 200 characters at UTF-8's longest, four bytes each, so typing up to the default
  // limit fits the buffer as first reserved.
  EXPECT_GE(secret.text.capacity(), 800u);
  type(secret, "pass");
  textbox_backspace(secret, false);
  // Four typed characters and one backspace each raise the revision, though a secret box keeps no
  // undo steps.
  EXPECT_EQ(secret.revision, 4u + 1u);
  EXPECT_TRUE(secret.undo.empty());
  textbox_edit_action(secret, TextEditAction::SelectAll);
  // Refused although everything is selected, so the secret does not leave by way of an outcome.
  EXPECT_EQ(textbox_edit_action(secret, TextEditAction::Copy).kind, EditOutcome::Kind::Refused);
  EXPECT_EQ(textbox_edit_action(secret, TextEditAction::Cut).kind, EditOutcome::Kind::Refused);
  EXPECT_EQ(textbox_edit_action(secret, TextEditAction::Undo).kind, EditOutcome::Kind::Refused);
  EXPECT_EQ(text(secret), "pas");
  EXPECT_EQ(textbox_font(secret, FontSpec{}).uncached, 1);
  EXPECT_EQ(textbox_font(box, FontSpec{}).uncached, 0);
}

TEST(TextBox, DisplayTextHoldsTheCompositionAtTheCaret) {
  TextBox box;
  textbox_set_text(box, "ab");
  box.caret = box.anchor = 1;
  textbox_set_composition(box, "한");
  EXPECT_EQ(std::string(textbox_display_text(box).view()), "a한b");
  box.masked = true;
  // The prefix is cut from the displayed text, composition included: "a한" is two characters and so
  // two dots.
  EXPECT_EQ(std::string(textbox_display_prefix(box, 2).view()), "\xe2\x97\x8f\xe2\x97\x8f");
  // Typing the finished syllable ends the composition and puts the text in at the caret, so it
  // does not show twice.
  textbox_type(box, "한");
  EXPECT_TRUE(box.composition.empty());
  EXPECT_EQ(text(box), "a한b");
}

}  // namespace textbox_test
}  // namespace velk::kit
