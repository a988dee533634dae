// The probe, ICC extraction and the display colour table, each next to the
// ImageMagick command a user would otherwise run (its time is the whole
// process): `identify -ping` for the size, `convert FILE icc:-` for the
// profile, and converting 1089 x 33 = 35937 pixels from Display P3 to sRGB for the table
// of as many grid points. The profile is built here with Little CMS.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "image/color.h"
#include "image/decode/icc.h"
#include "image/decode/probe.h"
#include "kit/core/os.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

Bytes saved(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  Bytes out(n);
  cmsSaveProfileToMem(p, out.data(), &n);
  cmsCloseProfile(p);
  return out;
}

Bytes display_p3_profile() {
  cmsCIExyY d65 = {0.3127, 0.3290, 1};
  cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &p3, curves);
  cmsFreeToneCurve(g);
  return saved(p);
}

struct Inputs {
  bool ok = false;
  std::string dir;
  Bytes profile, tagged_png, tiff;
};

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs r;
    const bool smoke = std::getenv("VELK_BENCH_SMOKE") != nullptr;
    const std::string size = smoke ? "200x150" : "4000x3000";
    r.dir = velk::os::temp_dir() + "/velk-color-bench-" + std::to_string(velk::os::process_id());
    r.profile = display_p3_profile();
    if (!run("mkdir -p '" + r.dir + "'")) return r;
    if (!velk::os::write_file_atomic(r.dir + "/p3.icc", r.profile)) return r;
    if (!velk::os::write_file_atomic(r.dir + "/srgb.icc", saved(cmsCreate_sRGBProfile()))) return r;
    const std::string d = "'" + r.dir + "'";
    const std::string make = "cd " + d + " && convert -size " + size + " gradient:red-blue -depth 8 base.png"
                             " && convert base.png -profile p3.icc tagged.png && convert base.png -compress none big.tif";
    if (!run(make + " >/dev/null 2>&1")) return r;
    auto png = velk::os::read_file(r.dir + "/tagged.png");
    auto tif = velk::os::read_file(r.dir + "/big.tif");
    if (!png || !tif) return r;
    r.tagged_png = std::move(*png);
    r.tiff = std::move(*tif);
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

template <class Body>
void timed(benchmark::State& state, std::map<std::string, double>& times, const char* name, Body&& body) {
  if (!inputs().ok) return state.SkipWithError("convert could not make the files");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!body()) return state.SkipWithError("failed");
  times[name] = seconds_since(start) / double(state.iterations());
}

void BM_VelkProbe(benchmark::State& s) {
  timed(s, velk_times(), "probe tiff", [] {
    auto p = velk::image::probe_image(inputs().tiff, {});
    benchmark::DoNotOptimize(p);
    return p.ok();
  });
}
void BM_IdentifyProbe(benchmark::State& s) {
  timed(s, tool_times(), "probe tiff",
        [] { return run("identify -ping -format '%w %h' '" + inputs().dir + "/big.tif' >/dev/null 2>&1"); });
}
void BM_VelkIcc(benchmark::State& s) {
  timed(s, velk_times(), "icc from png", [] {
    auto p = velk::image::extract_icc_profile(inputs().tagged_png, {});
    benchmark::DoNotOptimize(p);
    return p.has_value();
  });
}
void BM_ConvertIcc(benchmark::State& s) {
  timed(s, tool_times(), "icc from png",
        [] { return run("convert '" + inputs().dir + "/tagged.png' icc:- >/dev/null 2>&1"); });
}
void BM_VelkColorTable(benchmark::State& s) {
  timed(s, velk_times(), "p3 to srgb table", [] {
    auto t = velk::image::build_color_transform(std::span<const uint8_t>(inputs().profile), std::nullopt);
    benchmark::DoNotOptimize(t);
    return t != nullptr;
  });
}
void BM_ConvertColorTable(benchmark::State& s) {
  timed(s, tool_times(), "p3 to srgb table", [] {
    return run("cd '" + inputs().dir + "' && convert -size 1089x33 gradient:red-blue -profile p3.icc -profile "
               "srgb.icc null: >/dev/null 2>&1");
  });
}

BENCHMARK(BM_VelkProbe)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IdentifyProbe)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VelkIcc)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ConvertIcc)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VelkColorTable)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ConvertColorTable)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-18s %12s %12s %10s\n", "task", "velk us", "magick us", "ratio");
  for (const auto& [name, t] : velk_times()) {
    const auto c = tool_times().find(name);
    if (c == tool_times().end()) continue;
    std::printf("%-18s %12.1f %12.1f %9.1fx\n", name.c_str(), t * 1e6, c->second * 1e6, c->second / t);
  }
  if (!inputs().dir.empty()) run("rm -rf '" + inputs().dir + "'");
  benchmark::Shutdown();
  return 0;
}
