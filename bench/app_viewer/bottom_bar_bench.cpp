// The bottom bar's cost: `update_status_bar` when nothing changed (it runs on
// every view change; goal under 20 us) and a whole rebuild of the bar's
// nodes (a new palette; goal under 1 ms), on the fake host with a 200-page book.
#include <benchmark/benchmark.h>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace {

using namespace velk::app;
using namespace velk::app::testing;

ViewerModel book() {
  ViewerModel m;
  m.book.pages = numbered_pages(200);
  m.book.view.layout = 0;
  m.book.view.cover = false;
  m.book.current = 40;
  m.bars.shown = true;
  return m;
}

void BM_StatusBarUnchanged(benchmark::State& state) {
  RecordingHost host;
  ViewerCore core(host, book());
  update_status_bar(core);
  for (auto _ : state) update_status_bar(core);
}

void BM_BottomBarRebuild(benchmark::State& state) {
  RecordingHost host;
  ViewerCore core(host, book());
  update_status_bar(core);
  bool light = false;
  for (auto _ : state) {
    light = !light;
    core.model().view.light_theme = light;
    update_status_bar(core);
  }
}

}  // namespace

BENCHMARK(BM_StatusBarUnchanged);
BENCHMARK(BM_BottomBarRebuild);
BENCHMARK_MAIN();
