// Test support: a stand-in text measurer with table widths, a painter that
// writes each call as a line, and helpers that run a frame with a record.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/text_measure.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/painter.h"

namespace velk::kit::test {

// Widths at 12 DIP, scaled by size / 12: letters and digits 7, a blank 3,
// "…" 8, a Hangul syllable 12, U+2060 0, anything else 7; `widths` overrides.
// Wrapping is greedy: breaks after blanks and between two adjacent Hangul
// syllables, never at U+2060; a piece wider than the line is broken between
// characters; LF ends a line.
class TableMeasure final : public TextMeasure {
 public:
  std::map<char32_t, float> widths;
  float nudge = 0;
  size_t width_calls = 0;
  size_t count_calls = 0;

  float text_width(std::string_view text, FontSpec font) override;
  uint64_t line_count(std::string_view text, FontSpec font, float width) override;
  LineMetrics line_metrics(FontSpec font) override { return {font.size * 1.25f, font.size}; }
  std::string fit_lines(std::string_view text, FontSpec font, float width, uint64_t line_limit) override;
  float baseline_nudge() override { return nudge; }

  float char_width(char32_t c, FontSpec font) const;
};

// Writes every painter call as one line into `lines` (shared so that the
// log outlives the context that owns the painter).
class PainterLog final : public Painter {
 public:
  explicit PainterLog(std::shared_ptr<std::vector<std::string>> lines, float scale = 1)
      : lines_(std::move(lines)), scale_(scale) {}

  float device_scale() override { return scale_; }
  void set_output(uint32_t mode, float white) override;
  void fill_rect(Rect r, float radius, uint32_t color, float alpha) override;
  void stroke_rect(Rect r, float radius, uint32_t color, float alpha, float width) override;
  void dash_rect(Rect r, float radius, uint32_t color, float alpha, float width, float dash, float gap) override;
  void stroke_line(float x1, float y1, float x2, float y2, uint32_t color, float alpha, float width) override;
  void stroke_path(std::span<const PathSegment> segments, uint32_t color, float alpha, float width) override;
  void text_line(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect r, TextAlign align) override;
  void text_layout(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect r, float line_height,
                   TextAlign align) override;
  void image_rect(ImageView image, Rect dest) override;
  bool cached_image_rect(ImageCacheSlot& slot, ImageView image, Rect dest) override;
  void rounded_image_rect(ImageView image, Rect dest, Rect clip, float radius) override;
  void push_clip(Rect r) override;
  void pop_clip() override;
  void push_opacity(float opacity) override;
  void pop_opacity() override;
  void set_transform(float scale, float dx, float dy) override;

 private:
  std::shared_ptr<std::vector<std::string>> lines_;
  float scale_;
};

// The painter calls of a frame drawn on a fresh context at `scale`.
std::vector<std::string> painter_calls(TextMeasure& measure, const std::function<void(DrawContext&)>& frame,
                                       float scale = 1);

// The folder VELKKIT_RECORD names in this test process.
std::string record_dir();
// The lines of <name>.txt in the record folder, none when it is missing;
// `raw` receives the whole file.
std::optional<std::vector<std::string>> read_record(std::string_view name, std::string* raw = nullptr);
// Draws a frame on a context with that record name and returns its written lines.
std::vector<std::string> recorded(std::string_view name, TextMeasure& measure,
                                  const std::function<void(DrawContext&)>& frame, float scale = 1);

// The frames shared by the golden tests and the replay test.
struct Frame {
  std::string name;
  std::function<void(DrawContext&)> draw;
};
const std::vector<Frame>& test_frames();

}  // namespace velk::kit::test
