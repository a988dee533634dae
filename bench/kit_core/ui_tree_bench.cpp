// Rebuilding a settings-style page of 2,000 nodes in a window that already
// showed it (removal, then adding into the freed slots) against building it
// the first time in a fresh window. The arena must not grow on a rebuild.
#include <benchmark/benchmark.h>

#include "bench/common/compare.h"
#include "kit/core/ui_window.h"

namespace {

using namespace velk::kit;

class Caption final : public WidgetOf<Caption> {
 public:
  explicit Caption(int n) : n_(n) {}
  Size measure(bool, float, TextMeasure&) override { return {float(n_ % 90 + 30), 18}; }

 private:
  int n_;
};

class Toggle final : public WidgetOf<Toggle> {
 public:
  bool interactive() const override { return true; }
};

int rows() { return velk::bench::smoke() ? 20 : 200; }

// rows x (row, caption, toggle, 7 boxes) nodes under one page node.
NodeId build_page(UiWindow& window, NodeId body) {
  const NodeId page = node_fill_width(add_fit_child(window, body)).id;
  for (int r = 0; r < rows(); ++r) {
    const NodeId row = node_fill_width_fixed_height(add_fit_child(window, page), 40).id;
    node_at(window.tree, row).layout = ContainerLayout{.gap = 8, .direction = Direction::Row};
    add_widget_child(window, row, Caption(r));
    const NodeRef toggle = add_widget_child(window, row, Toggle{});
    on_message<int>(window, toggle.id, [](UiWindow&, NodeId, int&) {});
    for (int b = 0; b < 7; ++b) node_set_margins(node_fixed_size(add_fit_child(window, row), 12, 12), {2, 0, 2, 0});
  }
  return page;
}

void BM_FirstBuild(benchmark::State& state) {
  for (auto _ : state) {
    NewUiTree made = new_ui_tree(96);
    benchmark::DoNotOptimize(build_page(made.window, made.body));
    state.PauseTiming();
    made = NewUiTree{UiWindow(96), {}, {}, {}};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows() * 10);
}

void BM_Rebuild(benchmark::State& state) {
  NewUiTree made = new_ui_tree(96);
  NodeId page = build_page(made.window, made.body);
  const size_t arena = made.window.tree.arena.size();
  for (auto _ : state) {
    remove_ui_node(made.window, page);
    page = build_page(made.window, made.body);
  }
  if (made.window.tree.arena.size() != arena) state.SkipWithError("the arena grew on a rebuild");
  state.counters["arena"] = double(arena);
  state.SetItemsProcessed(state.iterations() * rows() * 10);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("rebuild/page", BM_Rebuild)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("first_build/page", BM_FirstBuild)->Unit(benchmark::kMicrosecond)->UseRealTime();
  return velk::bench::run_compared(argc, argv, {{"rebuild/page", "first_build/page"}});
}
