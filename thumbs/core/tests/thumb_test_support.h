// What the thumbnail tests share: the fixture folder, reference pictures
// decoded by the image library, pixel comparisons and a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/decode.h"
#include "kit/core/os.h"

namespace velk::thumbs::test {

inline std::string fixture(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_THUMBS_IMAGES");
  return std::string(dir ? dir : "") + "/" + name;
}

inline std::vector<uint8_t> fixture_bytes(const std::string& name) {
  auto bytes = os::read_file(fixture(name));
  if (!bytes) ADD_FAILURE() << "fixture " << name << " missing: " << bytes.error().message;
  return bytes ? std::move(bytes).value() : std::vector<uint8_t>{};
}

// A reference picture (a PAM ImageMagick wrote), premultiplied B G R A.
inline image::DecodedImage reference(const std::string& name) {
  auto decoded = image::decode_image(fixture_bytes(name), image::DecodeOptions{}, image::DecodeTarget{});
  if (!decoded) ADD_FAILURE() << name << ": " << decoded.error().text;
  return decoded ? std::move(decoded).value() : image::DecodedImage{};
}

// The largest difference of one byte between two pictures of one size.
inline int max_difference(const image::DecodedImage& a, const image::DecodedImage& b) {
  if (a.pixels.size() != b.pixels.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) most = std::max(most, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return most;
}

inline std::vector<uint8_t> pixel(const image::DecodedImage& im, uint32_t x, uint32_t y) {
  const size_t at = (size_t(y) * im.stored_width + x) * 4;
  return {im.pixels.begin() + ptrdiff_t(at), im.pixels.begin() + ptrdiff_t(at + 4)};
}

// A fresh folder under the temporary folder, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = os::temp_dir() + "/velk-thumbs-test-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    if (path_.empty()) ADD_FAILURE() << "no scratch folder";
  }
  ~ScratchFolder() {
    if (!path_.empty()) (void)std::system(("rm -rf '" + path_ + "'").c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The calling test's temporary folder: TMPDIR pointed at a scratch folder.
class ScopedTempDir {
 public:
  ScopedTempDir() : saved_(os::environment_variable("TMPDIR")) { ::setenv("TMPDIR", folder_.path().c_str(), 1); }
  ~ScopedTempDir() {
    if (saved_)
      ::setenv("TMPDIR", saved_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const ScratchFolder& folder() const { return folder_; }
  // The names of the folder's entries.
  std::vector<std::string> names() const {
    auto names = os::list_folder(folder_.path());
    return names ? std::move(names).value() : std::vector<std::string>{};
  }

 private:
  ScratchFolder folder_;
  std::optional<std::string> saved_;
};

}  // namespace velk::thumbs::test
