// A measurer for menu tests: every code point is half the font size wide.
#pragma once

#include <string>
#include <string_view>

#include "kit/core/text_measure.h"
#include "kit/core/utf.h"

namespace velk::kit::test {

class HalfEmMeasure final : public TextMeasure {
 public:
  float extra = 0;  // added to every width

  float text_width(std::string_view text, FontSpec font) override {
    float points = 0;
    for (size_t at = 0; at < text.size();) {
      next_code_point(text, at);
      ++points;
    }
    return points * font.size / 2 + extra;
  }
  uint64_t line_count(std::string_view, FontSpec, float) override { return 1; }
  LineMetrics line_metrics(FontSpec font) override { return {font.size * 1.25f, font.size}; }
  std::string fit_lines(std::string_view text, FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

}  // namespace velk::kit::test
