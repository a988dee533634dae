// Whole processes side by side, as a user would run them: velk-dev decoding a
// 24-megapixel baseline JPEG, a PNG and a lossy WebP (made here with convert
// and cwebp; small in a smoke run) against `vips avg` and `dwebp`, and
// velk-dev listing a compressed tar book and reading its first page, or
// reading a cb7's first page, against `bsdtar` and `7z x -so`; and start-up
// alone (`velk-dev version` against `bsdtar --version`); a book's page of
// JPEG piped into djpeg, out of a cbz against `unzip -p` and out of a folder
// against `cat`, and a cb7's last page; a 256-pixel thumbnail of the JPEG,
// PNG, WebP and TIFF pictures and of the cbz's cover against vipsthumbnail
// (the cover through `unzip -p`). The ratios (our time over the tool's) are
// printed at the end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/common/compare.h"

namespace {

using velk::bench::quoted;

struct Files {
  velk::bench::Scratch dir{"velk-dev"};
  bool ok = false;
};

const Files& files() {
  static const Files f = [] {
    Files r;
    const auto size = velk::bench::smoke() ? velk::bench::PictureSize{600, 400} : velk::bench::PictureSize{6000, 4000};
    const std::string wxh = std::to_string(size.width) + "x" + std::to_string(size.height);
    const std::string seed = "convert -seed 3 -size " + std::to_string(size.width / 8) + "x" +
                             std::to_string(size.height / 8) + " plasma: -resize " + wxh + "! -attenuate 0.4 +noise Gaussian ";
    velk::bench::make_book(r.dir, 24);
    r.ok = r.dir.make(seed + "-quality 90 -sampling-factor 2x2 big.jpg") && r.dir.make(seed + "big.png") &&
           r.dir.make("cwebp -q 80 big.png -o big.webp") && r.dir.make("tar -czf book.tar.gz book") &&
           r.dir.make("7z a -mx=5 book.cb7 book") &&
           r.dir.make("mkdir -p jbook && for i in 000 001 002 003; do " + seed + "-quality 90 jbook/p$i.jpg; done") &&
           r.dir.make("zip -0 -q -r jbook.cbz jbook") && r.dir.make("convert big.png -compress lzw big.tif");
    return r;
  }();
  return f;
}

std::string velk_dev() { return quoted(VELK_DEV_PATH); }

// A 256-pixel thumbnail written to a file, by velk-dev and by vipsthumbnail.
std::string thumb(const std::string& file) { return velk_dev() + " thumb " + file + " --edge 256 --out thumb.pam"; }
std::string vips_thumb(const std::string& file) { return "vipsthumbnail " + file + " -s 256 -o thumb_%s.ppm"; }

void BM_Process(benchmark::State& state, std::string command, const char* tool) {
  const Files& f = files();
  if (!f.ok) return state.SkipWithError("the input files could not be made");
  velk::bench::command_loop(state, "cd " + quoted(f.dir.dir()) + " && " + command, tool);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first_page = "book/p000.png";
  const std::string last_page = velk::bench::smoke() ? "book/p003.png" : "book/p023.png";
  struct Row {
    std::string name, ours, theirs;
    const char* tool;
  };
  const Row rows[] = {
      // Start-up alone: what every short run pays first.
      {"Startup", velk_dev() + " version", "bsdtar --version", "bsdtar"},
      {"Jpeg", velk_dev() + " decode big.jpg", "vips avg big.jpg", "vips"},
      {"Png", velk_dev() + " decode big.png", "vips avg big.png", "vips"},
      {"Webp", velk_dev() + " decode big.webp", "dwebp -quiet big.webp -pam -o /dev/null", "dwebp"},
      {"TarGzListAndFirstPage", velk_dev() + " list book.tar.gz && " + velk_dev() + " cat book.tar.gz " + first_page,
       "bsdtar -tf book.tar.gz && bsdtar -xOf book.tar.gz " + first_page, "bsdtar"},
      {"Cb7FirstPage", velk_dev() + " cat book.cb7 " + first_page, "7z x -so book.cb7 " + first_page, "7z"},
      {"Cb7LastPage", velk_dev() + " cat book.cb7 " + last_page, "7z x -so book.cb7 " + last_page, "7z"},
      {"CbzPageIntoDjpeg", velk_dev() + " book jbook.cbz --page 0 | djpeg >/dev/null",
       "unzip -p jbook.cbz jbook/p000.jpg | djpeg >/dev/null", "unzip"},
      {"FolderPageIntoDjpeg", velk_dev() + " book jbook --page 0 | djpeg >/dev/null",
       "cat jbook/p000.jpg | djpeg >/dev/null", "cat"},
      {"ThumbnailJpeg", thumb("big.jpg"), vips_thumb("big.jpg"), "vipsthumbnail"},
      {"ThumbnailPng", thumb("big.png"), vips_thumb("big.png"), "vipsthumbnail"},
      {"ThumbnailWebp", thumb("big.webp"), vips_thumb("big.webp"), "vipsthumbnail"},
      {"ThumbnailTiff", thumb("big.tif"), vips_thumb("big.tif"), "vipsthumbnail"},
      {"ThumbnailCbzCover", thumb("jbook.cbz"), "unzip -p jbook.cbz jbook/p000.jpg | " + vips_thumb("stdin"),
       "vipsthumbnail"},
  };
  std::vector<velk::bench::Pair> pairs;
  for (const Row& r : rows) {
    const std::string ours = "BM_VelkDev/" + r.name, theirs = std::string("BM_") + r.tool + "/" + r.name;
    pairs.push_back({ours, theirs});
    benchmark::RegisterBenchmark(ours.c_str(), BM_Process, r.ours, "velk-dev")->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(theirs.c_str(), BM_Process, r.theirs, r.tool)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  return velk::bench::run_compared(argc, argv, std::move(pairs));
}
