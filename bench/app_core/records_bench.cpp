// The start-up read of the record files beside what a user would otherwise
// run: history_thread_main on a 10,000-row history.tsv and a 2,000-row
// books.tsv, against sorting that history by time with sort(1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/core/store/reading_history.h"
#include "bench/common/compare.h"

namespace {

using velk::bench::Scratch;

// Times the reading of two generated tab-separated record files against sort(1) on the larger one.
// records() writes both files on first use and returns the scratch folder that holds them; both
// benchmarks then share that folder. A failed write ends the process, so nothing is measured on
// partial input.
const Scratch& records() {
  static const Scratch made = [] {
    Scratch dir("records");
    const bool small = velk::bench::smoke();
    const int history_rows = small ? 500 : 10'000;
    const int book_rows = small ? 100 : 2'000;
    std::string history = "# key\tpage\tfinished\ttime\tpath\r\n";
    std::string books = "# key\ttime\tpath\tsolo\tmode\tcover\r\n";
    char row[256];
    for (int i = 0; i < history_rows; ++i) {
      // The product wraps modulo 2^32, and the odd multiplier keeps the keys distinct: row 1 gets
      // dir:000000009e3779b1. Times step by 7919 ms and stay below the modulus (9999 * 7919 =
      // 79,182,081), so the rows are in ascending time order.
      std::snprintf(row, sizeof row, "dir:%016x\tChapter %03d/page %04d.jpg\t%d\t%llu\tD:\\Comics\\Series %d\\Vol %d\r\n",
                    unsigned(i * 2654435761u), i % 300, i % 977, i % 7 == 0, 1'700'000'000'000ull + (i * 7919ull) % 100'000'000,
                    i % 50, i);
      history += row;
    }
    for (int i = 0; i < book_rows; ++i) {
      // The fourth field holds two page names joined by the byte 0x1F; row 199 has p199.jpg and
      // p200.jpg.
      std::snprintf(row, sizeof row, "arc:%016x\t%llu\tD:\\Comics\\Vol %d.cbz\tp%03d.jpg\x1fp%03d.jpg\trtl\ton\r\n",
                    unsigned(i * 40503u), 1'700'000'000'000ull + i, i, i % 200, i % 200 + 1);
      books += row;
    }
    const auto write = [&](const char* name, const std::string& text) {
      if (!velk::os::write_file_atomic(dir.path(name),
                                       std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        std::exit(1);
    };
    write("history.tsv", history);
    write("books.tsv", books);
    return dir;
  }();
  return made;
}

void BM_StartupRecords_Velk(benchmark::State& state) {
  const std::string dir = records().dir();
  for (auto _ : state) {
    velk::app::StartupRecords r = velk::app::history_thread_main(dir);
    // Without this check, a reader that found nothing would look very fast.
    if (r.history.empty() || r.books.empty()) return state.SkipWithError("no records read");
    benchmark::DoNotOptimize(r.history.size());
  }
}

void BM_StartupRecords_Sort(benchmark::State& state) {
  // printf supplies a real tab as the separator. The key is the time column alone, compared as a
  // number with the newest first; the header's "time" counts as zero and sorts last.
  velk::bench::command_loop(state, "sort -t \"$(printf '\\t')\" -k4,4nr " + records().arg("history.tsv"), "sort");
}

BENCHMARK(BM_StartupRecords_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartupRecords_Sort)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(argc, argv, {{"BM_StartupRecords_Velk", "BM_StartupRecords_Sort"}});
}
