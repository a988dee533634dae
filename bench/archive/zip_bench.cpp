// Zip listing and reading against bsdtar and unzip on the same files, in one
// run. Listing: a zip of 10,000 small entries. Reading: every entry of a
// large cbz (200 MB; a few MB with VELK_BENCH_SMOKE=1). The ratios are
// printed at the end: our time over the tool's.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "kit/core/os.h"

namespace {

using namespace velk::archive;

bool smoke() { return std::getenv("VELK_BENCH_SMOKE") != nullptr; }

struct Files {
  std::string dir;
  std::string many;  // 10,000 entries
  std::string book;  // the large cbz
  uint64_t book_bytes = 0;
};

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "zip_bench: failed: {}\n", command);
    std::exit(1);
  }
}

// Pages that deflate to about half: runs of text between random bytes.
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
    out.dir = fmt::format("{}/velk-zip-bench-{}", velk::os::temp_dir(), velk::os::process_id());
    run(fmt::format("rm -rf '{0}' && mkdir -p '{0}/many' '{0}/book'", out.dir));
    const int entries = smoke() ? 500 : 10'000;
    for (int i = 0; i < entries; ++i) {
      const std::string name = fmt::format("{}/many/f{:05}.txt", out.dir, i);
      const std::string text = fmt::format("entry {}\n", i);
      if (!velk::os::write_file_atomic(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        std::exit(1);
    }
    out.many = out.dir + "/many.zip";
    run(fmt::format("cd '{}/many' && zip -q -r ../many.zip .", out.dir));
    const int pages = smoke() ? 4 : 100;
    const size_t page_size = smoke() ? 500'000 : 2'000'000;
    for (int i = 0; i < pages; ++i) write_page(fmt::format("{}/book/p{:03}.png", out.dir, i), page_size, i);
    out.book = out.dir + "/book.cbz";
    run(fmt::format("cd '{}/book' && zip -q -r ../book.cbz .", out.dir));
    out.book_bytes = uint64_t(pages) * page_size;
    return out;
  }();
  return f;
}

void BM_List_Velk(benchmark::State& state) {
  for (auto _ : state) {
    auto a = open_zip_file(files().many, {});
    if (!a) state.SkipWithError(a.error().message().c_str());
    size_t names = 0;
    for (const ArchiveEntry& e : a->entries) names += e.name.size();
    benchmark::DoNotOptimize(names);
  }
}

void BM_Read_Velk(benchmark::State& state) {
  std::vector<uint8_t> buf(1 << 20);
  for (auto _ : state) {
    auto a = open_zip_file(files().book, {});
    if (!a) state.SkipWithError(a.error().message().c_str());
    uint64_t total = 0;
    for (const ArchiveEntry& e : a->entries) {
      auto r = a->backend->open_entry(e);
      if (!r) {
        state.SkipWithError(r.error().message().c_str());
        return;
      }
      for (;;) {
        auto got = (*r)->read(buf);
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
  state.SetBytesProcessed(int64_t(state.iterations() * files().book_bytes));
}

void BM_Tool(benchmark::State& state, const char* command, bool book) {
  const std::string line = fmt::format("{} '{}' >/dev/null", command, book ? files().book : files().many);
  for (auto _ : state) run(line);
  if (book) state.SetBytesProcessed(int64_t(state.iterations() * files().book_bytes));
}

BENCHMARK(BM_List_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, List_VelkDev, VELK_DEV " list", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, List_Bsdtar, "bsdtar -tf", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, List_Unzip, "unzip -l", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, Read_Bsdtar, "bsdtar -xOf", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, Read_Unzip, "unzip -p", true)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  ratio("BM_List_Velk", "BM_Tool/List_Bsdtar");
  ratio("BM_List_Velk", "BM_Tool/List_Unzip");
  ratio("BM_Tool/List_VelkDev", "BM_Tool/List_Bsdtar");
  ratio("BM_Tool/List_VelkDev", "BM_Tool/List_Unzip");
  ratio("BM_Read_Velk", "BM_Tool/Read_Bsdtar");
  ratio("BM_Read_Velk", "BM_Tool/Read_Unzip");
  run(fmt::format("rm -rf '{}'", files().dir));
  benchmark::Shutdown();
  return 0;
}
