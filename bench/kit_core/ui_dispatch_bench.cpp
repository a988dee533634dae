// The window's idle update step (nothing asked, nothing moved) against one
// pointer move that changes the hovered node, on a tree of 5,000 nodes: an
// idle step should cost a small part of what the user's own pointer costs.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/common/compare.h"
#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_input.h"

namespace {

using namespace velk::kit;

constexpr int kColumns = 99;
int rows() { return velk::bench::smoke() ? 5 : 50; }  // 50 x (1 + 99) = 5,000 nodes

struct Grid {
  UiWindow window;
  test::NoText measure;
  Grid() {
    window.host = std::make_shared<test::NullHost>();
    window.text_measure = &measure;
    UiTree& tree = window.tree;
    node_at(tree, tree.root).rect = {0, 0, kColumns * 10.0f, rows() * 10.0f};
    for (int r = 0; r < rows(); ++r) {
      const NodeId row = add_widget_with_rect(tree, tree.root, Rect{0, r * 10.0f, kColumns * 10.0f, 10}, EmptyWidget{});
      for (int c = 0; c < kColumns; ++c) add_widget_with_rect(tree, row, Rect{c * 10.0f, 0, 10, 10}, test::TestButton{});
    }
    update_ui_window(window);  // the first step lays out
  }
};

void BM_IdleUpdate(benchmark::State& state) {
  Grid grid;
  for (auto _ : state) update_ui_window(grid.window);
  state.counters["nodes"] = double(grid.window.tree.arena.size());
}

void BM_PointerMove(benchmark::State& state) {
  Grid grid;
  float x = 5;
  for (auto _ : state) {
    x = x > kColumns * 10.0f - 10 ? 5 : x + 10;  // a new cell every move
    benchmark::DoNotOptimize(dispatch_input(grid.window, &grid.measure,
                                            InputEvent::pointer(InputKind::PointerMove, x, rows() * 5.0f), {}, 0));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("update/idle", BM_IdleUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("dispatch/pointer_move", BM_PointerMove)->Unit(benchmark::kMicrosecond)->UseRealTime();
  return velk::bench::run_compared(argc, argv, {{"update/idle", "dispatch/pointer_move"}});
}
