/*
 * Passes each key press down a fixed chain in which the first taker ends the handling, and turns
 * Shift releases into the double tap that opens the palette. The code keeps no state of its own:
 * the armed flag and the last release time live in the viewer, where presses set or clear them and
 * viewer_on_key_up reads them. The order of the chain matters, since an earlier step hides the key
 * from the later ones.
 */
#include "app/core/command/viewer_keys.h"

namespace velk::app {

namespace viewer_keys_detail {

constexpr uint16_t kShift = 0x10, kControl = 0x11, kMenu = 0x12, kLetterZ = 0x5A;

// A full chord is shown and the modifiers have not all been let go since.
bool chord_locked(InputViewer& v) {
  const HeldKeys h = v.held_keys();
  return h.locked && !h.released;
}

// Going back from inside a page first returns to its own top: at page 3 with an offset of 200 px
// the target is page 3, and the next press goes to page 2. Offsets up to half a pixel count as the
// top. Back from the top of page 0, or forward from the last page, has no target and goes to
// viewer_turn_past_end.
void turn_in_strip(KeyViewer& v, bool forward) {
  const uint64_t current = v.current_page();
  const bool inside_current = v.strip_offset() > 0.5f;
  const std::optional<uint64_t> target =
      forward ? std::optional<uint64_t>(current + 1)
              : (inside_current ? std::optional<uint64_t>(current)
                                : (current > 0 ? std::optional<uint64_t>(current - 1) : std::nullopt));
  if (target && *target < v.page_count()) {
    v.set_moved_forward(forward);
    v.webtoon_go_to_page(*target);
  } else {
    v.viewer_turn_past_end(forward);
  }
}

// The strip's own keys; none: the key goes on (Enter to the hint check,
// the rest to the bindings).
std::optional<bool> webtoon_key(KeyViewer& v, uint16_t key, bool shift) {
  const float h = float(v.viewer_view_size().height);
  switch (key) {
    case vk::Next:
    case vk::Space:
      // A tenth of the view stays in sight for orientation: 900 px of 1000. With Shift, Page Down
      // turns a page while Space is left to the bindings; Page Up and Backspace below mirror this.
      if (!shift) v.webtoon_scroll_by(0.9f * h);
      else if (key == vk::Next) turn_in_strip(v, true);
      else return std::nullopt;
      return true;
    case vk::Prior:
    case vk::Back:
      if (!shift) v.webtoon_scroll_by(-0.9f * h);
      else if (key == vk::Prior) turn_in_strip(v, false);
      else return std::nullopt;
      return true;
    case vk::Down: v.webtoon_scroll_by(0.15f * h); return true;
    case vk::Up: v.webtoon_scroll_by(-0.15f * h); return true;
    case vk::Right: turn_in_strip(v, true); return true;
    case vk::Left: turn_in_strip(v, false); return true;
    case vk::Home: v.webtoon_go_to_page(0); return true;
    case vk::End: v.webtoon_reanchor(); return true;
    default: return std::nullopt;
  }
}

}  // namespace viewer_keys_detail

bool viewer_on_key_down(KeyViewer& v, uint16_t key, bool repeat) {
  if (key == viewer_keys_detail::kShift) {
    // Repeats must not arm again, or a Shift held through another key would count as a tap.
    if (!repeat) v.shift_armed() = true;
    if (v.overlay_mode() == kOverlayModeHelp && !viewer_keys_detail::chord_locked(v))
      viewer_update_overlay_for_chord(v, held_modifiers(v));
    return false;
  }
  if (repeat && !v.key_held_now(key)) return true;
  // Another key ends both the current tap and a waiting first one, so Shift+A, or a letter typed
  // between two taps, doesn't open the palette.
  v.shift_armed() = false;
  v.shift_release_ns().reset();
  const bool ctrl = v.key_down(viewer_keys_detail::kControl), shift = v.key_down(viewer_keys_detail::kShift);
  const uint8_t command = command_for_key(ctrl, shift, false, key);

  if (v.target_chooser_key(key)) return true;

  // Undo is Ctrl+Z alone; Ctrl+Shift+Z is left to the bindings (redo).
  if (key == viewer_keys_detail::kLetterZ && ctrl && !shift) {
    // Bookmarks go first; the trash is tried only if no bookmark change was undone. If neither did
    // anything, the key goes on down the chain.
    if (v.bookmark_undo()) return true;
    if (v.viewer_undo_trash()) return true;
  }

  // The open help takes every key that gets this far: commands other than Escape and Help are
  // shown as chords and not run.
  if (v.overlay_mode() == kOverlayModeHelp) {
    if (command == uint8_t(CommandId::Escape) || command == uint8_t(CommandId::Help)) {
      v.set_overlay_mode(kOverlayModeNone);
      v.update_viewer_overlay();
      return true;
    }
    if (is_modifier_key(key)) {
      if (!viewer_keys_detail::chord_locked(v)) viewer_update_overlay_for_chord(v, held_modifiers(v));
      return true;
    }
    viewer_update_overlay_for_chord(v, HeldChord{HeldChord::Kind::Full, key, ctrl, shift, false});
    return true;
  }

  // With Ctrl held the strip's keys are passed over, so Ctrl chords reach the bindings.
  if (v.webtoon_view() && !ctrl && key != vk::Return) {
    if (const std::optional<bool> handled = viewer_keys_detail::webtoon_key(v, key, shift)) return *handled;
  }

  if (key == vk::Return && !ctrl && !shift && v.current_notice_kind() == kNoticeLastRead) {
    v.viewer_open_last_read();
    return true;
  }

  if (command == kNoCommand) return false;
  execute_command(v, CommandId(command));
  return true;
}

void viewer_on_key_up(KeyViewer& v) {
  if (!v.shift_armed()) return;
  v.shift_armed() = false;
  const uint64_t now = v.input_time_ns();
  const std::optional<uint64_t> last = v.shift_release_ns();
  // Cleared before the comparison, so a third tap can't pair with the second: it starts a new
  // pair.
  v.shift_release_ns().reset();
  // The order check keeps the unsigned difference from wrapping. Division drops the fraction, so
  // 400.9 ms still counts as 400.
  if (last && now >= *last && (now - *last) / 1000000 <= kDoubleShiftMs) {
    v.open_command_palette("");
    return;
  }
  // A tap that came too late becomes the first of the next pair: with releases at 0, 500 and 800
  // ms, the last two open the palette.
  v.shift_release_ns() = now;
}

}  // namespace velk::app
