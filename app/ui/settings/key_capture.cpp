/*
 * Turns key presses into edits of the binding table without touching any widget. The add button
 * moves the state to waiting, and the next usable key either yields a new table or parks the chord
 * as a conflict, which `reassign_conflict` can then resolve. The state is the caller's and is
 * changed in place, while the table is only read: an edited copy comes back for the caller to
 * commit.
 */
#include "app/ui/settings/key_capture.h"

#include <algorithm>

#include "app/core/store/bindings_files.h"

namespace velk::app {
namespace {

constexpr uint16_t kEsc = 27;

bool has_chord(const std::vector<kit::KeyChord>& chords, const kit::KeyChord& chord) {
  return std::find(chords.begin(), chords.end(), chord) != chords.end();
}

}  // namespace

std::vector<kit::KeyChord> effective_key_chords(const std::vector<UserKeyBinding>& table, CommandId command) {
  // A row wins even when its chord list is empty, which is how a command can have no key although
  // it has built-in ones.
  for (const UserKeyBinding& row : table)
    if (row.command == command) return row.chords;
  return default_key_chords(command);
}

bool is_bindable_key(uint16_t key) { return kit::key_from_name(kit::key_name(key)) == key; }

std::optional<CommandId> chord_owner(const std::vector<UserKeyBinding>& table, const kit::KeyChord& chord,
                                     CommandId except) {
  for (const CommandInfo& info : COMMANDS) {
    if (info.command == except || info.command == CommandId::Escape) continue;
    if (has_chord(effective_key_chords(table, info.command), chord)) return info.command;
  }
  return std::nullopt;
}

std::optional<CommandId> capturing_command(const KeyCaptureState& state) {
  if (const auto* waiting = std::get_if<CaptureWaiting>(&state)) return waiting->command;
  return std::nullopt;
}

const CaptureConflict* pending_conflict(const KeyCaptureState& state) { return std::get_if<CaptureConflict>(&state); }

void press_add_button(KeyCaptureState& state, CommandId command) {
  // An empty optional equals no command, so both idle and conflict lead to waiting.
  if (capturing_command(state) == command) {
    state = CaptureIdle{};
  } else {
    state = CaptureWaiting{command};
  }
}

CaptureStep capture_key_press(KeyCaptureState& state, const std::vector<UserKeyBinding>& table, KeyPress press) {
  const std::optional<CommandId> command = capturing_command(state);
  if (!command) return {};
  CaptureStep step{.command = command};
  // Tested before anything else and without looking at the modifiers, so Ctrl+Esc cancels too.
  if (press.key == kEsc) {
    state = CaptureIdle{};
    step.result = CaptureResult::Cancelled;
    return step;
  }
  if (!is_bindable_key(press.key)) {
    step.result = CaptureResult::Ignored;
    return step;
  }
  const kit::KeyChord chord{.key = press.key, .ctrl = press.ctrl, .shift = press.shift, .alt = press.alt};
  if (const std::optional<CommandId> owner = chord_owner(table, chord, *command)) {
    state = CaptureConflict{chord, *command, *owner};
    step.result = CaptureResult::Conflict;
    return step;
  }
  state = CaptureIdle{};
  std::vector<kit::KeyChord> chords = effective_key_chords(table, *command);
  if (!has_chord(chords, chord)) chords.push_back(chord);
  step.table = set_command_chords(table, *command, std::move(chords));
  step.result = CaptureResult::Bound;
  return step;
}

std::optional<std::vector<UserKeyBinding>> reassign_conflict(KeyCaptureState& state,
                                                             const std::vector<UserKeyBinding>& table) {
  const CaptureConflict* conflict = pending_conflict(state);
  if (!conflict) return std::nullopt;
  // Copied because `conflict` points into `state`, and the next assignment destroys what it points
  // at.
  const CaptureConflict c = *conflict;
  state = CaptureIdle{};
  std::vector<kit::KeyChord> taken = effective_key_chords(table, c.owner);
  std::erase(taken, c.chord);
  std::vector<UserKeyBinding> out = set_command_chords(table, c.owner, std::move(taken));
  // Starts from `out`, not `table`; otherwise the owner would get its chord back.
  std::vector<kit::KeyChord> given = effective_key_chords(out, c.command);
  given.push_back(c.chord);
  return set_command_chords(out, c.command, std::move(given));
}

}  // namespace velk::app
