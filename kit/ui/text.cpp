/*
 * Measures and draws blocks of text, shortening them with an ellipsis or clipping them when the
 * rectangle is too small. paragraph_size answers layout, while draw_text picks the single-line or
 * the paragraph path by the wrap mode. Wrapped text goes through JoinedText in both, so lines are
 * counted on the same kind of string that is painted. Each drawing path settles the final string
 * first, then decides on clipping, and only then records and paints.
 */
#include "kit/ui/text.h"

#include <cmath>
#include <vector>

#include "kit/core/utf.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/internal/record_format.h"

namespace velk::kit {
namespace {

constexpr std::string_view kEllipsis = "\xe2\x80\xa6";     // U+2026
constexpr std::string_view kWordJoiner = "\xe2\x81\xa0";  // U+2060

bool hangul_syllable(char32_t c) { return c >= 0xac00 && c <= 0xd7a3; }

float block_line_height(const TextBlock& b) { return b.line_height > 0 ? b.line_height : line_height_for(b.font.size); }

// Byte offsets of every character start, and the text's length last.
std::vector<size_t> char_starts(std::string_view text) {
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    next_code_point(text, pos);
  }
  starts.push_back(text.size());
  return starts;
}

// The largest k in [0, n) for which make(k) fits, by the halving search
// lo = 0, hi = n; the candidate for that k.
template <class Make>
std::string search_ellipsis(size_t n, float width, const FontSpec& font, TextMeasure& m, Make make) {
  // Assumes that the width grows with k. hi = n is never measured because the caller has already
  // found the whole text too wide, and k = 0 is returned even when the bare ellipsis does not fit.
  // With n = 10 and room for k = 6, the range goes (0,10), (5,10), (5,7), (6,7) and yields 6.
  size_t lo = 0, hi = n;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (m.text_width(make(mid), font) <= width) lo = mid;
    else hi = mid;
  }
  return make(lo);
}

void record_text(const DrawContext& c, std::string_view word, std::string_view text, const FontSpec& font,
                 uint32_t color, float alpha, Rect rect, const float* line_height, TextAlign align) {
  record::Line line(word);
  if (c.secret_text()) line.masked(text);
  else line.text(text);
  line.font(font).color(color, alpha).rect(rect);
  if (line_height) line.number("l", *line_height);
  line.word(record::align_word(align)).append();
}

bool draw_single_line(const TextBlock& b, DrawContext& c, Rect rect, uint32_t color, float alpha, float tol) {
  TextMeasure& m = c.measure();
  const float w = rect.width, wplus = std::fmax(w, 0.0f);
  std::string shortened;
  std::string_view text = b.text;
  // The negated <= also treats a NaN measurement as too wide.
  if (b.overflow != TextOverflow::Clip && !(m.text_width(text, b.font) <= wplus + tol)) {
    if (b.overflow == TextOverflow::EllipsisEnd) {
      shortened = m.fit_lines(text, b.font, wplus, 1);
    } else {
      const std::vector<size_t> at = char_starts(text);
      const size_t n = at.size() - 1;
      if (b.overflow == TextOverflow::EllipsisMiddle) {
        shortened = search_ellipsis(n, wplus, b.font, m, [&](size_t k) {
          // An odd k gives the extra character to the head: k = 5 keeps 3 in front and 2 behind.
          // As k stays below n, head and tail cannot overlap.
          const size_t head = k - k / 2, tail = k / 2;
          std::string s(text.substr(0, at[head]));
          s += kEllipsis;
          s += text.substr(at[n - tail]);
          return s;
        });
      } else {
        shortened = search_ellipsis(n, wplus, b.font, m, [&](size_t k) {
          std::string s(kEllipsis);
          s += text.substr(at[n - k]);
          return s;
        });
      }
    }
    text = shortened;
  }
  const bool truncated = text != b.text;
  // Measured again because the string may have changed, and even a lone ellipsis can be wider than
  // the rectangle.
  const bool clip = m.text_width(text, b.font) > w + tol;
  if (clip) draw_push_clip(c, rect);
  if (draw_record_active()) record_text(c, "text", text, b.font, color, alpha, rect, nullptr, b.align);
  c.painter().text_line(text, b.font, color, alpha, rect, b.align);
  if (clip) draw_pop_clip(c);
  return truncated;
}

