// Opening the delete confirmation for a decoded 24-megapixel page: the
// file's size, the detail text and the preview fitted for the dialog, on
// the fake host (no window). Beside it, the fit of the preview alone. Goal:
// well under 30 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/files/trash.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "image/fit.h"
#include "kit/core/os.h"

namespace {

using namespace velk;
using namespace velk::app;
using namespace velk::app::testing;

class AskingHost final : public RecordingHost {
 public:
  size_t asked = 0;
  bool open_delete_confirmation(const DeleteConfirmRequest& request) override {
    asked += request.preview ? 1 : 0;
    return true;
  }
};

void BM_OpenDeleteConfirmation(benchmark::State& state) {
  const std::string path = os::temp_dir() + "/velk-confirm-bench-" + std::to_string(os::process_id()) + ".jpg";
  std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
  AskingHost host;
  ViewerModel m;
  m.book.pages = {FilePage{path}};
  m.book.cache.decoded_pages[FilePage{path}] = solid_page(6000, 4000);
  ViewerCore core(host, std::move(m));
  for (auto _ : state) confirm_delete_page(core, 0, false, false);
  state.counters["previews"] = benchmark::Counter(double(host.asked), benchmark::Counter::kAvgIterations);
  std::remove(path.c_str());
}
BENCHMARK(BM_OpenDeleteConfirmation)->Unit(benchmark::kMillisecond);

void BM_FitPreviewAlone(benchmark::State& state) {
  const auto page = solid_page(6000, 4000);
  for (auto _ : state) benchmark::DoNotOptimize(image::fit_preview_thumbnail(page, 96));
}
BENCHMARK(BM_FitPreviewAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
