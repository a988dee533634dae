// Decoding a JPEG XR file next to jxrlib's own JxrDecApp (the tool a user
// would otherwise run; its time is the whole process, BMP writing included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/decode/jxr.h"
#include "kit/core/os.h"

namespace {

struct Input {
  std::string dir;
  std::vector<uint8_t> bytes;
};

// A 4000 x 3000 24-bit picture encoded lossily (VELK_BENCH_SMOKE=1: 200 x 150).
const Input& input() {
  static const Input in = [] {
    Input r;
    const std::string size = std::getenv("VELK_BENCH_SMOKE") ? "200x150" : "4000x3000";
    r.dir = velk::os::temp_dir() + "/velk-jxr-bench-" + std::to_string(velk::os::process_id());
    const std::string make = "mkdir -p '" + r.dir + "' && cd '" + r.dir + "' && convert -seed 5 -size " + size +
                             " plasma: bmp3:big.bmp && JxrEncApp -i big.bmp -o big.jxr -c 0 -q 0.9";
    if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0) return r;
    if (auto data = velk::os::read_file(r.dir + "/big.jxr")) r.bytes = std::move(*data);
    return r;
  }();
  return in;
}

double g_velk = 0, g_tool = 0;

void BM_VelkJxr(benchmark::State& state) {
  const Input& in = input();
  if (in.bytes.empty()) return state.SkipWithError("JxrEncApp could not make the file");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto img = velk::image::decode_jxr(in.bytes, {});
    if (!img) return state.SkipWithError(img.error().text.c_str());
    benchmark::DoNotOptimize(img->pixels.data());
  }
  g_velk = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}

void BM_JxrDecApp(benchmark::State& state) {
  const Input& in = input();
  if (in.bytes.empty()) return state.SkipWithError("JxrEncApp could not make the file");
  const std::string command = "JxrDecApp -i '" + in.dir + "/big.jxr' -o '" + in.dir + "/out.bmp' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("JxrDecApp failed");
  g_tool = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}

BENCHMARK(BM_VelkJxr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JxrDecApp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_velk > 0 && g_tool > 0)
    std::printf("\njxr: velk %.1f ms, JxrDecApp %.1f ms, ratio %.2fx\n", g_velk * 1e3, g_tool * 1e3, g_tool / g_velk);
  if (!input().dir.empty()) std::system(("rm -rf '" + input().dir + "'").c_str());
  benchmark::Shutdown();
  return 0;
}
