// Reading every entry of a solid 7z (100 MB of pages; a few MB with
// VELK_BENCH_SMOKE=1) in a random order, against `7z x -so` on the same
// archive in the same run. The ratio is printed at the end: our time over
// the tool's.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive/open.h"
#include "archive/read.h"
#include "bench/common/archive_read.h"
#include "bench/common/compare.h"

namespace {

using namespace velk::archive;

using velk::bench::must_run;

struct Files {
  velk::bench::Scratch dir;
  std::string book;
  uint64_t bytes = 0;
};

// Pages that LZMA2 packs to about half.
const Files& files() {
  static const Files f = [] {
    Files out{velk::bench::Scratch("7z")};
    out.bytes = velk::bench::make_book(out.dir, 50);
    out.book = out.dir.path("book.7z");
    must_run(fmt::format("cd '{}/book' && 7z a -t7z -ms=on -mx=5 ../book.7z . >/dev/null", out.dir.dir()));
    return out;
  }();
  return f;
}

void BM_ReadRandomOrder_Velk(benchmark::State& state) {
  std::vector<uint8_t> buf(1 << 20);
  for (auto _ : state) {
    auto a = open_archive_file(files().book, {});
    if (!a) {
      state.SkipWithError(a.error().message().c_str());
      return;
    }
    std::vector<uint64_t> order;
    for (const ArchiveEntry& e : a->entries)
      if (e.kind == EntryKind::File) order.push_back(e.index);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    uint64_t total = 0;
    for (uint64_t i : order) {
      auto r = read_entry(*a, i);
      if (!r) {
        state.SkipWithError(r.error().message().c_str());
        return;
      }
      auto got = velk::bench::read_to_end(*r, buf);
      if (!got) {
        state.SkipWithError(got.error().message().c_str());
        return;
      }
      total += *got;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * files().bytes));
}

void BM_Read_7z(benchmark::State& state) {
  const std::string line = fmt::format("7z x -so '{}' >/dev/null 2>&1", files().book);
  for (auto _ : state) must_run(line);
  state.SetBytesProcessed(int64_t(state.iterations() * files().bytes));
}

BENCHMARK(BM_ReadRandomOrder_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_7z)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  files();
  return velk::bench::run_compared(argc, argv, {{"BM_ReadRandomOrder_Velk", "BM_Read_7z"}});
}
