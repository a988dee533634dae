// The loader's page decoder on 12-megapixel pages (4000 x 3000;
// VELK_BENCH_SMOKE=1: 200 x 150) made here with convert, JPEG and PNG: a page
// turn (the whole page for a 1920 x 1080 view) and a zoomed region (a view's
// worth of the page shown at twice its fitted size), each next to ImageMagick's
// `convert FILE -resize 1920x1080 rgba:-`, what a user would otherwise run.
#include <algorithm>
#include <string>

#include "app/core/loading/page_decode.h"
#include "bench/common/compare.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
  bool region;
};

const Sample kSamples[] = {
    {"page_turn_jpeg", "base.jpg", false},
    {"page_turn_png", "base.png", false},
    {"zoomed_region_jpeg", "base.jpg", true},
    {"zoomed_region_png", "base.png", true},
};

const velk::bench::MadeFiles& inputs() {
  static const auto in = velk::bench::make_files<Sample>(
      "page", velk::bench::picture_commands() + " && convert base.png -quality 90 base.jpg", kSamples);
  return in;
}

velk::app::PageDecodeRequest request_for(const Sample& s, const std::string& path) {
  velk::app::PageDecodeRequest r;
  r.source = velk::app::FilePage{path};
  r.view_width = 1920;
  r.view_height = 1080;
  if (s.region) {
    // The page fitted to the view is 1440 x 1080 at full size; zoomed twice.
    const auto size = velk::bench::picture_size();
    const uint32_t tw = std::min(size.width, 2880u), th = std::min(size.height, 2160u);
    const uint32_t w = std::min(tw / 2, 1920u), h = std::min(th / 2, 1080u);
    r.region = velk::image::PageRegion{(tw - w) / 2, (th - h) / 2, w, h, tw, th};
  }
  return r;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const Bytes& file = in.files.at(s->file);
  const auto request = request_for(*s, in.dir.path(s->file));
  velk::bench::decode_loop(state, [&] { return velk::app::decode_page(request, file); });
}

void BM_Convert(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  velk::bench::command_loop(state, "convert " + in.dir.arg(s->file) + " -resize 1920x1080 -depth 8 rgba:-", "convert");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Convert", BM_Convert));
}
