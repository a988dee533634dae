// One keystroke in the command palette: a test provider filters 1,000
// commands by the query, the palette takes the rows, sizes the list, resizes
// its window and its tree is laid out again. Set beside it: the same filter as a `grep -i -F`
// process per keystroke. A frame is 16.7 ms; "frame_share" says how much of
// one a keystroke takes. Google Benchmark prints the
// share as a time: "0.108s" is 10.8 % of a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "bench/common/compare.h"
#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/palette/palette.h"
#include "kit/ui/palette/palette_window.h"
#include "kit/ui/tests/support.h"

namespace {

using namespace velk::kit;

// Feeds a palette session a query that grows and shrinks by one character per iteration, and runs
// grep over the same titles for comparison. The provider's titles and the session are built before
// the loop, so an iteration pays for filtering, building rows and laying out the tree. The window
// host ignores its calls, so no real window work is timed. Both benchmarks take their titles from
// one function, which keeps the two inputs equal.
constexpr double kFrameSeconds = 1.0 / 60;

size_t command_count() { return velk::bench::smoke() ? 100 : 1000; }

std::string title(size_t i) { return "Command " + std::to_string(i) + (i % 3 == 0 ? " zoom in" : " next page"); }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// signed char holds for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

class FilterProvider final : public PaletteProvider {
 public:
  std::vector<std::string> titles;
  FilterProvider() {
    for (size_t i = 0; i < command_count(); ++i) titles.push_back(title(i));
  }
  std::vector<PaletteRow> rows(const std::string& query) override {
    const std::string q = lower(query);
    std::vector<PaletteRow> out;
    for (size_t i = 0; i < titles.size(); ++i) {
      // An empty query is found at position 0 of any title, so it keeps all rows. Titles are
      // lowered afresh on each call, which makes that cost part of the keystroke.
      if (lower(titles[i]).find(q) == std::string::npos) continue;
      PaletteRow row{.kind = 1, .item_id = i, .title = titles[i]};
      row.chips.push_back(PaletteChip{.kind = 0, .chord = ChordCaps{.parts = {"Ctrl", std::to_string(i % 10)}}});
      out.push_back(std::move(row));
    }
    return out;
  }
  void run(uint64_t) override {}
  void dismiss() override {}
  std::optional<std::string> empty_text(const std::string&) override { return std::nullopt; }
};

class QuietHost final : public PaletteWindowHost {
 public:
  void resize(int32_t, int32_t) override {}
  void invalidate() override {}
  void destroy() override {}
  // Posted tasks are dropped, not queued, so work deferred through here never runs or counts.
  void post_deferred_task(std::function<void()>) override {}
};

void BM_PaletteKeystroke(benchmark::State& state) {
  UiWindow window;
  velk::kit::test::TableMeasure measure;
  window.text_measure = &measure;
  const PaletteSpec spec{.placeholder = "Type a command", .empty_text = "No matching commands",
                         .hints = {{{"Up", "Down"}, "Move"}, {{"Enter"}, "Run"}}, .footer = "1,000 commands"};
  const std::shared_ptr<PaletteSession> session =
      build_palette(window, spec, std::make_shared<FilterProvider>(), std::make_shared<QuietHost>());
  PaletteSession& palette = *session;
  const std::string query = "command 1";
  size_t step = 0;
  for (auto _ : state) {
    // With the 9-character query, steps 0 to 8 type 1 to 9 characters and steps 9 to 17 leave 8
    // down to 0. Only the full query narrows the list: of 1,000 titles it keeps 111 (1, 10 to 19,
    // 100 to 199).
    const size_t typed = step < query.size() ? step + 1 : 2 * query.size() - step - 1;
    palette_query_changed(palette, query.substr(0, typed));
    layout_tree(window.tree, measure);
    benchmark::DoNotOptimize(palette.model->rows.size());
    step = (step + 1) % (2 * query.size());
  }
  state.counters["commands"] = double(command_count());
  // Inverting the rate gives seconds per iteration times 60: a 1.8 ms keystroke shows as 0.108.
  state.counters["frame_share"] =
      benchmark::Counter(double(state.iterations()) * kFrameSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GrepKeystroke(benchmark::State& state) {
  velk::bench::Scratch dir("palette");
  std::string lines;
  for (size_t i = 0; i < command_count(); ++i) lines += title(i) + "\n";
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
  if (!dir.ok() || !velk::os::write_file(dir.path("commands.txt"), bytes)) return state.SkipWithError("cannot write the list");
  // The search is for the finished query, not its shorter prefixes.
  velk::bench::command_loop(state, "grep -i -F 'command 1' " + dir.arg("commands.txt"), "grep");
}

}  // namespace

int main(int argc, char** argv) {
  // Wall time is needed for a fair pair, as grep's work happens in a child process.
  benchmark::RegisterBenchmark("palette/keystroke", BM_PaletteKeystroke)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("grep/keystroke", BM_GrepKeystroke)->Unit(benchmark::kMicrosecond)->UseRealTime();
  return velk::bench::run_compared(argc, argv, {{"palette/keystroke", "grep/keystroke"}});
}
