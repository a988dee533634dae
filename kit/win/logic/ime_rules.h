// The arithmetic of a toolkit window's input messages: wheel steps, typed
// UTF-16 units paired into characters, IME strings and reconversion blocks,
// the widget timer's elapse and the IME window rectangle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/ui_types.h"

namespace velk::kit {

// One wheel message's step in DIP: vertical wheels scroll by minus notches,
// horizontal ones by plus notches; whole when the delta is a multiple of 120.
struct WheelStep {
  float dx = 0;
  float dy = 0;
  bool whole_notch = false;
};
WheelStep wheel_step(int16_t delta, bool horizontal, float notch_dip);

// Pairs WM_CHAR's UTF-16 units: a high surrogate waits for the low one that
// follows it; a lone half gives nothing.
class SurrogatePairer {
 public:
  std::optional<char32_t> feed(uint16_t unit);

 private:
  std::optional<uint16_t> high_;
};

// Bytes to read of an IME string ImmGetCompositionStringW sized at
// `byte_length`: whole UTF-16 units only, 0 for an empty or failed answer.
uint32_t ime_string_read_bytes(int32_t byte_length);

// The UTF-16 units of an IME string, little-endian, as text (invalid UTF-16
// becomes U+FFFD; an odd last byte is dropped).
std::string ime_string_text(std::u16string_view units);

// The RECONVERTSTRING block handed to an IME: a 32-byte header and the text's
// UTF-16 units.
struct ReconvertBlock {
  uint32_t size = 0;
  uint32_t str_len = 0;          // UTF-16 units
  uint32_t comp_len = 0;         // units of the selection
  uint32_t comp_offset = 0;      // bytes from the text's start
  std::u16string units;
};
inline constexpr uint32_t kReconvertHeaderBytes = 32;

// None when no text input is focused, a composition runs, or the input is
// secret: its text never leaves the widget.
std::optional<ReconvertBlock> reconvert_block(const std::optional<TextInputState>& state, bool secret);

// The character range of IMR_CONFIRMRECONVERTSTRING's composition
// (`comp_offset` bytes, `comp_len` units), clamped to the text; the end
// never precedes the start.
TextInputState::Range confirm_reconvert_range(std::string_view text, uint32_t comp_offset, uint32_t comp_len);

// SetTimer's elapse for a deadline: the whole milliseconds left, at least 1,
// at most 4294967295.
uint32_t timer_elapse_ms(MonoInstant now, MonoInstant deadline);

// The caret rectangle (DIP) scaled and rounded to pixels, saturated to i32.
struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
PixelRect composition_rect(Rect caret, float scale);

}  // namespace velk::kit
