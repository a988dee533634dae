// Reading every member of a tar inside a gzip and a Zstandard stream, in
// random order, against bsdtar -xOf reading the same files front to back, in
// one run. The books: 50 pages of 2 MB that compress to about half (100 MB;
// a few MB with VELK_BENCH_SMOKE=1). The ratios are printed at the end: our
// time over the tool's. Our time includes opening, which decodes the stream
// once to list it.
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
  std::string gz;
  std::string zst;
  uint64_t bytes = 0;
};

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "stream_bench: failed: {}\n", command);
    std::exit(1);
  }
}

// Runs of text between random bytes: about half compressible.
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
    out.dir = fmt::format("{}/velk-stream-bench-{}", velk::os::temp_dir(), velk::os::process_id());
    run(fmt::format("rm -rf '{0}' && mkdir -p '{0}/book'", out.dir));
    const int pages = smoke() ? 4 : 50;
    const size_t page_size = smoke() ? 500'000 : 2'000'000;
    for (int i = 0; i < pages; ++i) write_page(fmt::format("{}/book/p{:03}.png", out.dir, i), page_size, i);
    out.gz = out.dir + "/book.tar.gz";
    out.zst = out.dir + "/book.tar.zst";
    run(fmt::format("cd '{}' && tar -czf book.tar.gz book && tar --zstd -cf book.tar.zst book", out.dir));
    out.bytes = uint64_t(pages) * page_size;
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
  for (auto _ : state) run(line);
  state.SetBytesProcessed(int64_t(state.iterations() * files().bytes));
}

BENCHMARK_CAPTURE(BM_RandomOrder_Velk, TarGz, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bsdtar, TarGz, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RandomOrder_Velk, TarZst, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bsdtar, TarZst, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and keeps each benchmark's time for the ratios.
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
  auto ratio = [&](const char* ours, const char* theirs) {
    const auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      fmt::print("ratio {} / {}: {:.3f}\n", ours, theirs, a->second / b->second);
  };
  ratio("BM_RandomOrder_Velk/TarGz", "BM_Bsdtar/TarGz");
  ratio("BM_RandomOrder_Velk/TarZst", "BM_Bsdtar/TarZst");
  run(fmt::format("rm -rf '{}'", files().dir));
  benchmark::Shutdown();
  return 0;
}
