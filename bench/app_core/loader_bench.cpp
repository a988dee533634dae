// The loader beside what a user would otherwise run: two loader threads
// decoding every page of a 200-page cbz of 3000 x 4000 JPEG pages for a
// 1920 x 1080 page area, against unzip -p of each entry into djpeg -scale 1/2
// (two at a time, as the loader runs two threads). One run each.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/core/book/book_open.h"
#include "app/core/loading/loader.h"
#include "bench/common/compare.h"

namespace {

using velk::bench::Scratch;

// Measures the throughput of the loader threads on a whole book. The loader benchmark opens the
// book and starts the threads untimed, then queues one job per page and sleeps until the shared
// counter g_results reaches the page count. The threads raise that counter through count_result,
// the callback given to the notifier, while the results themselves travel through the notifier's
// channel. The command-line benchmark reads the same cbz, which is built once on first use.
struct Cbz {
  Scratch dir;
  std::string path;
  int pages = 0;
};

// Four distinct pictures repeated as the pages, stored uncompressed as cbz files are.
const Cbz& cbz() {
  static const Cbz made = [] {
    Cbz c{Scratch("loader")};
    const bool smoke = velk::bench::smoke();
    c.pages = smoke ? 8 : 200;
    // The plasma is drawn at a quarter of the final width and height and then enlarged by 400%, so
    // 750x1000 becomes 3000x4000.
    const std::string small = smoke ? "75x100" : "750x1000";
    std::string make;
    for (int k = 0; k < 4; ++k)
      make += "convert -size " + small + " -seed " + std::to_string(k + 1) +
              " plasma:fractal -resize 400% -quality 90 pic" + std::to_string(k) + ".jpg && ";
    // Page i is a copy of picture i % 4, so p005.jpg holds pic1. Zipping from inside the folder
    // leaves the entry names without a prefix.
    make += "mkdir -p book && for i in $(seq 0 " + std::to_string(c.pages - 1) +
            "); do cp pic$((i % 4)).jpg book/$(printf 'p%03d.jpg' $i); done && "
            "cd book && zip -q -0 ../book.cbz p*.jpg";
    if (!c.dir.make(make)) std::exit(1);
    c.path = c.dir.path("book.cbz");
    return c;
  }();
  return made;
}

std::atomic<uint32_t> g_results{0};
// Takes the place of posting a window message and ignores both arguments. The increment comes
// before the notification, so a woken waiter finds a changed value.
bool count_result(uintptr_t, uint32_t) {
  g_results.fetch_add(1);
  g_results.notify_all();
  return true;
}

void BM_LoaderBook_Velk(benchmark::State& state) {
  const Cbz& c = cbz();
  auto book = velk::app::open_book_path(c.path);
  if (!book) return state.SkipWithError(book.error().message.c_str());
  auto queue = std::make_shared<velk::app::LoaderQueue>();
  velk::app::UiNotifier<velk::app::LoaderResult> notifier{
      std::make_shared<velk::app::Channel<velk::app::LoaderResult>>(), 0, velk::app::kMsgLoaderResult, count_result};
  auto threads =
      velk::app::start_loader_threads(queue, notifier, std::make_shared<velk::app::LoaderColorSettings>());
  for (auto _ : state) {
    // The reset must come before the jobs are queued, or results that arrive early would be wiped
    // out and the wait below would never end.
    g_results = 0;
    std::vector<velk::app::LoaderJob> jobs;
    for (const velk::app::PageSource& p : book->pages) {
      velk::app::LoaderJob job;
      job.source = p;
      job.view_width = 1920;
      job.view_height = 1080;
      jobs.push_back(std::move(job));
    }
    queue->append(std::move(jobs));
    // wait(seen) sleeps only while the counter still equals seen, so a result that lands between
    // the load and the wait is not missed. With 200 pages, a seen value of 199 sleeps once more
    // and 200 ends the loop.
    for (uint32_t seen = g_results.load(); seen < book->pages.size(); seen = g_results.load()) g_results.wait(seen);
    // Emptying the channel also checks every received outcome, so a page that failed to decode
    // can't pass as a fast one.
    while (auto r = notifier.channel->try_receive())
      if (!std::holds_alternative<velk::app::DecodedPage>(r->outcome))
        return state.SkipWithError(std::get<std::string>(r->outcome).c_str());
  }
  queue->close();
  state.counters["pages"] = double(book->pages.size());
}

void BM_LoaderBook_UnzipDjpeg(benchmark::State& state) {
  const Cbz& c = cbz();
  const std::string cbz_path = velk::bench::quoted(c.path);
  velk::bench::command_loop(state,
                            "unzip -Z1 " + cbz_path + " | xargs -P 2 -I{} sh -c 'unzip -p " + cbz_path +
                                " \"{}\" | djpeg -scale 1/2 >/dev/null'",
                            "unzip -p | djpeg -scale 1/2");
}

// Wall-clock time is needed because this thread mostly sleeps while others decode. The fixed
// iteration count adds "/iterations:1" to the benchmark's name, which the pair in main has to
// repeat.
BENCHMARK(BM_LoaderBook_Velk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LoaderBook_UnzipDjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(argc, argv, {{"BM_LoaderBook_Velk/iterations:1", "BM_LoaderBook_UnzipDjpeg/iterations:1"}});
}
