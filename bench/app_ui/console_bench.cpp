// The console over 100,000 entries: one poll of the ring bringing 100 new
// lines (fetch, incremental refresh, layout of the view), and the full
// rebuild a new filter text causes. Goals: a poll well under 2 ms, a
// rebuild under 30 ms. Set beside them: `grep -ci` over the same lines in a
// file, what a user would run to filter a log by hand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/ui/console/console_view.h"
#include "app/ui/console/tests/fake_ring.h"
#include "bench/common/compare.h"
#include "kit/ui/tests/support.h"

namespace {

using namespace velk::app;

size_t entry_count() { return velk::bench::smoke() ? 10'000 : 100'000; }

std::string line(size_t i) {
  static const char* const levels[] = {"error", "warning", "notice", "info", "info", "info"};
  static const char* const categories[] = {"app", "book", "page", "notice", "settings", "archive"};
  return test::log_line(levels[i % 6], categories[i % 5],
                        "Loaded page " + std::to_string(i) + " of \\u00C9t\\u00E9 vol. " + std::to_string(i % 97),
                        i % 3 ? "2025-03-07 12:00:00.123" : "2025-03-06 23:59:59.999");
}

struct Console {
  std::shared_ptr<test::FakeRing> ring = std::make_shared<test::FakeRing>();
  velk::kit::test::TableMeasure measure;
  ConsoleViewPtr view;
  size_t next = 0;

  Console() {
    ConsoleModel model;
    model.source = ring;
    model.today = [] { return std::string("2025-03-07"); };
    view = new_console_view(std::move(model), 1.0f);
    velk::kit::set_node_rect(view->window.tree, view->window.tree.root, {0, 0, 1120, 760});
    view->window.text_measure = &measure;
    std::vector<ConsoleLine> lines;
    for (; next < entry_count(); ++next) lines.push_back(*parse_console_line(line(next)));
    console_append(view->model, std::move(lines));
    console_refresh(*view, measure);
  }
};

void BM_ConsolePoll100(benchmark::State& state) {
  Console console;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) console.ring->push(line(console.next++));
    if (console_fetch_new(console.view->model)) console_refresh(*console.view, console.measure);
    benchmark::DoNotOptimize(console.view->model.counts[0]);
  }
  state.counters["entries"] = static_cast<double>(console.view->model.store->entries.size());
}
BENCHMARK(BM_ConsolePoll100)->Unit(benchmark::kMicrosecond);

void BM_ConsoleRebuildOnFilter(benchmark::State& state) {
  Console console;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    console_process_events(*console.view, {ConsoleCommand{.form = 2, .text = flip ? "PAGE 1" : "vol. 9"}},
                           console.measure);
    benchmark::DoNotOptimize(console.view->model.store->len());
  }
  state.counters["entries"] = static_cast<double>(console.view->model.store->entries.size());
}
BENCHMARK(BM_ConsoleRebuildOnFilter)->Unit(benchmark::kMillisecond);

void BM_GrepFilterSameLines(benchmark::State& state) {
  velk::bench::Scratch dir("console");
  const std::string path = dir.path("velkview.log");
  {
    std::ofstream out(path);
    for (size_t i = 0; i < entry_count(); ++i) out << line(i) << '\n';
  }
  const std::string command = "grep -ci 'page 1' '" + path + "' > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_GrepFilterSameLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
