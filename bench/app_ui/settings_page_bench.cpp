// The settings page: a whole build of "All" (68 rows under 8 headers, the
// old page removed first) and the work of one search keystroke (sidebar,
// page and layout for a narrower query). Goal: each under 8 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/ui/settings/settings_window_state.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/ui_layout.h"

namespace {

using namespace velk::app;

void BM_BuildAll(benchmark::State& state) {
  test::SettingsFixture f;
  for (auto _ : state) {
    build_settings_page(*f.window);
    f.layout();
  }
  state.counters["rows"] = static_cast<double>(f.window->rows.size());
}
BENCHMARK(BM_BuildAll)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
  test::SettingsFixture f;
  bool longer = false;
  for (auto _ : state) {
    settings_navigate(*f.window, NavSearch{longer ? "sho" : "sh"});
    f.layout();
    longer = !longer;
  }
  state.counters["rows"] = static_cast<double>(f.window->rows.size());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
