// Text paragraphs: the text block, the line-height rule, word joiners that
// keep wrapped Korean whole between spaces, paragraph measuring for layout and
// drawing with an ellipsis at the end, the middle or the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/text_measure.h"
#include "kit/ui/painter.h"

namespace velk::kit {

class DrawContext;

enum class TextOverflow : uint8_t { EllipsisEnd = 0, EllipsisMiddle = 1, EllipsisStart = 2, Clip = 3 };
// Single line; wrapped at the width; wrapped at the narrowest width that
// keeps the line count.
enum class TextWrap : uint8_t { None = 0, Wrap = 1, Narrow = 2 };

// A text and its style, borrowed for one call.
struct TextBlock {
  std::string_view text;
  uint64_t line_limit = 0;  // 0: no limit
  float line_height = 0;    // <= 0: the rule of the font size
  FontSpec font;
  TextOverflow overflow = TextOverflow::EllipsisEnd;
  TextWrap wrap = TextWrap::None;
  TextAlign align = TextAlign::Left;
};

// 12 -> 16, 14 -> 20, 18 -> 24, 20 -> 28, else round(size * 1.5).
float line_height_for(float font_size);

// The text with U+2060 between every two adjacent Hangul syllables; the text
// itself (borrowed) when it holds none.
class JoinedText {
 public:
  explicit JoinedText(std::string_view text);
  JoinedText(const JoinedText&) = delete;
  JoinedText& operator=(const JoinedText&) = delete;
  std::string_view view() const { return owned_ ? std::string_view(*owned_) : borrowed_; }
  bool copied() const { return owned_.has_value(); }

 private:
  std::string_view borrowed_;
  std::optional<std::string> owned_;
};

// What a text widget answers to layout's measure request.
Size paragraph_size(const TextBlock& block, bool width_given, float width, TextMeasure& measure);

// Draws the block into `rect`; true when an ellipsis shortened the text.
bool draw_text(const TextBlock& block, DrawContext& context, Rect rect, uint32_t color, float alpha);

}  // namespace velk::kit
