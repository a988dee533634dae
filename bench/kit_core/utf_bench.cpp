// UTF-8 to UTF-16 conversion of mixed Latin and Hangul names, as archive
// listings and paths cross to Win32. The comparison is the C library's
// mbrtoc16, what a plain conversion would use.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cuchar>
#include <string>

#include "kit/core/utf.h"

namespace {

std::string sample_text() {
  std::string s;
  while (s.size() < (1 << 20)) s += "Chapter 012/page_0034 \xEB\xB2\xA8\xED\x81\xAC\xEB\xB7\xB0 \xEB\xA7\x8C\xED\x99\x94.png\n";
  return s;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string text = sample_text();
  for (auto _ : state) benchmark::DoNotOptimize(velk::utf8_to_utf16(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

void BM_Mbrtoc16(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const std::string text = sample_text();
  for (auto _ : state) {
    std::u16string out;
    out.reserve(text.size());
    std::mbstate_t st{};
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      char16_t c;
      const size_t n = std::mbrtoc16(&c, p, static_cast<size_t>(end - p), &st);
      if (n == static_cast<size_t>(-3)) {
        out.push_back(c);
        continue;
      }
      if (n == 0 || n > static_cast<size_t>(end - p)) break;
      out.push_back(c);
      p += n;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Mbrtoc16);

}  // namespace

BENCHMARK_MAIN();
