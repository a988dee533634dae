// Decoding speed of the BMP decoder next to ImageMagick's `convert FILE rgba:-`
// of the same file (its time is the whole process): a 4000 x 3000 24-bit
// bitmap and an RLE8 bitmap of the same picture (VELK_BENCH_SMOKE=1: 200 x 150).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "image/decode/bmp.h"
#include "kit/core/os.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"bmp_24bit", "big24.bmp"}, {"bmp_rle8", "big-rle8.bmp"}};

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
    r.dir = velk::os::temp_dir() + "/velk-bmp-bench-" + std::to_string(velk::os::process_id());
    const std::string d = "'" + r.dir + "'";
    // The RLE8 picture has flat areas, as palette images that compress do.
    const std::string make = "mkdir -p " + d + " && cd " + d + " && convert -seed 5 -size " + seed_size +
                             " plasma: -resize " + size + "! -depth 8 base.png && convert base.png BMP3:big24.bmp" +
                             " && convert base.png -colors 64 -type Palette -compress RLE BMP3:big-rle8.bmp";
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
    auto img = velk::image::decode_bmp(file, velk::image::DecodeCall{});
    if (!img) return state.SkipWithError(img.error().text.c_str());
    pixels = img->pixels.size() / 4;
    benchmark::DoNotOptimize(img->pixels.data());
  }
  velk_times()[s->name] = seconds_since(start) / double(state.iterations());
  state.counters["Mpix/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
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
  std::printf("\n%-16s %12s %12s %10s\n", "format", "velk ms", "convert ms", "ratio");
  for (const auto& [name, t] : velk_times()) {
    const auto c = convert_times().find(name);
    if (c == convert_times().end()) {
      std::printf("%-16s %12.2f %12s %10s\n", name.c_str(), t * 1e3, "-", "-");
    } else {
      std::printf("%-16s %12.2f %12.2f %9.1fx\n", name.c_str(), t * 1e3, c->second * 1e3, c->second / t);
    }
  }
  const Inputs& in = inputs();
  if (!in.dir.empty()) run("rm -rf '" + in.dir + "'");
  benchmark::Shutdown();
  return 0;
}
