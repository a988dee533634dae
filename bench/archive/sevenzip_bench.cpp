// Reading every entry of a solid 7z (100 MB of pages; a few MB with
// VELK_BENCH_SMOKE=1) in a random order, against `7z x -so` on the same
// archive in the same run. The ratio is printed at the end: our time over
// the tool's.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/open.h"
#include "archive/read.h"
#include "kit/core/os.h"

namespace {

using namespace velk::archive;

bool smoke() { return std::getenv("VELK_BENCH_SMOKE") != nullptr; }

struct Files {
  std::string dir;
  std::string book;
  uint64_t bytes = 0;
};

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "sevenzip_bench: failed: {}\n", command);
    std::exit(1);
  }
}

// Pages that LZMA2 packs to about half: runs of text between random bytes.
void write_page(const std::string& path, size_t size, uint32_t seed) {
  std::vector<uint8_t> page(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    page[i] = (i / 64) % 2 ? uint8_t(x >> 16) : uint8_t("comic page "[i % 11]);
  }
  if (!velk::os::write_file_atomic(path, page)) std::exit(1);
}

const Files& files() {
  static const Files f = [] {
    Files out;
    out.dir = fmt::format("{}/velk-7z-bench-{}", velk::os::temp_dir(), velk::os::process_id());
    run(fmt::format("rm -rf '{0}' && mkdir -p '{0}/book'", out.dir));
    const int pages = smoke() ? 4 : 50;
    const size_t page_size = smoke() ? 500'000 : 2'000'000;
    for (int i = 0; i < pages; ++i) write_page(fmt::format("{}/book/p{:03}.png", out.dir, i), page_size, i);
    out.book = out.dir + "/book.7z";
    run(fmt::format("cd '{}/book' && 7z a -t7z -ms=on -mx=5 ../book.7z . >/dev/null", out.dir));
    out.bytes = uint64_t(pages) * page_size;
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
      for (;;) {
        auto got = r->read(buf);
        if (!got) {
          state.SkipWithError(error_from_io(std::move(got).error()).message().c_str());
          return;
        }
        if (*got == 0) break;
        total += *got;
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * files().bytes));
}

void BM_Read_7z(benchmark::State& state) {
  const std::string line = fmt::format("7z x -so '{}' >/dev/null 2>&1", files().book);
  for (auto _ : state) run(line);
  state.SetBytesProcessed(int64_t(state.iterations() * files().bytes));
}

BENCHMARK(BM_ReadRandomOrder_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_7z)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and keeps each benchmark's time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred) {
        std::string name = r.benchmark_name();
        if (const size_t at = name.find("/real_time"); at != std::string::npos) name.resize(at);
        times[name] = r.GetAdjustedRealTime();
      }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  files();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto a = reporter.times.find("BM_ReadRandomOrder_Velk"), b = reporter.times.find("BM_Read_7z");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    fmt::print("ratio BM_ReadRandomOrder_Velk / BM_Read_7z: {:.3f}\n", a->second / b->second);
  run(fmt::format("rm -rf '{}'", files().dir));
  benchmark::Shutdown();
  return 0;
}
