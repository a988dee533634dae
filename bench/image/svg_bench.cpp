// Rasterising an SVG document next to rsvg-convert, the command a user would
// otherwise run (its time is the whole process, PNG writing included).
#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "image/decode/svg.h"

namespace {

struct Input {
  velk::bench::Scratch dir;
  std::vector<uint8_t> bytes;
  uint32_t side = 0;
  bool ok = false;
};

// Many overlapping shapes with gradients and strokes, drawn at 2000 x 2000
// (VELK_BENCH_SMOKE=1: 200 x 200).
const Input& input() {
  static const Input in = [] {
    Input r{velk::bench::Scratch("svg")};
    r.side = velk::bench::smoke() ? 200 : 2000;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(r.side) + "\" height=\"" +
                      std::to_string(r.side) +
                      "\" viewBox=\"0 0 1000 1000\"><defs><linearGradient id=\"g\">"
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
    r.ok = r.dir.ok() && velk::os::write_file_atomic(r.dir.path("big.svg"), r.bytes);
    return r;
  }();
  return in;
}

void BM_VelkSvg(benchmark::State& state) {
  velk::bench::decode_loop(state, [] { return velk::image::decode_svg(input().bytes, {}); });
}

void BM_RsvgConvert(benchmark::State& state) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("could not write the document");
  velk::bench::command_loop(state, "rsvg-convert " + in.dir.arg("big.svg"), "rsvg-convert");
}

BENCHMARK(BM_VelkSvg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RsvgConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return velk::bench::run_compared(argc, argv, {{"BM_VelkSvg", "BM_RsvgConvert"}}); }
