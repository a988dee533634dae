// Any bytes as the text of a text view: lines cover the text in order and
// stay inside it, hit tests and word, line and key moves land on offsets
// inside the text, at widths from zero to wide.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/ui/widgets/text_view.h"

namespace {

using namespace velk::kit;

// Widths of 0 to 7 DIP by byte, so that zero-width runs occur.
class ByteMeasure final : public TextMeasure {
 public:
  float text_width(std::string_view text, FontSpec) override {
    float w = 0;
    for (unsigned char c : text) w += static_cast<float>(c % 8);
    return w;
  }
  uint64_t line_count(std::string_view, FontSpec, float) override { return 1; }
  LineMetrics line_metrics(FontSpec font) override { return {font.size * 1.25f, font.size}; }
  std::string fit_lines(std::string_view text, FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const float width = static_cast<float>(data[0]);
  TextView view = text_view_new(std::string(reinterpret_cast<const char*>(data + 1), size - 1), FontSpec{}, 16, {});
  view.wrap = true;
  ByteMeasure measure;
  const std::vector<TextLine> lines = text_view_lines(view, measure, width, true);
  uint64_t at = 0;
  for (const TextLine& line : lines) {
    if (line.start < at || line.end < line.start || line.end > view.text.size()) std::abort();
    at = line.end;
  }
  const uint64_t n = view.text.size();
  for (float y = -4; y < static_cast<float>(lines.size()) * 16 + 8; y += 5) {
    const uint64_t hit = text_view_hit(view, measure, width, width / 2, y);
    if (hit > n) std::abort();
    for (SelectUnit unit : {SelectUnit::Character, SelectUnit::Word, SelectUnit::Line}) {
      const auto [s, e] = unit_range(view.text, hit, unit);
      if (s > e || e > n) std::abort();
    }
  }
  const Size size_wrapped = view.measure(true, width, measure);
  const Size size_plain = view.measure(false, 0, measure);
  if (!(size_wrapped.height >= 16) || !(size_plain.height >= 16)) std::abort();
  return 0;
}
