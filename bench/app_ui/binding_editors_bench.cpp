// The binding and title editors: the shortcuts list built for all 76
// commands (rows, their shortcut areas and the layout) and the work of one
// search keystroke; one keystroke in the title editor (the record stored,
// the preview and the eight format renderings). Goals: the list and the
// search under 8 ms, the title keystroke under 2 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "app/ui/settings/settings_window_state.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/ui_layout.h"

namespace {

using namespace velk::app;

void BM_ShortcutsList(benchmark::State& state) {
  test::SettingsFixture f;
  open_shortcuts_page(*f.window);
  for (auto _ : state) {
    build_shortcuts_list(*f.window);
    f.host->sent.clear();
  }
  state.counters["rows"] = static_cast<double>(f.window->shortcuts->rows.size());
}
BENCHMARK(BM_ShortcutsList)->Unit(benchmark::kMillisecond);

void BM_ShortcutsSearchKeystroke(benchmark::State& state) {
  test::SettingsFixture f;
  open_shortcuts_page(*f.window);
  bool longer = false;
  for (auto _ : state) {
    shortcuts_search_changed(*f.window, longer ? "ctrl+" : "ctrl");
    longer = !longer;
  }
  state.counters["rows"] = static_cast<double>(f.window->shortcuts->rows.size());
}
BENCHMARK(BM_ShortcutsSearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_TitleKeystroke(benchmark::State& state) {
  SettingsRecord record;
  apply_title_template(record, "{file} mine");  // an own format: eight entries
  test::SettingsFixture f(record);
  open_title_format_page(*f.window);
  bool longer = false;
  for (auto _ : state) {
    apply_title_template(*f.window, longer ? "[{archive} - ]{file} ({pages}/{total})[ {zoom}] x"
                                           : "[{archive} - ]{file} ({pages}/{total})[ {zoom}] ");
    f.host->sent.clear();
    longer = !longer;
  }
}
BENCHMARK(BM_TitleKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
