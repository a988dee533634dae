// Zip listing and reading against bsdtar and unzip on the same files, in one
// run. Listing: a zip of 10,000 small entries. Reading: every entry of a
// large cbz (200 MB; a few MB with VELK_BENCH_SMOKE=1). The ratios are
// printed at the end: our time over the tool's.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <string>
#include <vector>

#include "archive/zip.h"
#include "bench/common/archive_read.h"
#include "bench/common/compare.h"

namespace {

using namespace velk::archive;

using velk::bench::must_run;
using velk::bench::smoke;

// Measures listing and full reading of zips in process and through command-line tools, on two
// archives built once per run. files() writes the small entries and the book, packs them with zip
// and keeps the paths in a static; main calls it before the benchmarks start. The in-process
// benchmarks open their archive anew in each round, and BM_Tool starts a whole process per round,
// so its times include that start.
struct Files {
  velk::bench::Scratch dir;
  std::string many;  // 10,000 entries
  std::string book;  // the large cbz
  uint64_t book_bytes = 0;
};

const Files& files() {
  static const Files f = [] {
    Files out{velk::bench::Scratch("zip")};
    must_run(fmt::format("mkdir -p {}", out.dir.arg("many")));
    const int entries = smoke() ? 500 : 10'000;
    for (int i = 0; i < entries; ++i) {
      // Zero-padded to five digits, so entry 42 is f00042.txt and all names have the same length.
      const std::string name = fmt::format("{}/many/f{:05}.txt", out.dir.dir(), i);
      const std::string text = fmt::format("entry {}\n", i);
      if (!velk::os::write_file_atomic(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        std::exit(1);
    }
    out.many = out.dir.path("many.zip");
    // Zipping from inside the directory keeps its own name out of the entry names.
    must_run(fmt::format("cd '{}/many' && zip -q -r ../many.zip .", out.dir.dir()));
    // The count is of unpacked bytes, so our rates and the tools' rates rest on the same amount.
    out.book_bytes = velk::bench::make_book(out.dir, 100);  // pages that deflate to about half
    out.book = out.dir.path("book.cbz");
    must_run(fmt::format("cd '{}/book' && zip -q -r ../book.cbz .", out.dir.dir()));
    return out;
  }();
  return f;
}

void BM_List_Velk(benchmark::State& state) {
  for (auto _ : state) {
    auto a = open_zip_file(files().many, {});
    if (!a) state.SkipWithError(a.error().message().c_str());
    size_t names = 0;
    // Summing the name lengths visits each entry, so the listing is used and not just opened.
    for (const ArchiveEntry& e : a->entries) names += e.name.size();
    benchmark::DoNotOptimize(names);
  }
}

// Opens the book and reads its entries in listed order through one 1 MiB buffer, made outside the
// loop so that its allocation is not timed. The first entry that fails to open or read ends the
// benchmark with its error.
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
      auto got = velk::bench::read_to_end(**r, buf);
      if (!got) {
        state.SkipWithError(got.error().message().c_str());
        return;
      }
      total += *got;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * files().book_bytes));
}

void BM_Tool(benchmark::State& state, const char* command, bool book) {
  // Output goes to /dev/null, so no terminal or disk write is timed. `book` must suit the command,
  // as it picks the archive.
  const std::string line = fmt::format("{} '{}' >/dev/null", command, book ? files().book : files().many);
  for (auto _ : state) must_run(line);
  // A listing does not unpack the contents, so a byte rate would mean nothing for it.
  if (book) state.SetBytesProcessed(int64_t(state.iterations() * files().book_bytes));
}

BENCHMARK(BM_List_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
// VELK_DEV must be a string literal, as it is joined to " list" here. Run as a process, it bears
// the same kind of startup cost as the tools.
BENCHMARK_CAPTURE(BM_Tool, List_VelkDev, VELK_DEV " list", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, List_Bsdtar, "bsdtar -tf", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, List_Unzip, "unzip -l", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, Read_Bsdtar, "bsdtar -xOf", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, Read_Unzip, "unzip -p", true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Builds the archives up front: BM_List_Velk first calls files() inside its timed loop, which
  // would otherwise count the whole setup.
  files();
  return velk::bench::run_compared(argc, argv,
                                   {{"BM_List_Velk", "BM_Tool/List_Bsdtar"},
                                    {"BM_List_Velk", "BM_Tool/List_Unzip"},
                                    {"BM_Tool/List_VelkDev", "BM_Tool/List_Bsdtar"},
                                    {"BM_Tool/List_VelkDev", "BM_Tool/List_Unzip"},
                                    {"BM_Read_Velk", "BM_Tool/Read_Bsdtar"},
                                    {"BM_Read_Velk", "BM_Tool/Read_Unzip"}});
}
