// HEIC decoding through the system's libavcodec next to heif-convert on the
// same files, in the same run: a 12-megapixel picture (4000 x 3000) as one
// item (heif-enc) and as a grid of 512 x 512 tiles (x265 tiles in a grid
// item, 8 x 6 tiles clipped to 4000 x 3000), both 8-bit 4:2:0, decoded by us
// into canvas pixels and by heif-convert into a PNG (its only lossless RGB
// output, so its time includes the PNG compression). A tool's
// time is its whole process (VELK_BENCH_SMOKE=1: 200 x 150).
#include <string>

#include "bench/common/compare.h"
#include "image/decode/heic_items.h"
#include "image/decode/heif.h"
#include "image/tests/heif_box_writer.h"
#include "kit/core/os.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {
    {"heic_single", "big.heic"},
    {"heic_grid_512", "big-grid.heic"},
};

const Sample kMade[] = {{"single", "big.heic"}};

velk::bench::PictureSize size() { return velk::bench::picture_size(); }
uint32_t columns() { return (size().width + 511) / 512; }
uint32_t rows() { return (size().height + 511) / 512; }

std::string tile_commands() {
  const std::string extent = std::to_string(columns() * 512) + "x" + std::to_string(rows() * 512);
  return " && convert base.png -background black -extent " + extent +
         " -crop 512x512 +repage tile-%03d.png"
         " && for t in tile-*.png; do ffmpeg -nostdin -y -v error -i $t -pix_fmt yuv420p -f rawvideo t.yuv"
         " && x265 --log-level none --input t.yuv --input-res 512x512 --fps 1 --frames 1 --preset fast -o ${t%.png}.hevc;"
         " done";
}

const velk::bench::MadeFiles& inputs() {
  static const auto in = [] {
    auto made = velk::bench::make_files<Sample>(
        "heic", velk::bench::picture_commands(size()) + " && heif-enc -q 80 base.png -o big.heic" + tile_commands(),
        kMade);
    if (!made.ok) return made;
    std::vector<std::vector<uint8_t>> tiles;
    char name[32];
    for (uint32_t t = 0; t < rows() * columns(); ++t) {
      std::snprintf(name, sizeof name, "tile-%03u.hevc", t);
      auto data = made.dir.read(name);
      if (!data) {
        made.ok = false;
        return made;
      }
      tiles.push_back(std::move(*data));
    }
    auto grid = velk::image::heif_test::hevc_grid(tiles, rows(), columns(), size().width, size().height, 512, 512)
                    .build();
    made.ok = bool(velk::os::write_file_atomic(made.dir.path("big-grid.heic"), grid));
    made.files["big-grid.heic"] = std::move(grid);
    return made;
  }();
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("heif-enc or x265 could not make the files");
  if (!velk::image::ffmpeg_api()) return state.SkipWithError("libavcodec did not bind");
  velk::image::set_hevc_item_decoder(velk::image::decode_hevc_item);
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_heic(file); });
}

void BM_Tool(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("heif-enc or x265 could not make the files");
  velk::bench::command_loop(state, "heif-convert " + in.dir.arg(s->file) + " " + in.dir.arg("out.png"),
                            "heif-convert");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Tool", BM_Tool));
}
