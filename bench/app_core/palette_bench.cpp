// The palette's rows for one keystroke: a one-letter search over the
// command table and the empty query (every offered command), with a book
// open and five recent commands.
#include <benchmark/benchmark.h>

#include "app/core/command/palette_provider.h"
#include "kit/core/i18n.h"

namespace {

using namespace velk::app;

PaletteContext context() {
  PaletteContext c;
  c.page_count = 40;
  c.current_page = 3;
  c.zoom_text = "Fit to window (75%)";
  c.recent_commands = {CommandId::Next, CommandId::ZoomIn, CommandId::First, CommandId::Last, CommandId::Single};
  return c;
}

void BM_palette_rows(benchmark::State& state, const char* query) {
  velk::kit::set_ui_language(2);
  CommandPaletteProvider provider(context(), nullptr);
  (void)provider.rows(query);  // message texts cached
  for (auto _ : state) benchmark::DoNotOptimize(provider.rows(query));
}

BENCHMARK_CAPTURE(BM_palette_rows, one_letter, "e");
BENCHMARK_CAPTURE(BM_palette_rows, empty, "");

}  // namespace

BENCHMARK_MAIN();
