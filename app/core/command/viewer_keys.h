// The viewer's key presses and Shift releases: a pending page choice first,
// then Ctrl+Z undo, the help overlay's keys and keycap lighting, the webtoon
// strip's own keys, Enter on the last-read hint and finally the bindings;
// two Shift taps whose releases lie at most 400 ms apart open the palette.
// GetKeyState and the monotonic clock come through the viewer. UI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/command/command_input.h"

namespace velk::app {

inline constexpr uint64_t kDoubleShiftMs = 400;
inline constexpr uint8_t kNoticeLastRead = 2;

// The key handler's viewer: the input paths' viewer with the double-Shift
// detector, the undo hooks, the chooser's key hook and the strip's moves.
class KeyViewer : public virtual InputViewer {
 public:
  // When the key message being handled was made (monotonic): a double
  // Shift is the user's timing, however late the window handles it.
  virtual uint64_t input_time_ns() const = 0;
  // Set by a Shift press that is not a repeat; the last release, if any.
  virtual bool& shift_armed() = 0;
  virtual std::optional<uint64_t>& shift_release_ns() = 0;
  // The page chooser's keys: true when it took the key (every key while a
  // choice is pending).
  virtual bool target_chooser_key(uint16_t virtual_key) = 0;
  // Undoes the last bookmark change of the open book; true when it did.
  virtual bool bookmark_undo() = 0;
  // Restores the last trashed files; true when something came back.
  virtual bool viewer_undo_trash() = 0;
  // The webtoon strip with pages, its offset below the current page's top.
  virtual bool webtoon_view() const = 0;
  virtual float strip_offset() const = 0;
  virtual void webtoon_scroll_by(float pixels) = 0;  // positive: down
  virtual void webtoon_go_to_page(uint64_t page) = 0;  // the page's top at the view's top
  virtual void webtoon_reanchor() = 0;  // the strip's end
  virtual void set_moved_forward(bool forward) = 0;
  virtual void viewer_turn_past_end(bool forward) = 0;
  virtual std::optional<uint8_t> current_notice_kind() const = 0;
  // The key's state now (GetAsyncKeyState), not as of the message: a queued
  // repeat of a key already released finds it up.
  virtual bool key_held_now(uint16_t virtual_key) const = 0;
};

// WM_KEYDOWN, and WM_SYSKEYDOWN without Alt (F10); `repeat` is lParam's
// bit 30. False: the message goes on to default processing. A repeat of a
// key released meanwhile is taken and does nothing: the release ends what
// holding the key does, however many repeats still wait in the queue.
bool viewer_on_key_down(KeyViewer& viewer, uint16_t virtual_key, bool repeat);
// WM_KEYUP of Shift.
void viewer_on_key_up(KeyViewer& viewer);

}  // namespace velk::app
