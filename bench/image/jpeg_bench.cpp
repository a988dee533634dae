// JPEG decoding speed: decode_jpeg of a 24-megapixel file (made here with
// convert; VELK_BENCH_SMOKE=1: 600 x 400) at full size and at 1/4, next to
// libjpeg-turbo's own djpeg on the same file (the whole process, writing to
// /dev/null) and to a bare TurboJPEG decode into memory, in the same run.
// Only a decoder that hands over a fresh picture pays for its memory pages,
// so the fresh-picture TurboJPEG run is the like-for-like figure.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "image/decode/jpeg.h"
#include "kit/core/os.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Input {
  bool ok = false;
  std::string dir, path;
  Bytes file;
  uint32_t width = 0, height = 0;
};

const Input& input() {
  static const Input in = [] {
    Input r;
    const bool smoke = std::getenv("VELK_BENCH_SMOKE") != nullptr;
    r.width = smoke ? 600 : 6000;
    r.height = smoke ? 400 : 4000;
    r.dir = velk::os::temp_dir() + "/velk-jpeg-bench-" + std::to_string(velk::os::process_id());
    r.path = r.dir + "/big.jpg";
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    const std::string make = "mkdir -p '" + r.dir + "' && convert -seed 3 -size " + std::to_string(r.width / 8) +
                             "x" + std::to_string(r.height / 8) + " plasma: -resize " + size +
                             "! -attenuate 0.4 +noise Gaussian -quality 90 -sampling-factor 2x2 '" + r.path +
                             "' >/dev/null 2>&1";
    if (!run(make)) return r;
    auto data = velk::os::read_file(r.path);
    if (!data) return r;
    r.file = std::move(*data);
    r.ok = true;
    return r;
  }();
  return in;
}

std::map<std::string, double>& times() {
  static std::map<std::string, double> t;
  return t;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DecodeJpeg(benchmark::State& state, uint32_t denom) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the file");
  velk::image::DecodeCall call;
  if (denom > 1) call.target = {1, in.width / denom, in.height / denom};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto img = velk::image::decode_jpeg(in.file, call);
    if (!img) return state.SkipWithError(img.error().text.c_str());
    benchmark::DoNotOptimize(img->pixels.data());
  }
  times()["velk 1/" + std::to_string(denom)] = seconds_since(start) / double(state.iterations());
}

void BM_Djpeg(benchmark::State& state, uint32_t denom) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the file");
  const std::string command =
      "djpeg -scale 1/" + std::to_string(denom) + " -outfile /dev/null '" + in.path + "' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!run(command)) return state.SkipWithError("djpeg failed");
  times()["djpeg 1/" + std::to_string(denom)] = seconds_since(start) / double(state.iterations());
}

// TurboJPEG into a reused buffer (the library's own speed, no process), or
// into a fresh zeroed picture each time, as a decoder hands one over.
void BM_TurboJpeg(benchmark::State& state, uint32_t denom, bool fresh) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the file");
  tjhandle tj = tjInitDecompress();
  const int w = int((in.width + denom - 1) / denom), h = int((in.height + denom - 1) / denom);
  std::vector<uint8_t> out(size_t(w) * h * 4);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (fresh) out = std::vector<uint8_t>(size_t(w) * h * 4);
    if (tjDecompress2(tj, in.file.data(), in.file.size(), out.data(), w, w * 4, h, TJPF_BGRA, 0) != 0) {
      tjDestroy(tj);
      return state.SkipWithError(tjGetErrorStr2(tj));
    }
    benchmark::DoNotOptimize(out.data());
  }
  times()[(fresh ? "tjfresh 1/" : "tj 1/") + std::to_string(denom)] = seconds_since(start) / double(state.iterations());
  tjDestroy(tj);
}

const bool registered = [] {
  for (uint32_t denom : {1u, 4u}) {
    const std::string s = "/1_" + std::to_string(denom);
    benchmark::RegisterBenchmark(("BM_DecodeJpeg" + s).c_str(), BM_DecodeJpeg, denom)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_Djpeg" + s).c_str(), BM_Djpeg, denom)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("BM_TurboJpeg" + s).c_str(), BM_TurboJpeg, denom, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_TurboJpegFreshPicture" + s).c_str(), BM_TurboJpeg, denom, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-6s %10s %10s %10s %12s %12s %10s %14s\n", "scale", "velk ms", "djpeg ms", "tj ms", "tj fresh ms",
              "velk/djpeg", "velk/tj", "velk/tj fresh");
  for (const char* s : {"1/1", "1/4"}) {
    const auto get = [&](const char* who) {
      const auto it = times().find(std::string(who) + " " + s);
      return it == times().end() ? 0.0 : it->second;
    };
    const double v = get("velk"), d = get("djpeg"), t = get("tj"), f = get("tjfresh");
    if (v > 0 && d > 0 && t > 0 && f > 0)
      std::printf("%-6s %10.2f %10.2f %10.2f %12.2f %12.3f %10.3f %14.3f\n", s, v * 1e3, d * 1e3, t * 1e3, f * 1e3,
                  v / d, v / t, v / f);
  }
  const Input& in = input();
  if (!in.dir.empty()) run("rm -rf '" + in.dir + "'");
  benchmark::Shutdown();
  return 0;
}
