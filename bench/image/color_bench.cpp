// The probe, ICC extraction and the display colour table, each next to the
// ImageMagick command a user would otherwise run (its time is the whole
// process): `identify -ping` for the size, `convert FILE icc:-` for the
// profile, and converting 1089 x 33 = 35937 pixels from Display P3 to sRGB for the table
// of as many grid points. The profile is built here with Little CMS.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "image/color.h"
#include "image/icc.h"
#include "image/probe.h"

namespace {

using velk::bench::Bytes;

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
  velk::bench::Scratch dir;
  Bytes profile, tagged_png, tiff;
  bool ok = false;
};

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs r{velk::bench::Scratch("color")};
    const std::string size = velk::bench::picture_size().text();
    r.profile = display_p3_profile();
    if (!r.dir.ok()) return r;
    if (!velk::os::write_file_atomic(r.dir.path("p3.icc"), r.profile)) return r;
    if (!velk::os::write_file_atomic(r.dir.path("srgb.icc"), saved(cmsCreate_sRGBProfile()))) return r;
    const std::string make =
        "convert -size " + size +
        " gradient:red-blue -depth 8 base.png"
        " && convert base.png -profile p3.icc tagged.png && convert base.png -compress none big.tif";
    if (!r.dir.make(make)) return r;
    auto png = r.dir.read("tagged.png");
    auto tif = r.dir.read("big.tif");
    if (!png || !tif) return r;
    r.tagged_png = std::move(*png);
    r.tiff = std::move(*tif);
    r.ok = true;
    return r;
  }();
  return in;
}

// Times `body` (true when it worked) once per iteration.
template <class Body>
void timed(benchmark::State& state, Body&& body) {
  if (!inputs().ok) return state.SkipWithError("convert could not make the files");
  for (auto _ : state)
    if (!body()) return state.SkipWithError("failed");
}

// A command run in the folder of the files.
void tool(benchmark::State& state, const std::string& command) {
  if (!inputs().ok) return state.SkipWithError("convert could not make the files");
  velk::bench::command_loop(state, "cd " + velk::bench::quoted(inputs().dir.dir()) + " && " + command, "ImageMagick");
}

void BM_VelkProbe(benchmark::State& s) {
  timed(s, [] {
    auto p = velk::image::probe_image(inputs().tiff, {});
    benchmark::DoNotOptimize(p);
    return p.ok();
  });
}
void BM_IdentifyProbe(benchmark::State& s) { tool(s, "identify -ping -format '%w %h' big.tif"); }
void BM_VelkIcc(benchmark::State& s) {
  timed(s, [] {
    auto p = velk::image::extract_icc_profile(inputs().tagged_png, {});
    benchmark::DoNotOptimize(p);
    return p.has_value();
  });
}
void BM_ConvertIcc(benchmark::State& s) { tool(s, "convert tagged.png icc:-"); }
void BM_VelkColorTable(benchmark::State& s) {
  timed(s, [] {
    auto t = velk::image::build_color_transform(std::span<const uint8_t>(inputs().profile), std::nullopt);
    benchmark::DoNotOptimize(t);
    return t != nullptr;
  });
}
void BM_ConvertColorTable(benchmark::State& s) {
  tool(s, "convert -size 1089x33 gradient:red-blue -profile p3.icc -profile srgb.icc null:");
}

BENCHMARK(BM_VelkProbe)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IdentifyProbe)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VelkIcc)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ConvertIcc)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VelkColorTable)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ConvertColorTable)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(argc, argv,
                                   {{"BM_VelkProbe", "BM_IdentifyProbe"},
                                    {"BM_VelkIcc", "BM_ConvertIcc"},
                                    {"BM_VelkColorTable", "BM_ConvertColorTable"}});
}
