// The decode behind the viewer's first page: page 1 of a cbz read and
// decoded by the loader at the page area's size, as the start-up does.
// VELK_FIRST_PAGE_BOOK names the book and VELK_FIRST_PAGE_TARGET the size
// (WxH); without them a two-page book of 3000 x 4000 JPEGs (300 x 400 in a
// smoke run) is made here, at 1024 x 680.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/book/book_open.h"
#include "app/core/loading/loader.h"
#include "bench/common/compare.h"

namespace {

struct Book {
  velk::bench::Scratch dir;
  std::string path;
  uint32_t width = 1024, height = 680;
};

const Book& book() {
  static const Book b = [] {
    Book out;
    if (const char* given = std::getenv("VELK_FIRST_PAGE_BOOK")) {
      out.path = given;
    } else {
      out.dir = velk::bench::Scratch("first-page");
      const std::string size = velk::bench::smoke() ? "300x400" : "3000x4000";
      out.dir.make("convert -seed 5 -size 75x100 plasma: -resize " + size + "! -quality 90 p1.jpg && cp p1.jpg p2.jpg"
                   " && zip -q -0 book.cbz p1.jpg p2.jpg");
      out.path = out.dir.path("book.cbz");
    }
    if (const char* target = std::getenv("VELK_FIRST_PAGE_TARGET")) std::sscanf(target, "%ux%u", &out.width, &out.height);
    return out;
  }();
  return b;
}

void BM_FirstPage(benchmark::State& state) {
  const Book& b = book();
  auto opened = velk::app::open_book_path(b.path);
  if (!opened || opened->pages.empty()) return state.SkipWithError("the book does not open");
  velk::app::LoaderJob job;
  job.source = opened->pages[opened->start_page];
  job.view_width = b.width;
  job.view_height = b.height;
  const velk::app::LoaderColorSettings color;
  for (auto _ : state) {
    velk::app::LoaderResult r = velk::app::run_loader_job(job, color);
    if (!std::holds_alternative<velk::app::DecodedPage>(r.outcome)) return state.SkipWithError("the page failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
