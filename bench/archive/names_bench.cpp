// Decoding a listing's legacy-encoded names: an archive of Korean pages has
// thousands of EUC-KR names, all decoded while it opens (and decoded once
// more for each candidate while its encoding is detected). The comparison is
// ICU's converter, what a reader would otherwise call, with the UTF-16 it
// gives turned into UTF-8.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/names.h"
#include "kit/core/utf.h"

namespace {

using velk::archive::NameEncoding;

std::vector<std::string> sample_names() {
  const size_t count = std::getenv("VELK_BENCH_SMOKE") ? 200 : 20000;
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // 사진첩 N권/표지 NNN.jpg in EUC-KR
    names.push_back("\xBB\xE7\xC1\xF8\xC3\xB8 " + std::to_string(i % 40) + "\xB1\xC7/\xC7\xA5\xC1\xF6 " +
                    std::to_string(i) + ".jpg");
  }
  return names;
}

void BM_DecodeNames(benchmark::State& state) {
  const auto names = sample_names();
  size_t bytes = 0;
  for (const auto& n : names) bytes += n.size();
  for (auto _ : state)
    for (const auto& n : names) benchmark::DoNotOptimize(velk::archive::decode_name_bytes(n, NameEncoding::EucKr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DecodeNames);

void BM_IcuConverter(benchmark::State& state) {
  const auto names = sample_names();
  size_t bytes = 0;
  for (const auto& n : names) bytes += n.size();
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open("windows-949", &status);
  std::u16string wide;
  for (auto _ : state) {
    for (const auto& n : names) {
      wide.resize(n.size() * 2 + 2);
      status = U_ZERO_ERROR;
      const int32_t len = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(wide.data()), int32_t(wide.size()), n.data(),
                                        int32_t(n.size()), &status);
      benchmark::DoNotOptimize(velk::utf16_to_utf8(std::u16string_view(wide.data(), size_t(len))));
    }
  }
  ucnv_close(cnv);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_IcuConverter);

void BM_DetectEncoding(benchmark::State& state) {
  const auto names = sample_names();
  const std::vector<std::string_view> views(names.begin(), names.end());
  for (auto _ : state) benchmark::DoNotOptimize(velk::archive::detect_name_encoding(views, NameEncoding::Detect, 949));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_DetectEncoding);

}  // namespace

BENCHMARK_MAIN();
