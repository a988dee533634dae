// The licence notices page over the document built into the program:
// reading it (XZ decompression, the UTF-8 check, JSONC parsing and the
// sorted rows), and the whole opening (reading, the page with every row
// built, the first text measured and the layout). Goal: opening within 30 ms.
#include <benchmark/benchmark.h>

#include "app/ui/settings/notices_page.h"
#include "app/ui/settings/tests/fake_settings_host.h"

namespace {

using namespace velk::app;

void BM_ReadNotices(benchmark::State& state) {
  size_t rows = 0;
  for (auto _ : state) {
    auto content = read_notices_document(embedded_notices_document());
    if (!content) {
      state.SkipWithError(content.error().text().c_str());
      return;
    }
    rows = content->rows.size();
    benchmark::DoNotOptimize(content->texts.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["xz_bytes"] = static_cast<double>(embedded_notices_document().size());
}
BENCHMARK(BM_ReadNotices)->Unit(benchmark::kMillisecond);

void BM_OpenNoticesPage(benchmark::State& state) {
  test::SettingsFixture f;
  for (auto _ : state) {
    if (!open_notices_page(*f.window, embedded_notices_document())) {
      state.SkipWithError("the notices did not open");
      return;
    }
    f.layout();
  }
  state.counters["rows"] = static_cast<double>(f.window->notices->built.size());
}
BENCHMARK(BM_OpenNoticesPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
