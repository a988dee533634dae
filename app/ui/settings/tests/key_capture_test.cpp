/*
 * Tests the capture of a new shortcut as plain state changes, with no window. A KeyCaptureState is
 * idle, waiting for a key for one command, or holding a conflict; press_add_button,
 * capture_key_press and reassign_conflict change it in place. They take the user's binding table
 * as an argument and hand back a new one when something was committed, so the caller has to
 * install it. An empty table stands for the built-in chords, which effective_key_chords and
 * chord_owner fill in.
 */
#include <gtest/gtest.h>

#include "app/core/store/bindings_files.h"
#include "app/ui/settings/key_capture.h"

namespace velk::app {
namespace key_capture_test {

using kit::KeyChord;

// Function keys are numbered in a row from F1 at 0x70, so F10 is 0x70 + 9 = 0x79.
constexpr uint16_t kR = 'R', kZ = 'Z', kF10 = 0x79, kEsc = 27;

KeyChord ctrl(uint16_t key) { return KeyChord{.key = key, .ctrl = true}; }
KeyChord alt(uint16_t key) { return KeyChord{.key = key, .alt = true}; }
KeyChord plain(uint16_t key) { return KeyChord{.key = key}; }

TEST(KeyCapture, BindableKeysAreTheOnesWhoseNameReadsBack) {
  struct Case {
    uint16_t key;
    bool bindable;
  };
  // Both ends of a range are listed where it matters: F24 is 0x70 + 23 = 0x87 and passes, while
  // 0x88 right after it fails.
  const Case cases[] = {
      {'A', true},  {'Z', true},  {'0', true},  {'9', true},   {0x70, true},  {0x79, true},  {0x87, true},
      {0x60, true}, {0x69, true}, {0x6A, true}, {0x6B, true},  {0x6D, true},  {0x6E, true},  {0x6F, true},
      {0x21, true}, {0x22, true}, {0x20, true}, {0x08, true},  {0x25, true},  {0x28, true},  {0x24, true},
      {0x23, true}, {0x2D, true}, {0x2E, true}, {0x0D, true},  {0x09, true},  {0x13, true},  {0x5D, true},
      {0xBB, true}, {0xBD, true}, {0xBC, true}, {0xBE, true},  {0xBA, true},  {0xBF, true},  {0xC0, true},
      {0xDB, true}, {0xDC, true}, {0xDD, true}, {0xDE, true},
      // Modifiers alone, Caps Lock, the Windows keys, past F24, the IME's code, unnamed codes.
      {0x10, false}, {0x11, false}, {0x12, false}, {0x14, false}, {0x5B, false}, {0x5C, false},
      {0x88, false}, {0xE5, false}, {0x00, false}, {0x90, false}, {0xA0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bindable_key(c.key), c.bindable) << c.key;
}

TEST(KeyCapture, AKeyPressMovesTheStateAsTheTableSays) {
  // Restart has no built-in chord; Ctrl+R is RotateCw's; F10 alone and Alt+Z are nobody's.
  struct Case {
    const char* name;
    KeyCaptureState start;
    KeyPress press;
    CaptureResult result;
    // 0 is idle, 1 waiting and 2 conflict. Reordering the variant's alternatives would break these
    // numbers.
    size_t state;  // the variant's index after
    std::vector<KeyChord> restart_after;
  };
  const CaptureWaiting restart{CommandId::Restart};
  // The three flags of a press are Ctrl, Shift and Alt, in that order, so {kZ, false, false, true}
  // is Alt+Z. Esc cancels with Ctrl held too, which means no chord on Esc can be captured.
  const Case cases[] = {
      {"idle", CaptureIdle{}, {kR, true, false, false}, CaptureResult::NotCapturing, 0, {}},
      {"shift alone", restart, {0x10, false, true, false}, CaptureResult::Ignored, 1, {}},
      {"ctrl alone", restart, {0x11, true, false, false}, CaptureResult::Ignored, 1, {}},
      {"caps lock", restart, {0x14, false, false, false}, CaptureResult::Ignored, 1, {}},
      {"windows key", restart, {0x5B, false, false, false}, CaptureResult::Ignored, 1, {}},
      {"esc", restart, {kEsc, false, false, false}, CaptureResult::Cancelled, 0, {}},
      {"ctrl esc", restart, {kEsc, true, false, false}, CaptureResult::Cancelled, 0, {}},
      {"alt z", restart, {kZ, false, false, true}, CaptureResult::Bound, 0, {alt(kZ)}},
      {"f10", restart, {kF10, false, false, false}, CaptureResult::Bound, 0, {plain(kF10)}},
      {"ctrl r", restart, {kR, true, false, false}, CaptureResult::Conflict, 2, {}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, because the call below overwrites the state it is given.
    KeyCaptureState state = c.start;
    const CaptureStep step = capture_key_press(state, {}, c.press);
    EXPECT_EQ(step.result, c.result) << c.name;
    EXPECT_EQ(state.index(), c.state) << c.name;
    // Steps that commit nothing carry no table. Falling back to an empty one gives Restart its
    // built-in set, which has no chords, so those cases expect an empty list.
    const std::vector<UserKeyBinding> table = step.table.value_or(std::vector<UserKeyBinding>{});
    EXPECT_EQ(effective_key_chords(table, CommandId::Restart), c.restart_after) << c.name;
    // The character that follows the key is swallowed when the press was taken as a chord, even if
    // that chord ran into a conflict. Ignored and cancelled presses leave it alone.
    EXPECT_EQ(step.swallow_character(), c.result == CaptureResult::Bound || c.result == CaptureResult::Conflict)
        << c.name;
  }
}

TEST(KeyCapture, AConflictNamesTheFirstOwnerAndChangesNothing) {
  KeyCaptureState state = CaptureWaiting{CommandId::Restart};
  const CaptureStep step = capture_key_press(state, {}, {kR, true, false, false});
  ASSERT_EQ(step.result, CaptureResult::Conflict);
  // No table at all, as opposed to an empty one: the caller has nothing to install until the
  // conflict is answered.
  EXPECT_FALSE(step.table);
  const CaptureConflict* conflict = pending_conflict(state);
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->chord, ctrl(kR));
  EXPECT_EQ(conflict->command, CommandId::Restart);
  EXPECT_EQ(conflict->owner, CommandId::RotateCw);
}

TEST(KeyCapture, AChordTheCommandHasCommitsWithoutAChange) {
  KeyCaptureState state = CaptureWaiting{CommandId::RotateCw};
  const CaptureStep step = capture_key_press(state, {}, {kR, true, false, false});
  EXPECT_EQ(step.result, CaptureResult::Bound);
  // The table is present but empty. Bound with an empty table means "committed, and equal to the
  // built-ins", so callers must test the optional and not its size.
  ASSERT_TRUE(step.table);
  EXPECT_TRUE(step.table->empty());  // still the built-in set: no row
  EXPECT_EQ(state.index(), 0u);
}

TEST(KeyCapture, AChordOfTheUsersTableCountsNotTheBuiltInOne) {
  // RotateCw's Ctrl+R removed: nobody owns it any more.
  const std::vector<UserKeyBinding> table = set_command_chords({}, CommandId::RotateCw, {});
  KeyCaptureState state = CaptureWaiting{CommandId::Restart};
  const CaptureStep step = capture_key_press(state, table, {kR, true, false, false});
  ASSERT_EQ(step.result, CaptureResult::Bound);
  EXPECT_EQ(effective_key_chords(*step.table, CommandId::Restart), std::vector<KeyChord>{ctrl(kR)});
  EXPECT_TRUE(effective_key_chords(*step.table, CommandId::RotateCw).empty());
}

TEST(KeyCapture, ReassignMovesTheChordAndCancelLeavesBoth) {
  KeyCaptureState state = CaptureConflict{ctrl(kR), CommandId::Restart, CommandId::RotateCw};
  // One returned table holds both edits, the chord taken from RotateCw and given to Restart, so
  // there is no moment at which both own it.
  const std::optional<std::vector<UserKeyBinding>> table = reassign_conflict(state, {});
  ASSERT_TRUE(table);
  EXPECT_EQ(state.index(), 0u);
  EXPECT_TRUE(effective_key_chords(*table, CommandId::RotateCw).empty());
  EXPECT_EQ(effective_key_chords(*table, CommandId::Restart), std::vector<KeyChord>{ctrl(kR)});
  // Without a conflict nothing moves.
  EXPECT_FALSE(reassign_conflict(state, *table));
}

TEST(KeyCapture, TheAddButtonStartsStopsAndMovesTheCapture) {
  KeyCaptureState state = CaptureIdle{};
  press_add_button(state, CommandId::Next);
  EXPECT_EQ(capturing_command(state), CommandId::Next);
  // Pressing another command's button moves the wait there; pressing the button of the command
  // already waiting ends it. Hence Next, Prev, Prev finishes idle.
  press_add_button(state, CommandId::Prev);
  EXPECT_EQ(capturing_command(state), CommandId::Prev);
  press_add_button(state, CommandId::Prev);
  EXPECT_EQ(state.index(), 0u);
  // A pending conflict is dropped by any add button.
  state = CaptureConflict{ctrl(kR), CommandId::Restart, CommandId::RotateCw};
  press_add_button(state, CommandId::Restart);
  EXPECT_EQ(capturing_command(state), CommandId::Restart);
}

TEST(KeyCapture, EscapesFixedKeyIsNobodysChord) {
  // The last argument is the command to leave out of the search. Ctrl+R asked for Restart finds
  // RotateCw, but asked for RotateCw itself finds nobody, which is what lets a command recapture
  // its own chord.
  EXPECT_FALSE(chord_owner({}, plain(kEsc), CommandId::Restart));
  EXPECT_EQ(chord_owner({}, ctrl(kR), CommandId::Restart), CommandId::RotateCw);
  EXPECT_FALSE(chord_owner({}, ctrl(kR), CommandId::RotateCw));
}

}  // namespace key_capture_test
}  // namespace velk::app
