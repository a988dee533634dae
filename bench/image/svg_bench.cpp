// Rasterising an SVG document next to rsvg-convert, the command a user would
// otherwise run (its time is the whole process, PNG writing included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/decode/svg.h"
#include "kit/core/os.h"

namespace {

struct Input {
  std::string path;
  std::vector<uint8_t> bytes;
  uint32_t side = 0;
};

// Many overlapping shapes with gradients and strokes, drawn at 2000 x 2000
// (VELK_BENCH_SMOKE=1: 200 x 200).
const Input& input() {
  static const Input in = [] {
    Input r;
    r.side = std::getenv("VELK_BENCH_SMOKE") ? 200 : 2000;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(r.side) + "\" height=\"" +
                      std::to_string(r.side) + "\" viewBox=\"0 0 1000 1000\"><defs><linearGradient id=\"g\">"
                      "<stop offset=\"0\" stop-color=\"#f80\"/><stop offset=\"1\" stop-color=\"#08f\"/>"
                      "</linearGradient></defs>";
    uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8 & 1023; };
    for (int i = 0; i < 3000; ++i) {
      svg += "<circle cx=\"" + std::to_string(next()) + "\" cy=\"" + std::to_string(next()) + "\" r=\"" +
             std::to_string(next() % 60 + 5) + "\" fill=\"" + (i % 3 ? "url(#g)" : "#3a7") +
             "\" fill-opacity=\"0.6\" stroke=\"#123\" stroke-width=\"2\"/>";
    }
    svg += "</svg>";
    r.bytes.assign(svg.begin(), svg.end());
    r.path = velk::os::temp_dir() + "/velk-svg-bench-" + std::to_string(velk::os::process_id()) + ".svg";
    if (!velk::os::write_file_atomic(r.path, r.bytes)) r.path.clear();
    return r;
  }();
  return in;
}

double g_velk = 0, g_tool = 0;

void BM_VelkSvg(benchmark::State& state) {
  const Input& in = input();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto img = velk::image::decode_svg(in.bytes, {});
    if (!img) return state.SkipWithError(img.error().text.c_str());
    benchmark::DoNotOptimize(img->pixels.data());
  }
  g_velk = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}

void BM_RsvgConvert(benchmark::State& state) {
  const Input& in = input();
  if (in.path.empty()) return state.SkipWithError("could not write the document");
  const std::string command = "rsvg-convert '" + in.path + "' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("rsvg-convert failed");
  g_tool = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}

BENCHMARK(BM_VelkSvg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RsvgConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_velk > 0 && g_tool > 0)
    std::printf("\nsvg: velk %.1f ms, rsvg-convert %.1f ms, ratio %.2fx\n", g_velk * 1e3, g_tool * 1e3, g_tool / g_velk);
  if (!input().path.empty()) std::remove(input().path.c_str());
  benchmark::Shutdown();
  return 0;
}
