// The page-size probe over a 500-page cbz and a solid 500-page cb7 (50 in a
// smoke run) beside `7z t` of the same archive, which reads every entry
// once: one pass of at most 256 KiB per entry should cost no more than the
// tool's test (ratio at most 1).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/core/book/archive_book.h"
#include "app/core/loading/page_size_probe.h"
#include "bench/common/compare.h"

namespace {

using velk::bench::Scratch;

struct Books {
  Scratch dir{"probe"};
  std::string cbz, cb7;
};

// Pages of 300 kB: PNG signatures and headers, then bytes that compress to
// about half, so the probe's head is not the whole page.
const Books& books() {
  static const Books made = [] {
    Books b;
    const int pages = velk::bench::smoke() ? 50 : 500;
    velk::bench::must_run("mkdir -p " + b.dir.arg("book") + " && cd " + b.dir.arg("book") +
                          " && convert -size 640x960 xc:gray PNG8:header.png");
    if (!velk::bench::write_pages(b.dir.path("book"), pages, 300'000)) std::exit(1);
    // Each page: a real PNG followed by the filler (the probe reads the header).
    velk::bench::must_run("cd " + b.dir.arg("book") +
                          " && for f in p*.png; do cat header.png \"$f\" >t && mv t \"$f\"; done && rm header.png");
    if (!b.dir.make("cd book && zip -q -1 ../book.cbz p*.png && 7z a -bd -t7z -ms=on ../book.cb7 p*.png >/dev/null"))
      std::exit(1);
    b.cbz = b.dir.path("book.cbz");
    b.cb7 = b.dir.path("book.cb7");
    return b;
  }();
  return made;
}

void probe_loop(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    auto book = velk::app::load_archive_book(path);
    if (!book) return state.SkipWithError(book.error().message.c_str());
    auto shared = std::make_shared<const velk::app::ArchiveBook>(std::move(book).value());
    std::vector<velk::app::PageSource> pages;
    for (uint64_t i = 0; i < shared->page_count(); ++i) pages.push_back(velk::app::ArchivePage{shared, i});
    velk::app::PrefetchSink sink;
    sink.channel = std::make_shared<velk::app::Channel<velk::app::PageSizeResult>>();
    const velk::app::ProbeReads reads = velk::app::prefetch_thread_main(pages, sink);
    state.counters["whole_reads"] = double(reads.whole_entries);
    uint64_t sizes = 0;
    while (sink.channel->try_receive()) ++sizes;
    if (sizes != pages.size()) return state.SkipWithError("not every page was sized");
  }
}

void BM_ProbeCbz_Velk(benchmark::State& state) { probe_loop(state, books().cbz); }
void BM_ProbeCbz_7zTest(benchmark::State& state) {
  velk::bench::command_loop(state, "7z t -bd " + velk::bench::quoted(books().cbz) + " >/dev/null", "7z");
}
void BM_ProbeCb7_Velk(benchmark::State& state) { probe_loop(state, books().cb7); }
void BM_ProbeCb7_7zTest(benchmark::State& state) {
  velk::bench::command_loop(state, "7z t -bd " + velk::bench::quoted(books().cb7) + " >/dev/null", "7z");
}

BENCHMARK(BM_ProbeCbz_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProbeCbz_7zTest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProbeCb7_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProbeCb7_7zTest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(argc, argv,
                                   {{"BM_ProbeCbz_Velk", "BM_ProbeCbz_7zTest"}, {"BM_ProbeCb7_Velk", "BM_ProbeCb7_7zTest"}});
}
