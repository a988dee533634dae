/*
 * Turns mouse gestures, wheel tilts and Alt chords into viewer commands or, while the help overlay
 * is open, into closing it or lighting its shortcut rows. Tilts pass a rate limit and then take
 * the same path as mouse buttons. Key events share the viewer's HeldKeys flags: a full chord locks
 * the highlight against modifier events until all modifiers were let go. The pointer queries at
 * the end only read the viewer.
 */
#include "app/core/command/command_input.h"

#include <algorithm>
#include <cmath>

#include "kit/core/key_chord.h"

namespace velk::app {

namespace {

constexpr uint16_t kShift = 0x10, kControl = 0x11, kMenu = 0x12;

std::vector<std::string> chord_parts(const HeldChord& c, bool with_key) {
  std::vector<std::string> parts = kit::key_chord_parts(kit::KeyChord{c.key, c.ctrl, c.shift, c.alt, false});
  // Relies on the key's name coming after the modifiers' names, so that removing the last part
  // leaves the modifiers.
  if (!with_key && !parts.empty()) parts.pop_back();
  return parts;
}

}  // namespace

HeldChord held_modifiers(const InputViewer& v) {
  HeldChord c;
  c.ctrl = v.key_down(kControl);
  c.shift = v.key_down(kShift);
  c.alt = v.key_down(kMenu);
  c.kind = c.ctrl || c.shift || c.alt ? HeldChord::Kind::Modifiers : HeldChord::Kind::Nothing;
  return c;
}

bool is_modifier_key(uint16_t k) {
  // 0xA0 to 0xA5 are the separate left and right Shift, Ctrl and Alt codes; 0x5B and 0x5C are the
  // two Windows keys.
  return k == kShift || k == kControl || k == kMenu || (k >= 0xA0 && k <= 0xA5) || k == 0x5B || k == 0x5C;
}

void run_mouse_button_command(InputViewer& v, MouseGesture gesture) {
  const ClientPoint point = v.cursor_client_point().value_or(ClientPoint{});
  if (v.overlay_mode() == kOverlayModeHelp) {
    if (!v.point_on_help_panel(point)) {
      v.set_overlay_mode(kOverlayModeNone);
      v.update_viewer_overlay();
    }
    return;
  }
  if (v.page_choice_pending()) return;
  const uint8_t command = mouse_gesture_command(gesture);
  if (command == kNoCommand) return;
  execute_command(v, CommandId(command));
}

void run_tilt_command(InputViewer& v, int16_t delta) {
  const double now = v.now_seconds();
  if (delta == 0) return;
  if (now - v.last_tilt_time() < kTiltInterval) return;
  // Stored for accepted tilts alone, so a steady stream still gets through: after a tilt at 1.0 s,
  // one at 1.2 s is dropped and one at 1.4 s runs.
  v.last_tilt_time() = now;
  run_mouse_button_command(v, delta > 0 ? MouseGesture::TiltRight : MouseGesture::TiltLeft);
}

bool on_alt_key_down(InputViewer& v, uint16_t key) {
  v.end_shift_tap();
  const bool ctrl = v.key_down(kControl), shift = v.key_down(kShift);
  const uint8_t command = command_for_key(ctrl, shift, true, key);
  if (v.overlay_mode() != kOverlayModeHelp) {
    if (command == kNoCommand) return false;
    // A second page-file command would replace the choice being asked.
    if (v.page_choice_pending() && is_page_file_command(CommandId(command))) return true;
    execute_command(v, CommandId(command));
    return true;
  }
  if (is_modifier_key(key)) {
    const HeldKeys h = v.held_keys();
    // Alt repeats while it is held, and without this test a repeat would replace the full chord
    // just shown. Once on_modifier_released has seen all three keys up, the next modifier starts a
    // new highlight.
    if (!h.locked || h.released) viewer_update_overlay_for_chord(v, held_modifiers(v));
  } else {
    viewer_update_overlay_for_chord(v, HeldChord{HeldChord::Kind::Full, key, ctrl, shift, true});
  }
  // The overlay shows the chord instead of running it, but a chord bound to a command still counts
  // as handled.
  return command != kNoCommand;
}

void on_modifier_released(InputViewer& v) {
  HeldKeys& h = v.held_keys();
  if (h.locked) {
    if (!v.key_down(kControl) && !v.key_down(kShift) && !v.key_down(kMenu)) h.released = true;
    return;
  }
  viewer_update_overlay_for_chord(v, held_modifiers(v));
}

void viewer_update_overlay_for_chord(InputViewer& v, const HeldChord& chord) {
  HeldKeys& h = v.held_keys();
  h.locked = chord.kind == HeldChord::Kind::Full;
  h.released = false;
  v.apply_chord_highlight(chord);
  v.request_redraw();
}

HighlightChange highlight_shortcut_rows(std::span<ShortcutRow> rows, const HeldChord& chord) {
  HighlightChange out;
  const std::vector<std::string> held =
      chord.kind == HeldChord::Kind::Nothing ? std::vector<std::string>{}
                                             : chord_parts(chord, chord.kind == HeldChord::Kind::Full);
  for (ShortcutRow& row : rows) {
    std::vector<bool> lit(row.caps.size(), false);
    if (chord.kind == HeldChord::Kind::Modifiers) {
      const bool all = std::all_of(held.begin(), held.end(), [&](const std::string& part) {
        return std::find(row.caps.begin(), row.caps.end(), part) != row.caps.end();
      });
      // Held modifiers light their own caps, and only in rows that contain all of them: with Ctrl
      // held, a Ctrl, Shift, S row lights its first cap.
      if (all)
        for (size_t i = 0; i < row.caps.size(); ++i)
          lit[i] = std::find(held.begin(), held.end(), row.caps[i]) != held.end();
    } else if (chord.kind == HeldChord::Kind::Full && row.key_row && row.caps == held) {
      lit.assign(row.caps.size(), true);
      out.matched = true;
    }
    if (lit != row.lit) {
      row.lit = std::move(lit);
      out.changed = true;
    }
  }
  return out;
}

std::optional<uint64_t> page_at_point(const InputViewer& v, int32_t x, int32_t y) {
  const std::vector<ShownPageRect> rects = v.viewer_page_rects();
  if (rects.size() < 2) return std::nullopt;
  // The page rectangles start below the title band, hence the shift. The right and bottom edges
  // are exclusive, so a point on a shared edge belongs to one page.
  const float px = float(x), py = float(y - v.title_band());
  for (const ShownPageRect& r : rects)
    if (r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height) return r.page;
  return std::nullopt;
}

uint32_t edge_zone_scale(uint32_t w, uint32_t dpi, uint32_t ui_scale) {
  // The product is taken in 64 bits so that a large width cannot wrap. At 144 dpi and 100 percent,
  // a width of 1000 gives min(328, 144) = 144 and a zone 301.5 pixels high; a width of 200 gives
  // 65.
  const uint64_t by_width = uint64_t(w) * 96 / 292;
  const uint64_t by_dpi = uint64_t(std::max<uint32_t>(dpi, 96)) * ui_scale / 100;
  return uint32_t(std::max<uint64_t>(1, std::min(by_width, by_dpi)));
}

double edge_zone_height(uint32_t w, uint32_t dpi, uint32_t ui_scale) {
  return 201.0 * edge_zone_scale(w, dpi, ui_scale) / 96.0;
}

bool edge_zone_hit(const InputViewer& v, int32_t x, int32_t y) {
  const int32_t band = v.title_band();
  const PageSize area = v.viewer_view_size();
  const double zone = edge_zone_height(area.width, v.dpi(), v.settings().ui_scale);
  // The zone is measured up from the view's bottom edge; the test against the band cuts it off
  // when it is taller than the view.
  return double(y) >= band + double(area.height) - zone && y >= band && x < int32_t(area.width);
}

bool cursor_in_title_band(int32_t x, int32_t y, std::optional<int32_t> client_width, uint32_t dpi) {
  if (!client_width) return false;
  const int32_t band = int32_t(std::lround(double(dpi) * 40 / 96));
  return x >= 0 && x < *client_width && y >= 0 && y < band;
}

}  // namespace velk::app
