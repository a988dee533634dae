// What the program's small dialog windows do with their own messages before
// and after the common message step, and the password prompt's shake. Pure.
#pragma once

#include <cstdint>

namespace velk::kit {

enum class DialogKind : uint8_t { Chooser, Confirm, Folders, Password, Unapplied };

enum class DialogAction : uint8_t {
  None,        // the common step (or the default) goes on
  ChooserClose,  // the sink gets kind 2; the window stays
  ChooserKey,    // the sink gets kind 4 with the key
  FinishNo,
  FinishYes,
  Close,       // the answer (if any) is written, then the window closes
  Swallow,     // handled with 0, nothing else
};

// Messages: WM_CLOSE and WM_KEYDOWN by their numbers, keys by virtual-key code.
inline constexpr uint32_t kMessageClose = 0x0010;
inline constexpr uint32_t kMessageKeyDown = 0x0100;
inline constexpr uint32_t kKeyReturn = 0x0D;
inline constexpr uint32_t kKeyEscape = 0x1B;

// Before the common step: what a message does on its own.
DialogAction dialog_pre_step(DialogKind kind, uint32_t message);
// After it, for a WM_KEYDOWN that no widget took.
DialogAction dialog_unhandled_key(DialogKind kind, uint32_t virtual_key);
// The answer a close by the close command or Esc leaves: 0 for the folders
// window, 2 for the unapplied-settings prompt, nothing written otherwise (-1).
int32_t dialog_close_answer(DialogKind kind);

// The confirm dialog's option flags: the "Don't ask me again" choice and the
// two flags that keep the dialog asking all the same.
struct ConfirmOptions {
  bool dont_ask_again = false;
  bool ask_forced = false;
  bool from_recycle = false;
};
// The result callback's second value: whether the choice takes effect, only
// ever for a yes.
bool confirm_dont_ask_again(bool yes, const ConfirmOptions& options);

// The shake's offset in DIP at `seconds` after its start, through the
// keyframes 0, -7, 6, -4, 2, 0 over 0.32 s; `done` from 0.32 s on.
struct ShakeFrame {
  float offset = 0;
  bool done = false;
};
ShakeFrame shake_frame(double seconds);
inline constexpr double kShakeSeconds = 0.32;

}  // namespace velk::kit
