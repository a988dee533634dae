// Reading every member of a tar inside a gzip and a Zstandard stream, in
// random order, against bsdtar -xOf reading the same files front to back, in
// one run. The books: 50 pages of 2 MB that compress to about half (100 MB;
// a few MB with VELK_BENCH_SMOKE=1). The ratios are printed at the end: our
// time over the tool's. Our time includes opening, which decodes the stream
// once to list it. Listing alone (opening the archive, which keeps none of
// the pages it passes) is set beside bsdtar -tf.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive/open.h"
#include "archive/read.h"
#include "bench/common/compare.h"

namespace {

using namespace velk::archive;

using velk::bench::must_run;

struct Files {
  velk::bench::Scratch dir;
  std::string gz;
  std::string zst;
  uint64_t bytes = 0;
};

const Files& files() {
  static const Files f = [] {
    Files out{velk::bench::Scratch("stream")};
    out.bytes = velk::bench::make_book(out.dir, 50);
    out.gz = out.dir.path("book.tar.gz");
    out.zst = out.dir.path("book.tar.zst");
    must_run(fmt::format("cd '{}' && tar -czf book.tar.gz book && tar --zstd -cf book.tar.zst book", out.dir.dir()));
    return out;
  }();
  return f;
}

void BM_RandomOrder_Velk(benchmark::State& state, bool zstd) {
  const std::string& path = zstd ? files().zst : files().gz;
  for (auto _ : state) {
    auto a = open_archive_file(path, {});
    if (!a) {
      state.SkipWithError(a.error().message().c_str());
      return;
    }
    std::vector<uint64_t> order;
    for (const ArchiveEntry& e : a->entries)
      if (e.kind == EntryKind::File) order.push_back(e.index);
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    uint64_t total = 0;
    for (uint64_t i : order) {
      auto r = read_entry(*a, i);
      if (!r) {
        state.SkipWithError(r.error().message().c_str());
        return;
      }
      auto bytes = read_entry_to_vec(*r, a->entries[i].size, uint64_t(1) << 30);
      if (!bytes) {
        state.SkipWithError(bytes.error().message().c_str());
        return;
      }
      total += bytes->size();
    }
    if (total != files().bytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * files().bytes));
}

void BM_Bsdtar(benchmark::State& state, bool zstd) {
  const std::string line = fmt::format("bsdtar -xOf '{}' >/dev/null", zstd ? files().zst : files().gz);
  for (auto _ : state) must_run(line);
  state.SetBytesProcessed(int64_t(state.iterations() * files().bytes));
}

void BM_List_Velk(benchmark::State& state, bool zstd) {
  const std::string& path = zstd ? files().zst : files().gz;
  ArchiveOptions options;
  options.read_ahead_budget = 0;
  for (auto _ : state) {
    auto a = open_archive_file(path, options);
    if (!a) return state.SkipWithError(a.error().message().c_str());
    benchmark::DoNotOptimize(a->entries.size());
  }
}

void BM_BsdtarList(benchmark::State& state, bool zstd) {
  const std::string line = fmt::format("bsdtar -tf '{}' >/dev/null", zstd ? files().zst : files().gz);
  for (auto _ : state) must_run(line);
}

BENCHMARK_CAPTURE(BM_List_Velk, TarGz, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BsdtarList, TarGz, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RandomOrder_Velk, TarGz, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bsdtar, TarGz, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RandomOrder_Velk, TarZst, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bsdtar, TarZst, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  files();
  return velk::bench::run_compared(
      argc, argv,
      {{"BM_List_Velk/TarGz", "BM_BsdtarList/TarGz"},
       {"BM_RandomOrder_Velk/TarGz", "BM_Bsdtar/TarGz"},
       {"BM_RandomOrder_Velk/TarZst", "BM_Bsdtar/TarZst"}});
}
