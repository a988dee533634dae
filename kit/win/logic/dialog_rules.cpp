/*
 * Maps a dialog's kind and a message or key to the action its window should take, and computes the
 * shake's offset over time. The functions are stateless: the caller carries out the action and
 * supplies the elapsed time.
 */
#include "kit/win/logic/dialog_rules.h"

#include <cmath>

namespace velk::kit {

DialogAction dialog_pre_step(DialogKind kind, uint32_t message) {
  if (kind == DialogKind::Chooser) {
    if (message == kMessageClose) return DialogAction::ChooserClose;
    if (message == kMessageKeyDown) return DialogAction::ChooserKey;
    return DialogAction::None;
  }
  if (message != kMessageClose) return DialogAction::None;
  return kind == DialogKind::Confirm ? DialogAction::FinishNo : DialogAction::Close;
}

DialogAction dialog_unhandled_key(DialogKind kind, uint32_t key) {
  switch (kind) {
    case DialogKind::Chooser: return DialogAction::None;
    case DialogKind::Confirm:
      if (key == kKeyEscape) return DialogAction::FinishNo;
      if (key == kKeyReturn) return DialogAction::FinishYes;
      return DialogAction::None;
    // Folders, Password and Unapplied: Enter is used up here without closing the dialog.
    default:
      if (key == kKeyReturn) return DialogAction::Swallow;
      if (key == kKeyEscape) return DialogAction::Close;
      return DialogAction::None;
  }
}

int32_t dialog_close_answer(DialogKind kind) {
  if (kind == DialogKind::Folders) return 0;
  if (kind == DialogKind::Unapplied) return 2;
  return -1;
}

bool confirm_dont_ask_again(bool yes, const ConfirmOptions& options) {
  return yes && options.dont_ask_again && !options.ask_forced && !options.from_recycle;
}

ShakeFrame shake_frame(double seconds) {
  static constexpr float kKeys[] = {0, -7, 6, -4, 2, 0};
  // NaN fails the comparison as negatives do, so both start the shake at 0.
  const double t = seconds > 0 ? seconds : 0;
  const double u = t / kShakeSeconds;
  // Ending here keeps k at 4 or less, so kKeys[k + 1] stays inside the array.
  if (!(u < 1)) return {0, true};
  // Five equal spans between six keys. At 0.08 s u is 0.25 and 5u is 1.25, so k is 1 and the
  // offset is -7 + 0.25 * 13 = -3.75.
  const int k = static_cast<int>(std::floor(5 * u));
  const double within = 5 * u - k;
  return {static_cast<float>(kKeys[k] + within * (kKeys[k + 1] - kKeys[k])), false};
}

}  // namespace velk::kit
