// Playing an animated GIF through the frame cache past its budget, next to
// ImageMagick's `convert x.gif -coalesce null:`, which composites every frame
// of the same file (its time is the whole process). The GIF has 200 frames of
// 1280 x 720 (VELK_BENCH_SMOKE=1: 20 of 320 x 180), 25 rolled copies of one
// picture repeated, assembled by gifsicle from frames convert wrote; its
// frames need more than the cache's 256 MiB. ImageMagick's default policy
// refuses a file that large, so its run gets a policy folder with higher
// resource limits.
#include <string>

#include "app/core/loading/animation_frames.h"
#include "bench/common/compare.h"

namespace {

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"gif_200_frames", "x.gif"}};

uint64_t frame_count() { return velk::bench::smoke() ? 20 : 200; }

std::string make_commands() {
  const bool smoke = velk::bench::smoke();
  const std::string size = smoke ? "320x180" : "1280x720";
  const int step = smoke ? 13 : 51;
  std::string c = "convert -size " + size + " gradient:navy-orange -swirl 180 -colors 200 base.png";
  c += " && for i in $(seq 0 24); do convert base.png -roll +$((i*" + std::to_string(step) +
       "))+$((i*7)) +dither -colors 256 f$(printf %02d $i).gif; done";
  c += " && gifsicle --no-warnings --loopcount=forever -d4";
  if (smoke) {
    c += " f0*.gif f1*.gif";  // frames 0 to 19
  } else {
    for (int i = 0; i < 8; ++i) c += " f*.gif";
  }
  c += " > x.gif";
  c += " && mkdir -p policy && printf '%s\\n' '<policymap>'"
       " '<policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>'"
       " '<policy domain=\"resource\" name=\"map\" value=\"4GiB\"/>'"
       " '<policy domain=\"resource\" name=\"disk\" value=\"8GiB\"/>'"
       " '<policy domain=\"resource\" name=\"area\" value=\"1GP\"/>' '</policymap>' > policy/policy.xml";
  return c;
}

const velk::bench::MadeFiles& inputs() {
  static const auto in = velk::bench::make_files<Sample>("animation", make_commands(), kSamples);
  return in;
}

void BM_FrameCache(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert or gifsicle could not make the file");
  const auto bytes = std::make_shared<const std::vector<uint8_t>>(in.files.at(s->file));
  uint64_t frames = 0;
  for (auto _ : state) {
    auto open = [&] { return velk::image::open_animation_decoder(bytes); };
    velk::app::AnimationFrameCache cache(open, open(), 1280, 720);
    uint64_t i = 0;
    while (cache.cached_frame(i)) ++i;
    if (i != frame_count()) return state.SkipWithError("wrong frame count");
    if (!cache.full() && !velk::bench::smoke()) return state.SkipWithError("the budget was not reached");
    frames += i;
    benchmark::DoNotOptimize(cache.cached_bytes());
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_Convert(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert or gifsicle could not make the file");
  velk::bench::command_loop(state,
                            "MAGICK_CONFIGURE_PATH=" + in.dir.arg("policy") + " convert " + in.dir.arg(s->file) +
                                " -coalesce null:",
                            "convert");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv,
      velk::bench::register_pairs<Sample>(kSamples, "BM_FrameCache", BM_FrameCache, "BM_Convert", BM_Convert));
}
