// Decoding a JPEG XR file next to jxrlib's own JxrDecApp (the tool a user
// would otherwise run; its time is the whole process, BMP writing included).
#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "image/decode/jxr.h"

namespace {

struct Input {
  velk::bench::Scratch dir;
  std::vector<uint8_t> bytes;
};

// A 4000 x 3000 24-bit picture encoded lossily (VELK_BENCH_SMOKE=1: 200 x 150).
const Input& input() {
  static const Input in = [] {
    Input r{velk::bench::Scratch("jxr")};
    const std::string make = "convert -seed 5 -size " + velk::bench::picture_size().text() +
                             " plasma: bmp3:big.bmp && JxrEncApp -i big.bmp -o big.jxr -c 0 -q 0.9";
    if (!r.dir.make(make)) return r;
    if (auto data = r.dir.read("big.jxr")) r.bytes = std::move(*data);
    return r;
  }();
  return in;
}

void BM_VelkJxr(benchmark::State& state) {
  const Input& in = input();
  if (in.bytes.empty()) return state.SkipWithError("JxrEncApp could not make the file");
  velk::bench::decode_loop(state, [&] { return velk::image::decode_jxr(in.bytes, {}); });
}

void BM_JxrDecApp(benchmark::State& state) {
  const Input& in = input();
  if (in.bytes.empty()) return state.SkipWithError("JxrEncApp could not make the file");
  velk::bench::command_loop(state, "JxrDecApp -i " + in.dir.arg("big.jxr") + " -o " + in.dir.arg("out.bmp"),
                            "JxrDecApp");
}

BENCHMARK(BM_VelkJxr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JxrDecApp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return velk::bench::run_compared(argc, argv, {{"BM_VelkJxr", "BM_JxrDecApp"}}); }
