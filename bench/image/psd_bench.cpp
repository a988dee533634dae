// Decoding speed of the PSD decoder next to ImageMagick's `convert
// FILE[0] rgba:-` of the same file (its time is the whole process): a
// 50-megapixel RGB document with run-length image data and the same with ZIP
// image data (VELK_BENCH_SMOKE=1: 200 x 150). ImageMagick 6.9 reads no ZIP
// merged image: its row for ZIP times the run-length file. The layers row
// composites 20 layers of a 4,000 x 3,000 document (pixel layers, solid and
// gradient fills under vector masks, each adjustment, a group) where
// convert reads the same file's merged image.
#include <zlib.h>

#include <bit>
#include <map>
#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "image/decode/psd.h"
#include "image/tests/psd_builder.h"
#include "kit/core/os.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
  const char* tool_file;  // what convert is given
};

const Sample kSamples[] = {{"psd_rle", "big-rle.psd", "big-rle.psd"},
                           {"psd_zip", "big-zip.psd", "big-rle.psd"},
                           {"psd_layers", "layers.psd", "layers.psd"}};

velk::bench::PictureSize size() {
  return velk::bench::smoke() ? velk::bench::PictureSize{200, 150} : velk::bench::PictureSize{8192, 6104};
}

// The raw document with its image data coded as one zlib stream.
bool write_zip_copy(const velk::bench::Scratch& dir) {
  auto raw = velk::os::read_file(dir.path("big-raw.psd"));
  const auto s = size();
  const size_t planes = size_t(s.width) * s.height * 3;
  if (!raw || raw->size() < planes + 2) return false;
  Bytes out(raw->begin(), raw->end() - long(planes + 2));
  out.push_back(0);
  out.push_back(2);
  uLongf packed = compressBound(uLong(planes));
  const size_t at = out.size();
  out.resize(at + packed);
  if (compress2(out.data() + at, &packed, raw->data() + raw->size() - planes, uLong(planes), 6) != Z_OK) return false;
  out.resize(at + packed);
  return bool(velk::os::write_file_atomic(dir.path("big-zip.psd"), out));
}

velk::bench::PictureSize layers_size() { return velk::bench::picture_size(); }

