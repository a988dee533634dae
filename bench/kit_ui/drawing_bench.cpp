// One 5,000-call frame (fills, outlines, lines, texts, icons) through the
// drawing context with recording off and on, against the same calls made
// straight on a painter that does nothing: what the context and the draw
// record cost per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/common/compare.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/text.h"

namespace velk::kit {
namespace {

// bare_frame and context_frame must both keep to five calls a round, or the ratios and the 5000 in
// the benchmark names no longer hold.
constexpr int kRounds = 1000;  // five calls a round

// Counts calls so that nothing is optimised away.
class NullPainter final : public Painter {
 public:
  uint64_t calls = 0;
  float device_scale() override { return 1.5f; }
  void set_output(uint32_t, float) override { ++calls; }
  void fill_rect(Rect, float, uint32_t, float) override { ++calls; }
  void stroke_rect(Rect, float, uint32_t, float, float) override { ++calls; }
  void dash_rect(Rect, float, uint32_t, float, float, float, float) override { ++calls; }
  void stroke_line(float, float, float, float, uint32_t, float, float) override { ++calls; }
  // Adds the number of segments, so the span handed over is really used; the text calls do the
  // same with their length.
  void stroke_path(std::span<const PathSegment> s, uint32_t, float, float) override { calls += s.size(); }
  void text_line(std::string_view t, FontSpec, uint32_t, float, Rect, TextAlign) override { calls += t.size(); }
  void text_layout(std::string_view t, FontSpec, uint32_t, float, Rect, float, TextAlign) override {
    calls += t.size();
  }
  void image_rect(ImageView, Rect) override { ++calls; }
  // The count is above zero after the increment, so this counts the call and answers true in one
  // step.
  bool cached_image_rect(ImageCacheSlot&, ImageView, Rect) override { return ++calls != 0; }
  void rounded_image_rect(ImageView, Rect, Rect, float) override { ++calls; }
  void push_clip(Rect) override { ++calls; }
  void pop_clip() override { ++calls; }
  void push_opacity(float) override { ++calls; }
  void pop_opacity() override { ++calls; }
  void set_transform(float, float, float) override { ++calls; }
};

// Works out text sizes from the byte count and font size alone, which keeps real font work out of
// the timing. Nine bytes at size 10 give 9 * 10 * 0.55 = 49.5.
class FixedMeasure final : public TextMeasure {
 public:
  float text_width(std::string_view text, FontSpec font) override { return float(text.size()) * font.size * 0.55f; }
  uint64_t line_count(std::string_view text, FontSpec font, float width) override {
    // The lower limit of 1 avoids a division by zero for an empty width. The quotient is cut to a
    // whole number before one is added: a text 250 wide in a width of 100 gives 2 + 1 = 3 lines.
    return uint64_t(text_width(text, font) / std::max(width, 1.0f)) + 1;
  }
  LineMetrics line_metrics(FontSpec font) override { return {font.size * 1.3f, font.size}; }
  std::string fit_lines(std::string_view text, FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

const char* const kLabels[] = {"Open file", "Next page", "Previous book", "Rotate", "Fit width"};

// Makes the painter calls with the geometry already worked out, where context_frame passes the
// plain shapes.
void bare_frame(Painter& p) {
  std::vector<PathSegment> icon(4);
  for (int i = 0; i < kRounds; ++i) {
    // The rows repeat after 40: i = 39 lies at 789.75 and i = 40 is back at 0.
    const float y = float(i % 40) * 20.25f;
    p.fill_rect({10.3f, y, 200, 18}, 4, 0x202025, 1);
    // The outline of the box above, drawn inward by half its width of 1: 10.3 becomes 10.8, 200
    // becomes 199 and the radius 4 becomes 3.5.
    p.stroke_rect({10.8f, y + 0.5f, 199, 17}, 3.5f, 0x2e2e35, 1, 1);
    // Covers x from 220 to 221, the same strip as the line of width 1 centred on 220.5 in
    // context_frame.
    p.fill_rect({220, y, 1, 18}, 0, 0x3d3d46, 1);
    p.text_line(kLabels[i % 5], FontSpec{}, 0xececf1, 1, {14, y, 180, 18}, TextAlign::Left);
    p.stroke_path(icon, 0xececf1, 1, 1.5f);
  }
}

void context_frame(DrawContext& c) {
  // One block serves the whole frame; only its text is replaced in each round.
  TextBlock label;
  for (int i = 0; i < kRounds; ++i) {
    const float y = float(i % 40) * 20.25f;
    draw_fill(c, {10.3f, y, 200, 18}, 4, 0x202025, 1);
    draw_stroke(c, {10.3f, y, 200, 18}, 4, 0x2e2e35, 1, 1);
    draw_line(c, 220.5f, y, 220.5f, y + 18, 0x3d3d46, 1, 1);
    label.text = kLabels[i % 5];
    draw_text(label, c, {14, y, 180, 18}, 0xececf1, 1);
    draw_icon(c, Icon::Plus, 196, y + 1, 16, 0xececf1, 1, 1.5f);
  }
}

void BM_BarePainter(benchmark::State& state) {
  NullPainter null;
  Painter* p = &null;
  benchmark::DoNotOptimize(p);  // called through the interface, as the context does
  for (auto _ : state) {
    bare_frame(*p);
    // Makes the compiler treat memory as read here, so the counter updates of each frame have to
    // be carried out.
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(null.calls);
}

void BM_ContextRecordingOff(benchmark::State& state) {
  FixedMeasure m;
  for (auto _ : state) {
    // Context and painter are made and destroyed within the pass, so that cost is part of the
    // frame, while BM_BarePainter keeps one painter throughout. The measure lives outside the loop
    // and outlasts each context.
    DrawContext c = new_draw_context(std::make_unique<NullPainter>(), m);
    context_frame(c);
  }
}

void BM_ContextRecordingOn(benchmark::State& state) {
  // Stops with an error when there is no folder, so that a run without one is not reported as the
  // cost of recording.
  if (!draw_record_folder()) return state.SkipWithError("VELKKIT_RECORD is not set");
  FixedMeasure m;
  for (auto _ : state) {
    // The record name is the only difference from BM_ContextRecordingOff, so the gap between the
    // two is the cost of the record.
    DrawContext c = new_draw_context(std::make_unique<NullPainter>(), m, draw_record_name("VelkBench.Frame", 0));
    context_frame(c);
  }  // each frame's end writes its record file
}

}  // namespace
}  // namespace velk::kit

int main(int argc, char** argv) {
  // The record folder is read once, so it is set before anything draws.
  velk::bench::Scratch scratch("drawing");
  // The scratch object lives until main returns, so the folder is there for as long as the
  // benchmarks write to it.
  if (!scratch.ok()) return 1;
  // The last argument replaces a value already in the environment, so records go to the scratch
  // folder whatever the caller had set.
  setenv("VELKKIT_RECORD", scratch.dir().c_str(), 1);
  using velk::kit::BM_BarePainter;
  benchmark::RegisterBenchmark("frame5000/bare_painter", BM_BarePainter)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("frame5000/context_recording_off", velk::kit::BM_ContextRecordingOff)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("frame5000/context_recording_on", velk::kit::BM_ContextRecordingOn)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  // Both contexts are set against the same bare painter, so the two ratios can be compared with
  // each other.
  return velk::bench::run_compared(argc, argv,
                                   {{"frame5000/context_recording_off", "frame5000/bare_painter"},
                                    {"frame5000/context_recording_on", "frame5000/bare_painter"}});
}
