// A log view over 100,000 rows, 1,000 of them expanded to three lines: the
// layout rebuilt (prefix sums over the expanded rows), a 600-DIP band painted
// from the middle, and the row under the pointer found. Set beside them: the
// same band of lines printed from the log file with `sed -n`, as a user
// would look at part of a long log. A frame is 16.7 ms; "frame_share" says
// how much of one each pass takes. Google Benchmark prints the
// share as a time: "0.108s" is 10.8 % of a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>

#include "bench/common/compare.h"
#include "kit/ui/display_list.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/log_view.h"

namespace {

using namespace velk::kit;

constexpr double kFrameSeconds = 1.0 / 60;

uint64_t row_count() { return velk::bench::smoke() ? 10'000 : 100'000; }
uint64_t expanded_count() { return row_count() / 100; }

class GeneratedLog final : public LogSource {
 public:
  uint64_t len() const override { return row_count(); }
  bool is_empty() const override { return false; }
  std::optional<LogRow> row(uint64_t i) const override {
    if (i >= row_count()) return std::nullopt;
    std::string text = "Loaded page " + std::to_string(i) + " of the book in " + std::to_string(i % 97) + " ms";
    if (i % 100 == 0) text += "\nsecond line of detail\nthird line of detail";
    return LogRow{"12:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 49) + ".123",
                  i % 13 == 0 ? "error" : "info", "loader", std::move(text), i, uint8_t(i % 13 == 0 ? 0 : 3)};
  }
  uint64_t key(uint64_t i) const override { return i; }
  std::optional<uint64_t> index_of(uint64_t key) const override {
    return key < row_count() ? std::optional(key) : std::nullopt;
  }
  std::vector<std::string> time_samples() const override { return {"12:59:59.999"}; }
};

struct Fixture {
  test::TableMeasure measure;
  LogView view = log_view_new();
  Fixture() {
    view.source = std::make_shared<GeneratedLog>();
    for (uint64_t i = 0; i < expanded_count(); ++i) view.expanded.insert(i * 100);
    log_view_rows_changed(view, &measure);
    view.measure(true, 900, measure);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void frame_share(benchmark::State& state) {
  state.counters["frame_share"] =
      benchmark::Counter(double(state.iterations()) * kFrameSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Measure(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.view.layout.layout_width = -1;
    benchmark::DoNotOptimize(f.view.measure(true, 900, f.measure));
  }
  frame_share(state);
  state.counters["rows"] = double(row_count());
}

void BM_PaintBand(benchmark::State& state) {
  Fixture& f = fixture();
  const float total = log_total_height(f.view);
  const Rect band{0, total / 2, 900, 600};
  for (auto _ : state) {
    DisplayList commands;
    DrawContext c = new_draw_context(std::make_unique<DisplayListPainter>(commands, 1), f.measure);
    draw_push_clip(c, band);
    f.view.paint(c, {0, 0, 900, total}, PaintState{});
    draw_pop_clip(c);
    benchmark::DoNotOptimize(commands.commands().size());
  }
  frame_share(state);
}

void BM_RowAtY(benchmark::State& state) {
  Fixture& f = fixture();
  const float total = log_total_height(f.view);
  float y = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(log_row_at_y(f.view, y));
    y = y + 7919 > total ? 0 : y + 7919;
  }
}

void BM_SedBand(benchmark::State& state) {
  velk::bench::Scratch dir("log-view");
  std::string lines;
  GeneratedLog log;
  for (uint64_t i = 0; i < row_count(); ++i) lines += log_row_text(log, i);
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
  if (!dir.ok() || !velk::os::write_file(dir.path("log.txt"), bytes)) return state.SkipWithError("cannot write the log");
  const uint64_t first = row_count() / 2;
  velk::bench::command_loop(state, "sed -n '" + std::to_string(first) + "," + std::to_string(first + 27) + "p' " +
                                       dir.arg("log.txt"), "sed");
}

}  // namespace

int main(int argc, char** argv) {
  const auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->UseRealTime();
  };
  add("log/measure", BM_Measure);
  add("log/paint_band", BM_PaintBand);
  add("log/row_at_y", BM_RowAtY);
  add("sed/band", BM_SedBand);
  return velk::bench::run_compared(argc, argv, {{"log/paint_band", "sed/band"}, {"log/measure", "sed/band"}});
}
