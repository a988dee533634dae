// Shared by the page decoder tests of the image library and of the loader:
// the files the page fixture script writes, reference decodes read from PPM,
// pixel comparisons, and hand-built PNG pages too wide for memory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/decoded_image.h"
#include "image/tests/fixtures.h"
#include "image/tests/png_gif_builders.h"
#include "kit/core/os.h"

namespace velk::image::testing {

inline std::string page_fixture_path(const std::string& name) {
  return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_PAGE") + "/" + name;
}

inline Bytes page_fixture(const std::string& name) { return fixtures::read_fixture("VELK_FIXTURES_IMAGE_PAGE", name); }

// A binary PPM (maxval 255) as opaque B G R A.
struct Reference {
  uint32_t width = 0, height = 0;
  Bytes bgra;
};

inline Reference read_ppm(const Bytes& file) {
  Reference ref;
  size_t pos = 0;
  auto token = [&] {
    while (pos < file.size() && (isspace(file[pos]) || file[pos] == '#')) {
      if (file[pos] == '#')
        while (pos < file.size() && file[pos] != '\n') ++pos;
      else
        ++pos;
    }
    std::string t;
    while (pos < file.size() && !isspace(file[pos])) t += char(file[pos++]);
    return t;
  };
  if (token() != "P6") return ref;
  const uint32_t w = uint32_t(std::stoul(token())), h = uint32_t(std::stoul(token()));
  if (token() != "255") return ref;
  ++pos;
  if (file.size() - pos < size_t(w) * h * 3) return ref;
  ref.width = w, ref.height = h;
  ref.bgra.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    ref.bgra[i * 4 + 0] = file[pos + i * 3 + 2];
    ref.bgra[i * 4 + 1] = file[pos + i * 3 + 1];
    ref.bgra[i * 4 + 2] = file[pos + i * 3 + 0];
    ref.bgra[i * 4 + 3] = 255;
  }
  return ref;
}

inline Reference page_reference(const std::string& name) { return read_ppm(page_fixture(name)); }

// A reference as a decoded picture: its full size, stored as it is.
inline DecodedImage image_of(const Reference& ref) {
  DecodedImage image;
  image.pixels.assign(ref.bgra.begin(), ref.bgra.end());
  image.stored_width = image.full_width = ref.width;
  image.stored_height = image.full_height = ref.height;
  return image;
}

// The largest channel difference between a region and the same rectangle of
// a reference picture; 256 when the region does not fit the reference.
inline int max_difference(const DecodedImage& region, const Reference& ref, uint32_t x, uint32_t y) {
  if (uint64_t(x) + region.stored_width > ref.width || uint64_t(y) + region.stored_height > ref.height) return 256;
  int worst = 0;
  for (uint32_t r = 0; r < region.stored_height; ++r) {
    for (uint32_t c = 0; c < region.stored_width * 4; ++c) {
      const int a = region.pixels[(size_t(r) * region.stored_width) * 4 + c];
      const int b = ref.bgra[(size_t(y + r) * ref.width + x) * 4 + c];
      worst = std::max(worst, std::abs(a - b));
    }
  }
  return worst;
}

// A grey PNG of width x height whose sample at (x, y) is grey(x, y), followed
// by `trailer` bytes of a private ancillary chunk, which decoders skip. Stored
// deflate blocks keep the file's size independent of its samples.
template <class Grey>
Bytes grey_png(uint32_t width, uint32_t height, Grey grey, size_t trailer = 0) {
  Bytes samples(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) samples[size_t(y) * width + x] = grey(x, y);
  Bytes idat = png_chunk("IDAT", zlib_stored(filtered_rows(samples, width)));
  Bytes file = png_file({ihdr(width, height, 8, 0), idat});
  if (trailer) {
    const Bytes extra = png_chunk("vlKp", Bytes(trailer, 0x5A));
    file.insert(file.end(), extra.begin(), extra.end());
  }
  const Bytes end = iend();
  file.insert(file.end(), end.begin(), end.end());
  return file;
}

// A folder for mapped canvases, removed with what is left in it.
class CanvasFolder {
 public:
  CanvasFolder() {
    std::string pattern = os::temp_dir() + "/velk-page-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~CanvasFolder() {
    auto names = os::list_folder(path_);
    if (names)
      for (const auto& name : *names) unlink((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velk::image::testing
