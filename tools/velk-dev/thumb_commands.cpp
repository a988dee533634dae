// velk-dev thumb: the thumbnail DLL's core on a file (an image, or an
// archive's cover with its badge), optionally written out as a PAM.
#include "tools/velk-dev/thumb_commands.h"

#include <fmt/core.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/os.h"
#include "thumbs/core/thumbnail.h"
#include "tools/velk-dev/image_commands.h"

namespace velk::dev {
namespace {

constexpr std::string_view kUsage = "usage: velk-dev thumb FILE [--edge N] [--out FILE.pam]";

int fail(std::string_view text) {
  fmt::print(stderr, "velk-dev: {}\n", text);
  return 1;
}

}  // namespace

int run_thumb(std::span<char*> args) {
  std::optional<std::string> path, out;
  // The edge used when --edge is not given.
  uint32_t edge = 256;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // An option given last has no value, fails this test and ends in the usage text, because the
    // path branch refuses names that start with "--".
    if ((a == "--edge" || a == "--out") && i + 1 < args.size()) {
      const std::string_view v = args[++i];
      if (a == "--out") {
        out = std::string(v);
        continue;
      }
      // Parses straight into edge, replacing the default. "300" is taken; "300px" stops at the 'p'
      // and is refused, as are an empty value, a minus sign and a number beyond 32 bits.
      const auto r = std::from_chars(v.data(), v.data() + v.size(), edge);
      if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return fail(fmt::format("--edge wants a number, not \"{}\"", v));
    } else if (!path && !a.starts_with("--")) {
      path = std::string(a);
    } else {
      return fail(kUsage);
    }
  }
  if (!path) return fail(kUsage);
  auto thumbnail = thumbs::decode_thumbnail_path(*path, edge);
  if (!thumbnail) return fail(thumbnail.error().text);
  // A reference into thumbnail, which has to stay alive until the file is written.
  const image::DecodedImage& img = thumbnail->image;
  // With no badge, nothing follows "badge=", so the line keeps its shape for a script that reads
  // it.
  fmt::print("{}x{} badge={}\n", img.stored_width, img.stored_height, thumbnail->badge.value_or(""));
  if (out) {
    auto written = os::write_file_atomic(*out, pam_of(img));
    if (!written) return fail(fmt::format("{}: {}", *out, written.error().message));
  }
  return 0;
}

}  // namespace velk::dev
