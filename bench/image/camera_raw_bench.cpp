// Camera RAW without a system codec: decode_camera_raw of a synthetic RAW
// file (a 160x120 thumbnail in IFD0 and a 24-megapixel JPEG in a SubIFD, made
// here with convert; VELK_BENCH_SMOKE=1: 600 x 400) at a 1920 x 1080 fitted
// target, next to djpeg -scale 3/8 (the scale the decoder picks) of the bare
// embedded JPEG and a bare TurboJPEG 3/8 decode of it, in the same run; the
// directory walk alone is timed too.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "image/decode/camera_raw.h"
#include "image/tests/raw_tiff_builder.h"
#include "kit/core/os.h"

namespace {

using Bytes = std::vector<uint8_t>;

// std::system starts a shell and waits for it, so a timed call covers the shell, the process and
// its exit; only exit status 0 counts as success.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// `ok` is set last, once both JPEGs are read and `raw` is built. `dir` is filled before any
// command runs, so main can remove the folder even after a failure.
struct Input {
  bool ok = false;
  std::string dir, large_path;
  Bytes large, raw;
  uint32_t width = 0, height = 0;
};

// Built once, on the first call, and shared by all four benchmarks. Each one calls it before
// starting its clock, so making the files is not in its time.
const Input& input() {
  static const Input in = [] {
    Input r;
    const bool smoke = std::getenv("VELK_BENCH_SMOKE") != nullptr;
    r.width = smoke ? 600 : 6000;
    r.height = smoke ? 400 : 4000;
    r.dir = velk::os::temp_dir() + "/velk-raw-bench-" + std::to_string(velk::os::process_id());
    r.large_path = r.dir + "/large.jpg";
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    // The plasma is drawn at an eighth of the size and enlarged: 6000 x 4000 starts as 750 x 500.
    // The "!" forces the exact size whatever the aspect ratio, and && turns a failure of any step
    // into a failure of the whole command.
    const std::string make = "mkdir -p '" + r.dir + "' && convert -seed 3 -size " + std::to_string(r.width / 8) +
                             "x" + std::to_string(r.height / 8) + " plasma: -resize " + size +
                             "! -quality 90 '" + r.large_path + "' >/dev/null 2>&1 && convert -size 160x120 " +
                             "xc:red '" + r.dir + "/thumb.jpg' >/dev/null 2>&1";
    if (!run(make)) return r;
    auto large = velk::os::read_file(r.large_path);
    auto thumb = velk::os::read_file(r.dir + "/thumb.jpg");
    if (!large || !thumb) return r;
    r.large = std::move(*large);
    r.raw = velk::image::test::synthetic_raw(*thumb, 160, 120, r.large, r.width, r.height);
    r.ok = true;
    return r;
  }();
  return in;
}

// Seconds per iteration under a short key, for the table in main. The library may run a benchmark
// several times while it settles the iteration count; each completed run overwrites the entry, so
// the last one stands.
std::map<std::string, double>& times() {
  static std::map<std::string, double> t;
  return t;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const velk::image::DecodeTarget kScreen{1, 1920, 1080};

void BM_DecodeCameraRaw(benchmark::State& state) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  // Scales the target with the picture so that a smoke run asks for the same reduction: 600 x 400
  // gives 192 x 108. The full picture fits 1920 x 1080 as 1620 x 1080; 3/8 gives 2250 x 1500,
  // which covers that, while 2/8 gives only 1500 x 1000.
  const velk::image::DecodeTarget target{1, kScreen.width * in.width / 6000, kScreen.height * in.height / 4000};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto img = velk::image::decode_camera_raw(in.raw, target, 0);
    if (!img) return state.SkipWithError(img.error().text.c_str());
    benchmark::DoNotOptimize(img->pixels.data());
  }
  times()["velk"] = seconds_since(start) / double(state.iterations());
}

void BM_FindRawPreview(benchmark::State& state) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto range = velk::image::find_raw_preview(in.raw);
    if (!range) return state.SkipWithError("no preview found");
    benchmark::DoNotOptimize(range->start);
  }
  times()["walk"] = seconds_since(start) / double(state.iterations());
}

void BM_Djpeg38(benchmark::State& state) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  // The decoded picture goes to /dev/null, so no output file is stored, but process start and
  // reading the JPEG from its path are in the time.
  const std::string command = "djpeg -scale 3/8 -outfile /dev/null '" + in.large_path + "' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!run(command)) return state.SkipWithError("djpeg failed");
  times()["djpeg"] = seconds_since(start) / double(state.iterations());
}

void BM_TurboJpeg38(benchmark::State& state) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  tjhandle tj = tjInitDecompress();
  // Rounded up, as TurboJPEG rounds scaled sizes: (6000 * 3 + 7) / 8 = 2250 and (4000 * 3 + 7) / 8
  // = 1500. tjDecompress2 derives the scale from this size, taking the largest that fits.
  const int w = int((in.width * 3 + 7) / 8), h = int((in.height * 3 + 7) / 8);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A new buffer for each iteration, so allocating and zeroing it is timed too: 2250 * 1500 * 4
    // = 13,500,000 bytes.
    std::vector<uint8_t> out(size_t(w) * h * 4);
    if (tjDecompress2(tj, in.large.data(), in.large.size(), out.data(), w, w * 4, h, TJPF_BGRA, 0) != 0) {
      // The handle has no owner object, so this early return must free it itself.
      tjDestroy(tj);
      return state.SkipWithError("TurboJPEG failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  times()["tj"] = seconds_since(start) / double(state.iterations());
  tjDestroy(tj);
}

// Real time matters most for djpeg, whose work happens in a child process that this process's CPU
// time leaves out.
BENCHMARK(BM_DecodeCameraRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindRawPreview)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Djpeg38)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurboJpeg38)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Looks up without inserting; a benchmark that was filtered out or failed before storing a time
  // reads as 0.
  const auto get = [](const char* who) {
    const auto it = times().find(who);
    return it == times().end() ? 0.0 : it->second;
  };
  const double v = get("velk"), w = get("walk"), d = get("djpeg"), t = get("tj");
  std::printf("\n%10s %10s %10s %10s %12s %10s\n", "velk ms", "walk us", "djpeg ms", "tj ms", "velk/djpeg", "velk/tj");
  // Both ratios need these three times, and the test also keeps the divisions from a zero divisor.
  // The walk is not required and shows as 0.00 when it did not run.
  if (v > 0 && d > 0 && t > 0)
    std::printf("%10.2f %10.2f %10.2f %10.2f %12.3f %10.3f\n", v * 1e3, w * 1e6, d * 1e3, t * 1e3, v / d, v / t);
  const Input& in = input();
  if (!in.dir.empty()) run("rm -rf '" + in.dir + "'");
  benchmark::Shutdown();
  return 0;
}
