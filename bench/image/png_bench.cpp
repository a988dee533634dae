// PNG decoding speed next to ImageMagick's `convert FILE rgba:-` of the same
// file (the tool a user would otherwise run; its time is the whole process).
// The files are 4000 x 3000 (12 megapixels; VELK_BENCH_SMOKE=1: 200 x 150),
// made here with convert: RGB, RGBA and an Adam7-interlaced RGBA.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "image/decode/png.h"
#include "kit/core/os.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"rgb8", "rgb.png"}, {"rgba8", "rgba.png"}, {"rgba8_adam7", "adam7.png"}};

struct Inputs {
  bool ok = false;
  std::string dir;
  std::map<std::string, Bytes> files;
};

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs r;
    const bool smoke = std::getenv("VELK_BENCH_SMOKE") != nullptr;
    const std::string size = smoke ? "200x150" : "4000x3000";
    const std::string seed_size = smoke ? "50x38" : "1000x750";
    r.dir = velk::os::temp_dir() + "/velk-png-bench-" + std::to_string(velk::os::process_id());
    const std::string d = "'" + r.dir + "'";
    const std::string make = "mkdir -p " + d + " && cd " + d + " && convert -seed 5 -size " + seed_size +
                             " plasma: -resize " + size + "! -depth 8 PNG24:rgb.png && convert -size " + size +
                             " gradient:white-black -rotate 90 -resize " + size +
                             "! alpha.png && convert rgb.png alpha.png -alpha off -compose CopyOpacity -composite"
                             " -depth 8 PNG32:rgba.png && convert rgba.png -interlace PNG PNG32:adam7.png";
    if (!run(make + " >/dev/null 2>&1")) return r;
    for (const Sample& s : kSamples) {
      auto data = velk::os::read_file(r.dir + "/" + s.file);
      if (!data) return r;
      r.files[s.file] = std::move(*data);
    }
    r.ok = true;
    return r;
  }();
  return in;
}

std::map<std::string, double>& velk_times() {
  static std::map<std::string, double> t;
  return t;
}
std::map<std::string, double>& convert_times() {
  static std::map<std::string, double> t;
  return t;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const Bytes& file = in.files.at(s->file);
  const auto start = std::chrono::steady_clock::now();
  size_t pixels = 0;
  for (auto _ : state) {
    auto img = velk::image::decode_png(file, {});
    if (!img) return state.SkipWithError(img.error().text.c_str());
    pixels = img->pixels.size() / 4;
    benchmark::DoNotOptimize(img->pixels.data());
  }
  velk_times()[s->name] = seconds_since(start) / double(state.iterations());
  state.counters["Mpix/s"] =
      benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Convert(benchmark::State& state, const Sample* s) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const std::string command = "convert '" + in.dir + "/" + s->file + "' -depth 8 rgba:- >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!run(command)) return state.SkipWithError("convert failed");
  convert_times()[s->name] = seconds_since(start) / double(state.iterations());
}

const bool registered = [] {
  for (const Sample& s : kSamples) {
    benchmark::RegisterBenchmark((std::string("BM_Velk/") + s.name).c_str(), BM_Velk, &s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_Convert/") + s.name).c_str(), BM_Convert, &s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-14s %12s %12s %10s\n", "png", "velk ms", "convert ms", "ratio");
  for (const auto& [name, t] : velk_times()) {
    const auto c = convert_times().find(name);
    if (c == convert_times().end()) {
      std::printf("%-14s %12.2f %12s %10s\n", name.c_str(), t * 1e3, "-", "-");
    } else {
      std::printf("%-14s %12.2f %12.2f %9.1fx\n", name.c_str(), t * 1e3, c->second * 1e3, c->second / t);
    }
  }
  const Inputs& in = inputs();
  if (!in.dir.empty()) run("rm -rf '" + in.dir + "'");
  benchmark::Shutdown();
  return 0;
}
