// The help overlay opens on a key press: the sheet built from the command
// table, the panel's nodes made in three columns and laid out. Goal: under
// 5 ms.
#include <benchmark/benchmark.h>

#include "app/ui/viewer/overlay/help_overlay.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/tests/support.h"

namespace {

using namespace velk::app;

void BM_HelpOverlayThreeColumns(benchmark::State& state) {
  velk::kit::test::TableMeasure measure;
  for (auto _ : state) {
    velk::kit::UiWindow window(96);
    const HelpPanel panel = help_overlay_panel(window, window.tree.root, measure, false, 3, false, 0);
    velk::kit::set_node_rect(window.tree, window.tree.root, {0, 0, 1200, 900});
    velk::kit::set_node_rect(window.tree, panel.panel, {50, 20, panel.size.width, panel.size.height});
    velk::kit::layout_ui_window(window, measure);
    benchmark::DoNotOptimize(panel.size);
  }
}
BENCHMARK(BM_HelpOverlayThreeColumns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