bool draw_paragraph(const TextBlock& b, DrawContext& c, Rect rect, uint32_t color, float alpha, float tol) {
  TextMeasure& m = c.measure();
  const float w = rect.width, wplus = std::fmax(w, 0.0f);
  // Must stay alive until painting is done, because text may point into its storage.
  const JoinedText prepared(b.text);
  std::string fitted;
  std::string_view text = prepared.view();
  bool truncated = false;
  if (b.line_limit != 0 && b.overflow != TextOverflow::Clip) {
    fitted = m.fit_lines(text, b.font, wplus, b.line_limit);
    // Compared with the joined string, not b.text, so added word joiners do not count as
    // truncation.
    truncated = fitted != text;
    text = fitted;
  }
  Rect placed = rect;
  if (b.wrap == TextWrap::Narrow) {
    const uint64_t n = m.line_count(text, b.font, std::fmax(w, 1.0f));
    if (n >= 2 && n <= 6) {
      // Halves toward the narrowest width that still gives n lines; hi starts at the full width
      // and moves only to widths that keep the count. Twelve rounds shrink the range 4096 times,
      // so 400 units end within about 0.1.
      float lo = 0, hi = w;
      for (int i = 0; i < 12; ++i) {
        const float mid = (lo + hi) / 2;
        if (m.line_count(text, b.font, std::fmax(mid, 1.0f)) > n) lo = mid;
        else hi = mid;
      }
      const float narrowed = std::fmin(std::ceil(hi), w);
      placed.width = narrowed;
      // With rect.x = 10, w = 200 and narrowed = 151, centring gives round(34.5) = 35 and right
      // alignment gives 59.
      if (b.align == TextAlign::Center) placed.x = std::round(rect.x + (w - narrowed) / 2);
      else if (b.align == TextAlign::Right) placed.x = rect.x + w - narrowed;
    }
  }
  const float lh = block_line_height(b);
  const uint64_t lines = m.line_count(text, b.font, placed.width);
  const bool clip = static_cast<float>(lines) * lh > rect.height + tol;
  if (clip) draw_push_clip(c, rect);
  if (draw_record_active()) record_text(c, "paragraph", text, b.font, color, alpha, placed, &lh, b.align);
  c.painter().text_layout(text, b.font, color, alpha, placed, lh, b.align);
  if (clip) draw_pop_clip(c);
  return truncated;
}

}  // namespace

float line_height_for(float size) {
  if (size == 12) return 16;
  if (size == 14) return 20;
  if (size == 18) return 24;
  if (size == 20) return 28;
  return std::round(size * 1.5f);
}

JoinedText::JoinedText(std::string_view text) : borrowed_(text) {
  size_t pos = 0;
  bool previous_syllable = false;
  bool any_pair = false;
  // The first pass stops at the first adjacent pair, so text without one is never copied and
  // view() keeps pointing at the caller's bytes.
  while (pos < text.size() && !any_pair) {
    const bool syllable = hangul_syllable(next_code_point(text, pos));
    any_pair = syllable && previous_syllable;
    previous_syllable = syllable;
  }
  if (!any_pair) return;
  std::string out;
  // A syllable takes three UTF-8 bytes and gains at most one joiner, so size / 3 joiners are
  // enough.
  out.reserve(text.size() + text.size() / 3 * kWordJoiner.size());
  pos = 0;
  previous_syllable = false;
  while (pos < text.size()) {
    const size_t start = pos;
    const bool syllable = hangul_syllable(next_code_point(text, pos));
    if (syllable && previous_syllable) out += kWordJoiner;
    out.append(text.substr(start, pos - start));
    previous_syllable = syllable;
  }
  owned_ = std::move(out);
}

Size paragraph_size(const TextBlock& b, bool width_given, float width, TextMeasure& m) {
  const float lh = block_line_height(b);
  // The given width is handed back unchanged and only the height is worked out. Without a given
  // width, even a wrapping block is measured as one line.
  if (width_given && b.wrap != TextWrap::None) {
    const JoinedText prepared(b.text);
    uint64_t n = m.line_count(prepared.view(), b.font, std::fmax(width, 1.0f));
    if (b.line_limit != 0) n = std::min(n, b.line_limit);
    n = std::max<uint64_t>(n, 1);
    return {width, static_cast<float>(n) * lh};
  }
  return {std::ceil(m.text_width(b.text, b.font)), lh};
}

bool draw_text(const TextBlock& b, DrawContext& c, Rect rect, uint32_t color, float alpha) {
  if (b.text.empty()) return false;
  // One device pixel in local units: scales of 2 and 1.5 give 1/3. The floor of 0.01 avoids a
  // division by zero and caps the tolerance at 100.
  const float tol = 1 / std::fmax(c.device_scale() * c.transform_scale(), 0.01f);
  if (b.wrap == TextWrap::None) return draw_single_line(b, c, rect, color, alpha, tol);
  return draw_paragraph(b, c, rect, color, alpha, tol);
}

}  // namespace velk::kit
