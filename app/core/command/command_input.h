// Mouse gestures, wheel tilts and Alt chords turned into commands, the help
// overlay's held-keys highlight, and the two geometric queries of the
// viewer's pointer handling: the shown page under a point and the bottom
// bar's zone. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/command/command_executor.h"

namespace velk::app {

// What the help overlay's highlight is given.
struct HeldChord {
  enum class Kind : uint8_t { Nothing, Modifiers, Full };
  Kind kind = Kind::Nothing;
  uint16_t key = 0;  // Full only
  bool ctrl = false, shift = false, alt = false;
  friend bool operator==(const HeldChord&, const HeldChord&) = default;
};

// The highlight's two flags: a full chord is shown, and every modifier was
// let go after it.
struct HeldKeys {
  bool locked = false;
  bool released = false;
};

struct ClientPoint {
  int32_t x = 0, y = 0;
};

// The executor's viewer with what the input paths read besides.
class InputViewer : public CommandViewer {
 public:
  // The cursor in client pixels; none when the system cannot say.
  virtual std::optional<ClientPoint> cursor_client_point() const = 0;
  // The point lies on the help overlay's panel (false without an overlay tree).
  virtual bool point_on_help_panel(ClientPoint point) const = 0;
  virtual bool page_choice_pending() const = 0;
  // Seconds since the viewer's start instant.
  virtual double now_seconds() const = 0;
  virtual double& last_tilt_time() = 0;
  virtual bool key_down(uint16_t virtual_key) const = 0;
  // Ends a Shift tap of the key-down handler.
  virtual void end_shift_tap() = 0;
  virtual HeldKeys& held_keys() = 0;
  // Updates the help overlay's shortcut lists for the chord; true when a
  // full chord matched a row (the first such list is then scrolled into view).
  virtual bool apply_chord_highlight(const HeldChord& chord) = 0;
  virtual void request_redraw() = 0;
  virtual int32_t title_band() const = 0;
  virtual PageSize viewer_view_size() const = 0;
};

void run_mouse_button_command(InputViewer& viewer, MouseGesture gesture);
// WM_MOUSEHWHEEL's signed delta; one command per 0.35 s at most.
void run_tilt_command(InputViewer& viewer, int16_t delta);
inline constexpr double kTiltInterval = 0.35;
// WM_SYSKEYDOWN while Alt is down: true when handled.
bool on_alt_key_down(InputViewer& viewer, uint16_t virtual_key);
// A modifier's key up while the help overlay is shown.
void on_modifier_released(InputViewer& viewer);
// The Ctrl, Shift and Alt keys the viewer holds now, as a chord without a key.
HeldChord held_modifiers(const InputViewer& viewer);
void viewer_update_overlay_for_chord(InputViewer& viewer, const HeldChord& chord);
bool is_modifier_key(uint16_t virtual_key);

// The shown page under a client point; none with fewer than two pages shown.
std::optional<uint64_t> page_at_point(const InputViewer& viewer, int32_t x, int32_t y);
// The bottom bar's zone.
bool edge_zone_hit(const InputViewer& viewer, int32_t x, int32_t y);
// s = min(floor(w x 96 / 292), max(dpi, 96) x ui_scale / 100), at least 1.
uint32_t edge_zone_scale(uint32_t area_width, uint32_t dpi, uint32_t ui_scale);
// The zone's height in pixels: 201 x s / 96.
double edge_zone_height(uint32_t area_width, uint32_t dpi, uint32_t ui_scale);

// After the caption's mouse leave: whether the client point still lies in
// the title band (round(dpi x 40 / 96) high). A client area the system
// cannot give (a window being destroyed) counts as empty.
bool cursor_in_title_band(int32_t x, int32_t y, std::optional<int32_t> client_width, uint32_t dpi);

// One row of a shortcut list: its key caps, whether it is a key row (not a
// mouse binding) and a highlight flag per cap.
struct ShortcutRow {
  std::vector<std::string> caps;
  bool key_row = true;
  std::vector<bool> lit;
};
struct HighlightChange {
  bool changed = false;  // some flag moved: the list needs a repaint
  bool matched = false;  // a full chord lit a row
};
HighlightChange highlight_shortcut_rows(std::span<ShortcutRow> rows, const HeldChord& chord);

}  // namespace velk::app