// The 20-layer document: its merged image is flat grey, and resource 1057
// says it is no real composite, so the decoder composites the layers.
bool write_layered_copy(const velk::bench::Scratch& dir) {
  using namespace velk::image::psd_test;
  const auto [w, h] = layers_size();
  const size_t n = size_t(w) * h;
  const auto pixel_layer = [&](uint32_t right, uint32_t bottom, bool alpha, uint32_t seed) {
    PsdLayer l;
    l.right = int32_t(right), l.bottom = int32_t(bottom);
    const size_t count = size_t(right) * bottom;
    for (int16_t c = alpha ? -1 : 0; c < 3; ++c) {
      Bytes plane(count);
      for (size_t i = 0; i < count; ++i) plane[i] = uint8_t((i % right) * (3 + c) / 7 + (i / right) * seed + c * 40);
      l.channels.emplace_back(c, std::move(plane));
    }
    return l;
  };
  // Empty channels, as Photoshop writes them (convert refuses layers without).
  static const std::vector<std::pair<int16_t, Bytes>> kNoPixels = {{-1, {}}, {0, {}}, {1, {}}, {2, {}}};
  const auto divider_layer = [](PsdLayer l) {
    l.channels = kNoPixels;
    return l;
  };
  const auto block_layer = [](std::vector<Bytes> blocks, uint8_t opacity = 255, uint8_t clipping = 0) {
    PsdLayer l;
    l.blocks = std::move(blocks);
    l.channels = kNoPixels;
    l.opacity = opacity;
    l.clipping = clipping;
    return l;
  };
  const auto rect_mask = [&](double x0, double y0, double x1, double y1, uint32_t flags = 0) {
    return tagged_block("vmsk", vector_mask_data(path_rect(x0 * w, y0 * h, x1 * w, y1 * h, w, h), flags));
  };
  Bytes two_shapes = path_rect(0.1 * w, 0.1 * h, 0.6 * w, 0.7 * h, w, h, 1, true);
  put(two_shapes, path_rect(0.3 * w, 0.4 * h, 0.9 * w, 0.9 * h, w, h, -1, true));
  put(two_shapes, path_rect(0.2 * w, 0.2 * h, 0.5 * w, 0.95 * h, w, h, 0));
  const std::vector<GradientStop> colors = {{0, 50, 20, 40, 200}, {2048, 30, 250, 250, 0}, {4096, 60, 200, 0, 80}};
  const std::vector<GradientStop> opacities = {{0, 50, 100, 0, 0}, {4096, 50, 30, 0, 0}};
  const auto gradient = [&](double angle, double scale) {
    return tagged_block("GdFl", versioned(gradient_descriptor(colors, opacities, angle, scale, false, 2048)));
  };
  Bytes expa = u16s({1});
  for (float f : {0.3f, 0.02f, 1.1f}) put(expa, std::bit_cast<uint32_t>(f), 4);
  Bytes levl = u16s({2});
  for (int r = 0; r < 4; ++r) put(levl, u16s({uint16_t(5 * r), 245, 10, 250, uint16_t(90 + 10 * r)}));
  Bytes curv{0};
  put(curv, 1, 2);
  put(curv, 0x5, 4);
  put(curv, u16s({3, 0, 0, 160, 128, 255, 255}));
  put(curv, u16s({2, 20, 0, 255, 230}));
  PsdLayer multiply = pixel_layer(w / 2, h / 2, true, 3);
  multiply.key = "mul ";
  const std::vector<PsdLayer> layers = {
      pixel_layer(w, h, false, 1),
      multiply,
      block_layer({solid_fill_block(200, 30, 30), rect_mask(0.05, 0.05, 0.45, 0.5)}),
      block_layer({solid_fill_block(20, 180, 60), tagged_block("vmsk", vector_mask_data(two_shapes))}, 180),
      block_layer({gradient(30, 100), rect_mask(0.2, 0.3, 0.95, 0.8, 1)}),
      block_layer({gradient(90, 60)}, 128),
      block_layer({tagged_block("nvrt", {})}, 60),
      block_layer({tagged_block("post", u16s({6}))}, 120),
      block_layer({tagged_block("thrs", u16s({128}))}, 40),
      block_layer({tagged_block("levl", levl)}),
      block_layer({tagged_block("expA", expa)}),
      block_layer({tagged_block("curv", curv)}),
      block_layer({tagged_block("brit", u16s({10, 30, 127}))}),
      divider_layer(group_end()),
      block_layer({solid_fill_block(40, 40, 220), rect_mask(0.5, 0.1, 0.9, 0.6)}, 200),
      block_layer({tagged_block("nvrt", {})}, 255, 1),
      block_layer({gradient(135, 120), rect_mask(0.1, 0.5, 0.7, 0.95)}, 160),
      block_layer({tagged_block("CgEd", versioned(descriptor("null", {bool_item("useLegacy", true),
                                                                      long_item("Brgh", -10), long_item("Cntr", 40)})))}),
      block_layer({tagged_block("levl", levl)}, 100, 1),
      divider_layer(group_start("pass")),
  };
  PsdDoc d;
  d.width = w, d.height = h;
  d.resources = version_info(false);
  d.layers = layer_section(layer_info(layers));
  d.image = raw_image(Bytes(n * 3, 128));
  return bool(velk::os::write_file_atomic(dir.path("layers.psd"), psd_file(d)));
}

const velk::bench::MadeFiles& inputs() {
  static const auto in = [] {
    const auto s = size();
    velk::bench::MadeFiles made{velk::bench::Scratch("psd")};
    const std::string seed = std::to_string(s.width / 8) + "x" + std::to_string(s.height / 8);
    if (!made.dir.make("convert -seed 5 -size " + seed + " plasma: -resize " + s.text() +
                       "! -depth 8 base.png && convert base.png big-rle.psd && convert base.png -compress None "
                       "big-raw.psd") ||
        !write_zip_copy(made.dir) || !write_layered_copy(made.dir))
      return made;
    auto files = made.dir.read_each<Sample>(kSamples);
    if (!files) return made;
    made.files = std::move(*files);
    made.ok = true;
    return made;
  }();
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_psd(file, velk::image::DecodeCall{}); });
}

void BM_Convert(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  velk::bench::command_loop(state, "convert " + in.dir.arg(std::string(s->tool_file) + "[0]") + " -depth 8 rgba:-",
                            "convert");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Convert", BM_Convert));
}
