// An AVIF image sequence played frame by frame next to the dav1d tool
// decoding the same samples, in the same run: 100 frames of 1920 x 1080 (a
// picture rolled sideways from frame to frame), written out for dav1d as a
// low-overhead OBU stream with a temporal delimiter before each sample. A
// tool's time is its whole process (VELK_BENCH_SMOKE=1: 10 frames of 256 x 144).
#include <memory>
#include <string>

#include "bench/common/compare.h"
#include "image/decode/heif_movie.h"
#include "image/decode/heif_sequence.h"
#include "kit/core/os.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"avif_sequence_1080p", "seq.avifs"}};

int frames() { return velk::bench::smoke() ? 10 : 100; }

std::string commands() {
  const velk::bench::PictureSize size =
      velk::bench::smoke() ? velk::bench::PictureSize{256, 144} : velk::bench::PictureSize{1920, 1080};
  const std::string n = std::to_string(frames());
  return velk::bench::picture_commands(size) + " && for i in $(seq 0 $((" + n +
         " - 1))); do convert base.png -roll +$((i * 8))+0 PNG24:$(printf f%03d.png $i); done"
         " && avifenc -j all -s 8 -y 420 -d 8 -a end-usage=q -a cq-level=30 --timescale 30 --duration 1 f*.png"
         " seq.avifs >/dev/null";
}

struct Inputs {
  velk::bench::MadeFiles made;
  bool obu_written = false;
};

// The picture track's samples as one OBU stream, a temporal delimiter first.
bool write_obu_stream(const velk::bench::MadeFiles& made) {
  const Bytes& file = made.files.at("seq.avifs");
  auto tracks = velk::image::read_movie_tracks(file);
  if (!tracks) return false;
  Bytes stream;
  for (size_t i = 0; i < tracks->picture.samples.size(); ++i) {
    auto sample = velk::image::movie_sample_bytes(tracks->picture.samples, i, file);
    if (!sample) return false;
    stream.push_back(0x12);  // temporal delimiter, with a size field
    stream.push_back(0x00);
    stream.insert(stream.end(), sample->begin(), sample->end());
  }
  return bool(velk::os::write_file_atomic(made.dir.path("seq.obu"), stream));
}

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs i{velk::bench::make_files<Sample>("avif_sequence", commands(), kSamples)};
    i.obu_written = i.made.ok && write_obu_stream(i.made);
    return i;
  }();
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.obu_written) return state.SkipWithError("avifenc could not make the sequence");
  const auto bytes = std::make_shared<const std::vector<uint8_t>>(in.made.files.at(s->file));
  int64_t played = 0;
  for (auto _ : state) {
    auto source = velk::image::open_heif_sequence(bytes);
    if (!source) return state.SkipWithError(source.error().text.c_str());
    for (;;) {
      auto frame = (*source)->next_frame();
      if (!frame) return state.SkipWithError(frame.error().text.c_str());
      if (!*frame) break;
      benchmark::DoNotOptimize((*frame)->image.pixels.data());
      ++played;
    }
  }
  state.counters["frames/s"] = benchmark::Counter(double(played), benchmark::Counter::kIsRate);
}

void BM_Tool(benchmark::State& state, const Sample*) {
  const auto& in = inputs();
  if (!in.obu_written) return state.SkipWithError("avifenc could not make the sequence");
  velk::bench::command_loop(state, "dav1d --demuxer section5 -i " + in.made.dir.arg("seq.obu") + " --muxer null -o -",
                            "dav1d");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Tool", BM_Tool));
}
