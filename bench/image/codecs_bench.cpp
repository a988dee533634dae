// Decoding speed of the WebP, JPEG XL and JPEG 2000 bridges next to the
// codecs' own command-line decoders on the same files, in the same run: dwebp
// (multi-threaded, raw PPM/PAM out), djxl (pixels discarded) and
// opj_decompress (all processors, PNM out). A tool's time is its whole
// process. The files are encoded here from one 4000 x 3000 picture
// (VELK_BENCH_SMOKE=1: 200 x 150). The ratio printed at the end is our time
// over the tool's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "image/decode/j2k.h"
#include "image/decode/jxl.h"
#include "image/decode/webp.h"
#include "kit/core/os.h"

namespace {

using Bytes = std::vector<uint8_t>;
using velk::image::DecodeCall;
using DecodeFn = velk::Result<velk::image::DecodedImage, velk::image::ImageError> (*)(std::span<const uint8_t>,
                                                                                    const DecodeCall&);

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Sample {
  const char* name;
  const char* file;
  DecodeFn decode;
  const char* tool;  // {in} and {out} stand for the file and a scratch output
};

const Sample kSamples[] = {
    {"webp_lossy", "big.webp", velk::image::decode_webp, "dwebp -mt -quiet {in} -ppm -o {out}.ppm"},
    {"webp_lossless_alpha", "big-alpha.webp", velk::image::decode_webp, "dwebp -mt -quiet {in} -pam -o {out}.pam"},
    {"jxl_lossy", "big.jxl", velk::image::decode_jxl, "djxl {in} --quiet"},
    {"jxl_lossless", "big-lossless.jxl", velk::image::decode_jxl, "djxl {in} --quiet"},
    {"jpeg2000_lossy", "big.jp2", velk::image::decode_jpeg2000,
     "opj_decompress -threads ALL_CPUS -quiet -i {in} -o {out}.ppm"},
};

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
    r.dir = velk::os::temp_dir() + "/velk-codecs-bench-" + std::to_string(velk::os::process_id());
    const std::string d = "'" + r.dir + "'";
    const std::string make =
        "mkdir -p " + d + " && cd " + d + " && convert -seed 5 -size " + seed_size + " plasma: -resize " + size +
        "! -depth 8 base.png && convert -size " + size + " gradient:white-black -rotate 90 -resize " + size +
        "! alpha.png && convert base.png alpha.png -alpha off -compose CopyOpacity -composite -depth 8 rgba.png"
        " && convert base.png base.ppm"
        " && cwebp -quiet -q 80 base.png -o big.webp && cwebp -quiet -lossless -z 3 rgba.png -o big-alpha.webp"
        " && cjxl --quiet base.png big.jxl -d 1 && cjxl --quiet base.png big-lossless.jxl -d 0 -e 3"
        " && opj_compress -i base.ppm -o big.jp2 -r 20";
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
std::map<std::string, double>& tool_times() {
  static std::map<std::string, double> t;
  return t;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("the encoders could not make the files");
  const Bytes& file = in.files.at(s->file);
  const auto start = std::chrono::steady_clock::now();
  size_t pixels = 0;
  for (auto _ : state) {
    auto img = s->decode(file, DecodeCall{});
    if (!img) return state.SkipWithError(img.error().text.c_str());
    pixels = img->pixels.size() / 4;
    benchmark::DoNotOptimize(img->pixels.data());
  }
  velk_times()[s->name] = seconds_since(start) / double(state.iterations());
  state.counters["Mpix/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

void BM_Tool(benchmark::State& state, const Sample* s) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("the encoders could not make the files");
  std::string command = replace_all(s->tool, "{in}", "'" + in.dir + "/" + s->file + "'");
  command = replace_all(command, "{out}", "'" + in.dir + "/out'") + " >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!run(command)) return state.SkipWithError("the tool failed");
  tool_times()[s->name] = seconds_since(start) / double(state.iterations());
}

const bool registered = [] {
  for (const Sample& s : kSamples) {
    benchmark::RegisterBenchmark((std::string("BM_Velk/") + s.name).c_str(), BM_Velk, &s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_Tool/") + s.name).c_str(), BM_Tool, &s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-22s %10s %10s %12s\n", "file", "velk ms", "tool ms", "velk/tool");
  for (const auto& [name, t] : velk_times()) {
    const auto c = tool_times().find(name);
    if (c == tool_times().end()) {
      std::printf("%-22s %10.2f %10s %12s\n", name.c_str(), t * 1e3, "-", "-");
    } else {
      std::printf("%-22s %10.2f %10.2f %12.2f\n", name.c_str(), t * 1e3, c->second * 1e3, t / c->second);
    }
  }
  const Inputs& in = inputs();
  if (!in.dir.empty()) run("rm -rf '" + in.dir + "'");
  benchmark::Shutdown();
  return 0;
}
