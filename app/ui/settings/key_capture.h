// Capturing a new shortcut on the shortcuts page: waiting for a key for one
// command, and the conflict with the command that already has the chord.
// Fed a key press (virtual key, Ctrl, Shift, Alt) by the window's glue;
// knows nothing of windows. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "app/core/base/commands.h"
#include "kit/core/key_chord.h"

namespace velk::app {

// The command's chords in force: its row of the table, else its built-in ones.
std::vector<kit::KeyChord> effective_key_chords(const std::vector<UserKeyBinding>& table, CommandId command);

// A key can be bound when its name reads back as the same code: modifiers
// alone, Caps Lock, the Windows keys and unnamed codes cannot.
bool is_bindable_key(uint16_t key);

// The first command of `COMMANDS` but `except` (and `Escape`, whose key is
// fixed) that has the chord in force.
std::optional<CommandId> chord_owner(const std::vector<UserKeyBinding>& table, const kit::KeyChord& chord,
                                     CommandId except);

struct CaptureIdle {};
struct CaptureWaiting {
  CommandId command;
};
struct CaptureConflict {
  kit::KeyChord chord;
  CommandId command;  // the one being edited
  CommandId owner;    // the one that has the chord
};
using KeyCaptureState = std::variant<CaptureIdle, CaptureWaiting, CaptureConflict>;

std::optional<CommandId> capturing_command(const KeyCaptureState& state);
const CaptureConflict* pending_conflict(const KeyCaptureState& state);

// The add button of a command's row: a conflict is dropped; the waiting
// command stops, any other starts waiting.
void press_add_button(KeyCaptureState& state, CommandId command);

struct KeyPress {
  uint16_t key = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

enum class CaptureResult : uint8_t {
  NotCapturing,  // nothing waits for a key
  Ignored,       // a key that cannot be bound; still waiting
  Cancelled,     // Esc
  Conflict,      // another command has the chord; nothing changed yet
  Bound,         // the chord is the command's (added, or it had it)
};

struct CaptureStep {
  CaptureResult result = CaptureResult::NotCapturing;
  std::optional<CommandId> command;                 // the command the press was for
  std::optional<std::vector<UserKeyBinding>> table; // Bound: the table to commit
  // Bound and Conflict: the character message the key makes is not text.
  bool swallow_character() const { return result == CaptureResult::Bound || result == CaptureResult::Conflict; }
};

// A key down while capturing. The chord never has Cmd.
CaptureStep capture_key_press(KeyCaptureState& state, const std::vector<UserKeyBinding>& table, KeyPress press);

// Reassign: the chord leaves the owner and is appended to the command; the
// state goes idle. None without a pending conflict.
std::optional<std::vector<UserKeyBinding>> reassign_conflict(KeyCaptureState& state,
                                                             const std::vector<UserKeyBinding>& table);

}  // namespace velk::app
