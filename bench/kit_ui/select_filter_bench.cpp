// One keystroke in the search field of an open select of 1,000 options:
// the key through the window's dispatch, the filter of every option, the
// list measured again and the window's update step. Set beside it: the same
// filter done the way a user would otherwise filter a list of lines, with a
// `grep -i -F` process per keystroke.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>

#include "bench/common/compare.h"
#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_input.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/select.h"

namespace {

using namespace velk::kit;

size_t option_count() { return velk::bench::smoke() ? 100 : 1000; }

std::string label(size_t i) { return "Option " + std::to_string(i) + (i % 3 == 0 ? " zoom" : " page"); }

struct OpenSelect {
  UiWindow window;
  test::TableMeasure measure;
  NodeId select;
  OpenSelect() {
    window.host = std::make_shared<test::NullHost>();
    window.text_measure = &measure;
    node_at(window.tree, window.tree.root).rect = {0, 0, 800, 600};
    Select s;
    s.search_placeholder = "Filter";
    for (size_t i = 0; i < option_count(); ++i) {
      s.model->options.push_back({.label = label(i), .keywords = i % 7 == 0 ? "fit width" : "spread"});
    }
    select = add_select(window.tree, window.tree.root, {20, 20, 240, 32}, std::move(s));
    change_focus(window.tree, select);
    key(13);  // Enter opens it and focuses its search field
  }
  void send(InputEvent e) { benchmark::DoNotOptimize(dispatch_input(window, &measure, std::move(e), {}, 0)); update_ui_window(window); }
  void key(uint16_t code) {
    send(InputEvent::key_event(code, true));
    send(InputEvent::key_event(code, false));
  }
};

// Types "option 1", then deletes it again: one keystroke per iteration.
void BM_SelectKeystroke(benchmark::State& state) {
  OpenSelect s;
  const std::string query = "option 1";
  size_t step = 0;
  for (auto _ : state) {
    if (step < query.size()) s.send(InputEvent::character(InputKind::Char, uint8_t(query[step])));
    else s.key(8);  // Backspace
    step = (step + 1) % (2 * query.size());
  }
  state.counters["options"] = double(option_count());
}

// The filter alone, for the share of a keystroke it takes.
void BM_SelectFilter(benchmark::State& state) {
  SelectModel model;
  for (size_t i = 0; i < option_count(); ++i) model.options.push_back({.label = label(i), .keywords = "spread"});
  for (auto _ : state) {
    select_filter(model, "option 1");
    benchmark::DoNotOptimize(model.visible.data());
  }
}

void BM_GrepKeystroke(benchmark::State& state) {
  velk::bench::Scratch dir("select-filter");
  std::string lines;
  for (size_t i = 0; i < option_count(); ++i) lines += label(i) + "\n";
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(lines.data()), lines.size());
  if (!dir.ok() || !velk::os::write_file(dir.path("options.txt"), bytes)) return state.SkipWithError("cannot write the list");
  velk::bench::command_loop(state, "grep -i -F 'option 1' " + dir.arg("options.txt"), "grep");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("select/keystroke", BM_SelectKeystroke)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("select/filter", BM_SelectFilter)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("grep/keystroke", BM_GrepKeystroke)->Unit(benchmark::kMicrosecond)->UseRealTime();
  return velk::bench::run_compared(argc, argv, {{"select/keystroke", "grep/keystroke"}});
}
