// The docked console's layout at the panel on one step of a split drag (it
// runs on every step) with 100,000 entries, the list kept at its end.
// Goal: under 2 ms.
#include <benchmark/benchmark.h>

#include "app/ui/console/console_view.h"
#include "app/ui/console/tests/fake_ring.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "bench/common/compare.h"
#include "kit/core/jsonc.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"

namespace {

using namespace velk::app;

size_t entry_count() { return velk::bench::smoke() ? 10'000 : 100'000; }

// The benchmark library may call this several times to settle the iteration count. Filling the
// console stays outside the timed loop.
void BM_ConsolePanelSplitStep(benchmark::State& state) {
  auto ring = std::make_shared<test::FakeRing>();
  // Set before the console is toggled on, so that it opens on this fake ring.
  console_dock_seams() = ConsoleDockSeams{nullptr, ring};
  testing::RecordingHost host;
  ViewerModel m;
  m.saved.config.state_document.doc = *velk::kit::jsonc_parse("{}");
  ViewerCore core(host, std::move(m));
  layout_viewer_overlay(core);
  viewer_toggle_console(core);
  ConsoleView& view = *core.model().console;
  std::vector<ConsoleLine> lines;
  for (size_t i = 0; i < entry_count(); ++i)
    lines.push_back(*parse_console_line(test::log_line(i % 4 ? "info" : "warning", "page", "Loaded page " + std::to_string(i))));
  // The lines go straight into the model, not through the ring. The refresh here keeps the first
  // build over all entries out of the timing.
  console_append(view.model, std::move(lines));
  console_refresh(view, host.table_measure);
  ViewerOverlay& o = *core.model().overlay_tree;
  float size = 280;
  for (auto _ : state) {
    // Alternates 281, 280, 281, so each step really changes the split. Both values are exact as
    // floats, which makes the equality test reliable.
    size = size == 280 ? 281 : 280;
    o.dock.layout.tree.children.back().size = size;
    // The order matters: the new size goes into the window's styles, the layout turns it into
    // rectangles, and only then is the console panel refreshed against them.
    velk::kit::apply_dock_styles(o.dock, *o.window);
    velk::kit::layout_ui_window(*o.window, host.table_measure);
    refresh_console_panel(core);
    benchmark::DoNotOptimize(core.model().console->window.tree.needs_paint);
  }
  state.counters["entries"] = double(core.model().console->model.store->entries.size());
  // The view followed the last step.
  state.counters["view_height"] = double(velk::kit::node_at(view.window.tree, view.ids.top).rect.height);
  // Reported next to view_height so the two can be compared after the last step; an odd number of
  // steps ends with the split at 281.
  state.counters["panel_height"] = double(find_console_panel(core)->height);
  // The seams outlive this function, so they are reset to keep this run's ring out of later ones.
  console_dock_seams() = ConsoleDockSeams{};
}
BENCHMARK(BM_ConsolePanelSplitStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
