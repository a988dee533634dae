/*
 * Converts between the units used by window input messages and those of the toolkit. Text
 * positions are counted in characters on one side and in UTF-16 units or bytes on the other, and a
 * table of unit starts built per call links them for both reconversion functions. Wheel, timer and
 * rectangle conversions are independent arithmetic that handles range limits. Only SurrogatePairer
 * keeps state between calls, so it must receive units in order.
 */
#include "kit/win/logic/ime_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kit/core/utf.h"

namespace velk::kit {

namespace {

bool is_high(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The UTF-16 unit at which each character of `text` begins, and the total.
struct UnitStarts {
  std::vector<uint64_t> starts;
  uint64_t total = 0;
};

// For "a", U+1F600, "b" the starts are 0, 1, 3 and the total is 4. The loop relies on
// next_code_point to advance pos.
UnitStarts unit_starts(std::string_view text) {
  UnitStarts out;
  for (size_t pos = 0; pos < text.size();) {
    out.starts.push_back(out.total);
    out.total += next_code_point(text, pos) >= 0x10000 ? 2 : 1;
  }
  return out;
}

// A character index at or past the end maps to the total, which clamps selections to the text.
uint64_t units_before(const UnitStarts& s, uint64_t chars) {
  return chars < s.starts.size() ? s.starts[chars] : s.total;
}

// Counts the characters that begin before the unit, so a position inside a surrogate pair moves
// past that character: with starts 0, 1, 3, unit 2 gives 2.
uint64_t chars_before(const UnitStarts& s, uint64_t unit) {
  return static_cast<uint64_t>(std::lower_bound(s.starts.begin(), s.starts.end(), unit) - s.starts.begin());
}

int32_t round_saturated(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace

WheelStep wheel_step(int16_t delta, bool horizontal, float notch_dip) {
  float notches = static_cast<float>(delta) / 120.0f;
  WheelStep step;
  step.whole_notch = delta % 120 == 0;
  if (horizontal) step.dx = notches * notch_dip;
  else step.dy = -notches * notch_dip;
  return step;
}

std::optional<char32_t> SurrogatePairer::feed(uint16_t unit) {
  if (is_high(unit)) {
    // A second high surrogate replaces the one waiting.
    high_ = unit;
    return std::nullopt;
  }
  std::optional<uint16_t> high = high_;
  // Cleared before the unit is examined, so an ordinary character drops a waiting half and is
  // itself returned.
  high_.reset();
  if (is_low(unit)) {
    if (!high) return std::nullopt;
    // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return static_cast<char32_t>(0x10000 + ((uint32_t{*high} - 0xD800) << 10) + (uint32_t{unit} - 0xDC00));
  }
  return static_cast<char32_t>(unit);
}

uint32_t ime_string_read_bytes(int32_t byte_length) {
  // Negative lengths are error codes and must not reach the unsigned cast.
  if (byte_length < 1) return 0;
  return 2 * (static_cast<uint32_t>(byte_length) / 2);
}

std::string ime_string_text(std::u16string_view units) { return utf16_to_utf8(units); }

std::optional<ReconvertBlock> reconvert_block(const std::optional<TextInputState>& state, bool secret) {
  if (!state || state->composition || secret) return std::nullopt;
  const std::string& text = state->text;
  UnitStarts s = unit_starts(text);
  // Keeps the header plus two bytes a unit within 32 bits, so the narrowing casts below lose
  // nothing.
  if (s.total > (std::numeric_limits<uint32_t>::max() - kReconvertHeaderBytes) / 2) return std::nullopt;
  ReconvertBlock block;
  block.units.reserve(s.total);
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp = next_code_point(text, pos);
    if (cp >= 0x10000) {
      block.units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      block.units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      block.units.push_back(static_cast<char16_t>(cp));
    }
  }
  // The selection's ends may come in either order.
  uint64_t lo = std::min(state->selection_start, state->selection_end);
  uint64_t hi = std::max(state->selection_start, state->selection_end);
  uint64_t u_lo = units_before(s, lo), u_hi = units_before(s, hi);
  block.str_len = static_cast<uint32_t>(s.total);
  block.size = kReconvertHeaderBytes + 2 * block.str_len;
  // In the text "a", U+1F600, "b" with character 1 selected, the units run from 1 to 3: comp_len
  // is 2 units, comp_offset 2 bytes and size 40.
  block.comp_len = static_cast<uint32_t>(u_hi - u_lo);
  block.comp_offset = static_cast<uint32_t>(2 * u_lo);
  return block;
}

TextInputState::Range confirm_reconvert_range(std::string_view text, uint32_t comp_offset, uint32_t comp_len) {
  UnitStarts s = unit_starts(text);
  // Two bytes make one unit, and an odd offset rounds down.
  uint64_t o = comp_offset / 2;
  uint64_t end_unit = o + uint64_t{comp_len};  // 64 bits: no wrap past the start
  uint64_t start = chars_before(s, o), end = chars_before(s, end_unit);
  return {start, std::max(start, end)};
}

uint32_t timer_elapse_ms(MonoInstant now, MonoInstant deadline) {
  if (deadline <= now) return 1;
  uint64_t secs = deadline.seconds - now.seconds;
  int64_t nanos = int64_t{deadline.nanoseconds} - now.nanoseconds;
  // Borrows a second: from 1.9 s to 3.1 s the differences are 2 s and -800000000 ns, which become
  // 1 s and 200000000 ns, or 1200 ms.
  if (nanos < 0) {
    --secs;
    nanos += 1'000'000'000;
  }
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // Tested before multiplying, so the product cannot overflow; the last partial second is still
  // capped by the min below.
  if (secs > kMax / 1000) return static_cast<uint32_t>(kMax);
  uint64_t ms = secs * 1000 + static_cast<uint64_t>(nanos) / 1'000'000;
  if (ms == 0) return 1;
  return static_cast<uint32_t>(std::min(ms, kMax));
}

PixelRect composition_rect(Rect caret, float scale) {
  // Edges are scaled and rounded separately, not the width: at scale 1, x 0.4 and width 1.2 give
  // left 0 and right 2.
  double s = scale, x = caret.x, y = caret.y;
  return {round_saturated(x * s), round_saturated(y * s), round_saturated((x + caret.width) * s),
          round_saturated((y + caret.height) * s)};
}

}  // namespace velk::kit
