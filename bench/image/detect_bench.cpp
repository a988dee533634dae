// Telling the format of a page from its first bytes, as every page and
// thumbnail does before decoding. The comparison is libmagic (the `file`
// tool's library), which a program without its own detection would call.
#include <benchmark/benchmark.h>
#include <magic.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "image/formats.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes with_head(std::initializer_list<uint8_t> head, size_t size) {
  Bytes b(size, 0x20);
  std::copy(head.begin(), head.end(), b.begin());
  return b;
}

// The heads of common pages, padded to 4 KiB, and one buffer of noise that
// every test has to refuse.
std::vector<Bytes> samples() {
  std::vector<Bytes> out;
  out.push_back(with_head({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}, 4096));
  out.push_back(with_head({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, 4096));
  out.push_back(with_head({'R', 'I', 'F', 'F', 0, 0x10, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, 4096));
  out.push_back(with_head({0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0, 'a', 'v', 'i', 'f'},
                          4096));
  out.push_back(with_head({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, 4096));
  Bytes noise(4096);
  std::mt19937 g(7);
  for (auto& v : noise) v = uint8_t(g());
  out.push_back(noise);
  return out;
}

void BM_DetectImageFormat(benchmark::State& state) {
  const auto pages = samples();
  for (auto _ : state)
    for (const auto& p : pages) benchmark::DoNotOptimize(velk::image::detect_image_format(p));
  state.SetItemsProcessed(int64_t(state.iterations() * pages.size()));
}
BENCHMARK(BM_DetectImageFormat);

void BM_LibmagicMimeType(benchmark::State& state) {
  const auto pages = samples();
  magic_t cookie = magic_open(MAGIC_MIME_TYPE);
  if (!cookie || magic_load(cookie, nullptr) != 0) {
    state.SkipWithError("libmagic: no database");
    return;
  }
  for (auto _ : state)
    for (const auto& p : pages) benchmark::DoNotOptimize(magic_buffer(cookie, p.data(), p.size()));
  state.SetItemsProcessed(int64_t(state.iterations() * pages.size()));
  magic_close(cookie);
}
BENCHMARK(BM_LibmagicMimeType);

}  // namespace

BENCHMARK_MAIN();
