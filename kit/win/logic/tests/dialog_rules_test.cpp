/*
 * Pins the decision tables for dialogs: which action a message triggers before the widget tree
 * sees it, which action a key triggers when no widget took it, and what closing answers. It also
 * checks when "don't ask again" counts and how the shake animation moves over time.
 */
#include <gtest/gtest.h>

#include "kit/win/logic/dialog_rules.h"

namespace velk::kit {
namespace dialog_rules_test {

using A = DialogAction;
using K = DialogKind;

TEST(DialogRules, BeforeTheStep) {
  EXPECT_EQ(dialog_pre_step(K::Chooser, kMessageClose), A::ChooserClose);
  EXPECT_EQ(dialog_pre_step(K::Chooser, kMessageKeyDown), A::ChooserKey);
  EXPECT_EQ(dialog_pre_step(K::Chooser, 0x0102), A::None);  // WM_CHAR reaches the tree
  EXPECT_EQ(dialog_pre_step(K::Confirm, kMessageClose), A::FinishNo);
  // These three kinds share one rule: close is caught early, while key presses go on to the
  // widgets first.
  for (K k : {K::Folders, K::Password, K::Unapplied}) {
    EXPECT_EQ(dialog_pre_step(k, kMessageClose), A::Close);
    EXPECT_EQ(dialog_pre_step(k, kMessageKeyDown), A::None);
  }
  EXPECT_EQ(dialog_pre_step(K::Confirm, kMessageKeyDown), A::None);
}

TEST(DialogRules, KeysNoWidgetTook) {
  EXPECT_EQ(dialog_unhandled_key(K::Confirm, kKeyReturn), A::FinishYes);
  EXPECT_EQ(dialog_unhandled_key(K::Confirm, kKeyEscape), A::FinishNo);
  EXPECT_EQ(dialog_unhandled_key(K::Confirm, 'A'), A::None);
  for (K k : {K::Folders, K::Password, K::Unapplied}) {
    // Return is swallowed here, whereas the confirm dialog takes it as yes.
    EXPECT_EQ(dialog_unhandled_key(k, kKeyReturn), A::Swallow);
    EXPECT_EQ(dialog_unhandled_key(k, kKeyEscape), A::Close);
    EXPECT_EQ(dialog_unhandled_key(k, 0x09), A::None);
  }
  // The chooser already claims key presses in the step before the tree, so nothing is left to do
  // for them here.
  EXPECT_EQ(dialog_unhandled_key(K::Chooser, kKeyEscape), A::None);
  EXPECT_EQ(dialog_close_answer(K::Folders), 0);
  EXPECT_EQ(dialog_close_answer(K::Unapplied), 2);
  EXPECT_EQ(dialog_close_answer(K::Password), -1);
}

TEST(DialogRules, DontAskAgainTakesEffectOnlyForAYesWithTheChoiceAlone) {
  struct Case {
    bool yes, choice, forced, recycle, expected;
  };
  // Only the first row expects true; each other row spoils it by a missing yes, a missing choice,
  // or a forced or recycle flag.
  const Case cases[] = {
      {true, true, false, false, true},   {false, true, false, false, false}, {true, false, false, false, false},
      {true, true, true, false, false},   {true, true, false, true, false},   {true, true, true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(confirm_dont_ask_again(c.yes, {c.choice, c.forced, c.recycle}), c.expected)
        << c.yes << c.choice << c.forced << c.recycle;
  }
}

TEST(Shake, KeyframesAndRest) {
  const struct {
    double t;
    float offset;
    bool done;
  } cases[] = {
      {-1, 0, false}, {0, 0, false},    {0.032, -3.5f, false}, {0.064, -7, false}, {0.128, 6, false},
      {0.192, -4, false}, {0.256, 2, false}, {0.288, 1, false}, {0.32, 0, true},   {5, 0, true},
  };
  for (const auto& c : cases) {
    // Offsets run linearly between keyframes 0.064 s apart: 0.032 is halfway from 0 to -7, giving
    // -3.5. Times before the start rest at 0 without being done; from 0.32 on the shake is done.
    const ShakeFrame f = shake_frame(c.t);
    EXPECT_NEAR(f.offset, c.offset, 1e-4) << c.t;
    EXPECT_EQ(f.done, c.done) << c.t;
  }
}

}  // namespace dialog_rules_test
}  // namespace velk::kit
