// The book layer's hot paths beside what a user would otherwise run: opening
// a 2,000-page cbz to its first page's bytes (unzip -p of that entry), and
// the natural sort of 100,000 page names (sort -V).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/book/archive_book.h"
#include "app/core/book/book_open.h"
#include "app/core/book/natural_order.h"
#include "bench/common/compare.h"

namespace {

using velk::bench::Scratch;

// Times two in-process operations, each against a command-line tool given the same data. The first
// call of cbz() or names() builds its input in a scratch folder, and a function-local static keeps
// it until the process exits, so later calls share one copy. Each benchmark fetches its input
// before its timed loop starts, which keeps the building out of the measurement. main pairs the
// results by the registered function names, so renaming a benchmark means changing its pair too.
struct Cbz {
  Scratch dir;
  std::string path;
  std::string first_entry;
};

// 2,000 pages of 20 kB (50 in a smoke run), zipped by zip.
const Cbz& cbz() {
  static const Cbz made = [] {
    Cbz c{Scratch("book")};
    const int pages = velk::bench::smoke() ? 50 : 2000;
    velk::bench::must_run("mkdir -p " + c.dir.arg("book"));
    if (!velk::bench::write_pages(c.dir.path("book"), pages, 20'000)) std::exit(1);
    if (!c.dir.make("zip -q -r -1 book.cbz book")) std::exit(1);
    c.path = c.dir.path("book.cbz");
    // zip was given the folder, so its entries carry the "book/" prefix, and unzip needs the full
    // entry name.
    c.first_entry = "book/p000.png";
    return c;
  }();
  return made;
}

void BM_OpenFirstPage_Velk(benchmark::State& state) {
  const Cbz& c = cbz();
  for (auto _ : state) {
    // Opening is part of the timed work, since unzip also has to open the archive on each run. The
    // page reference below points into book->pages, so book has to outlive the read.
    auto book = velk::app::open_book_path(c.path);
    if (!book) return state.SkipWithError(book.error().message.c_str());
    const auto& page = std::get<velk::app::ArchivePage>(book->pages.front());
    auto bytes = velk::app::read_archive_page(*page.book, page.page_index);
    if (!bytes) return state.SkipWithError(bytes.error().message.c_str());
    benchmark::DoNotOptimize(bytes->bytes().data());
  }
}

void BM_OpenFirstPage_Unzip(benchmark::State& state) {
  const Cbz& c = cbz();
  velk::bench::command_loop(state, "unzip -p " + velk::bench::quoted(c.path) + " " + c.first_entry, "unzip");
}

struct Names {
  Scratch dir;
  std::vector<std::string> names;
};

// Page names of a shelf of books in shuffled order: "Vol 12/Ch 007 page 3.png".
const Names& names() {
  static const Names made = [] {
    Names n{Scratch("natural-sort")};
    const size_t count = velk::bench::smoke() ? 2'000 : 100'000;
    uint32_t x = 12345;
    for (size_t i = 0; i < count; ++i) {
      // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same names on every
      // run. The first step yields 3554416254, whose shifted parts make "vol 15/Ch 177 page
      // 29.png".
      x = x * 1103515245u + 12345u;
      char text[64];
      std::snprintf(text, sizeof text, "%s %u/Ch %03u page %u.png", (x >> 8) % 2 ? "Vol" : "vol", (x >> 4) % 40,
                    (x >> 12) % 300, (x >> 20) % 60);
      n.names.emplace_back(text);
    }
    std::string file;
    for (const std::string& s : n.names) file += s + "\n";
    if (!velk::os::write_file_atomic(n.dir.path("names.txt"),
                                     std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size())))
      std::exit(1);
    return n;
  }();
  return made;
}

void BM_NaturalSort_Velk(benchmark::State& state) {
  const Names& n = names();
  for (auto _ : state) {
    // Each iteration sorts a fresh copy; without it the second pass would get input that is
    // already sorted. The copying counts towards the time.
    std::vector<std::string> sorted = n.names;
    // The comparison must be strictly "less than": returning true for equal names would break the
    // ordering that stable_sort requires.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      return velk::app::compare_natural(a, b) < 0;
    });
    benchmark::DoNotOptimize(sorted.data());
  }
}

void BM_NaturalSort_SortV(benchmark::State& state) {
  // LC_ALL=C keeps the user's locale from affecting the order or the speed.
  velk::bench::command_loop(state, "LC_ALL=C sort -V " + names().dir.arg("names.txt"), "sort -V");
}

BENCHMARK(BM_OpenFirstPage_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenFirstPage_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NaturalSort_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NaturalSort_SortV)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(argc, argv,
                                   {{"BM_OpenFirstPage_Velk", "BM_OpenFirstPage_Unzip"},
                                    {"BM_NaturalSort_Velk", "BM_NaturalSort_SortV"}});
}
