// NextBook with the neighbour already known: the install of its 500-page
// list on the UI thread, which reads nothing from disk (the listing worker
// opened the book). Workers are recorded, not started, so only the UI
// thread's own work is timed; goal under 1 ms.
#include <benchmark/benchmark.h>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/pages/neighbours.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace {

using namespace velk::app;
using namespace velk::app::testing;

std::optional<WorkerThread> no_thread(std::string_view, std::function<void()>) { return WorkerThread{}; }

std::vector<PageSource> pages_in(const std::string& folder) {
  std::vector<PageSource> pages;
  for (int i = 0; i < 500; ++i) pages.push_back(FilePage{folder + "/" + std::to_string(i) + ".png"});
  return pages;
}

void BM_NextBookKnown(benchmark::State& state) {
  set_worker_thread_starter(no_thread);
  RecordingHost host;
  ViewerModel m;
  m.saved.config.settings.layout = 2;
  m.flow.book_folder = "/shelf";
  ViewerCore core(host, std::move(m));
  const std::vector<PageSource> books[2] = {pages_in("/shelf/a"), pages_in("/shelf/b")};
  core.model().book.pages = books[0];
  int at = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NeighbourSlot& next = core.model().flow.neighbour_listing.slots[1];
    next = {};
    next.for_path = at ? "/shelf/b" : "/shelf/a";
    next.neighbour = NeighbourBook{at ? "/shelf/a" : "/shelf/b", books[1 - at]};
    state.ResumeTiming();
    viewer_open_neighbour_book(core, 1, false);
    at = 1 - at;
  }
  set_worker_thread_starter(nullptr);
}

BENCHMARK(BM_NextBookKnown)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
