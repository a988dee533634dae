// velk-dev's image commands: the probed size of a picture, and a whole decode
// written out as a PAM file of straight R G B A, turned upright.
#include "tools/velk-dev/image_commands.h"
#include "app/core/command/image_info_text.h"

#include <fmt/core.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "image/decode.h"
#include "image/decode/dispatch.h"
#include "image/orientation.h"
#include "image/probe.h"
#include "kit/core/os.h"

namespace velk::dev {
namespace {

using image::ImageFormat;

int fail(std::string_view text) {
  fmt::print(stderr, "velk-dev: {}\n", text);
  return 1;
}

// Formats without a name of their own in the library still need a word in the output, so a missing
// name falls back to one of two fixed texts.
std::string format_name(ImageFormat f) {
  if (auto n = image::image_format_name(f)) return std::string(*n);
  return f == ImageFormat::CameraRaw ? "Camera RAW" : "Image";
}

// What read_input hands to the commands. bytes points into the mapping that file owns, so the
// Input has to outlive every use of bytes.
struct Input {
  os::MappedFile file;  // mapped, not read: a large picture costs no copy
  std::span<const uint8_t> bytes;
  image::DecodeOptions options;
  ImageFormat format = ImageFormat::None;
};

// The file's bytes, options and format, or the error already printed.
std::optional<Input> read_input(const std::string& path, int& status) {
  auto data = os::MappedFile::open(path);
  if (!data) {
    status = fail(data.error().message);  // the system's text names the path
    return std::nullopt;
  }
  Input in{std::move(data).value(), {}, image::decode_options_for_path(std::nullopt, path)};
  // Taken from in.file and not from data, which has been moved from by now.
  in.bytes = in.file.bytes();
  // Detection gets the extension as well as the content. A failure here stops the command before
  // any probe or decode.
  auto format = image::detect_with_extension(in.bytes, image::decode_extension(in.options));
  if (!format) {
    status = fail(format.error().text);
    return std::nullopt;
  }
  in.format = *format;
  return in;
}

// "WxH" with both sides above 0.
std::optional<image::DecodeTarget> parse_target(std::string_view s) {
  // Splits at the first 'x', and each side must be used up by its number. "800x600" gives 800 and
  // 600; "800x", "x600", "800x600x2" and "0x600" give nothing, nor does a side that overflows 32
  // bits.
  const size_t x = s.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  uint32_t w = 0, h = 0;
  const auto a = std::from_chars(s.data(), s.data() + x, w);
  const auto b = std::from_chars(s.data() + x + 1, s.data() + s.size(), h);
  if (a.ec != std::errc() || a.ptr != s.data() + x || b.ec != std::errc() || b.ptr != s.data() + s.size() || !w || !h)
    return std::nullopt;
  return image::DecodeTarget{1, w, h};
}

}  // namespace

// Straight R G B A rows behind a PAM header.
std::vector<uint8_t> pam_of(const image::DecodedImage& img) {
  // The size and the rows are those stored in img; pending_orientation is not looked at. A caller
  // that wants the picture upright has to turn it first, as run_decode does.
  const std::string header = fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                                         img.stored_width, img.stored_height);
  std::vector<uint8_t> out(header.begin(), header.end());
  out.reserve(out.size() + img.pixels.size());
  // Undoes premultiplied alpha. Adding a / 2 rounds to the nearest value: c = 64 with a = 128
  // gives (16320 + 64) / 128 = 128. A colour above its alpha would pass 255, so the result is
  // capped: c = 200 with a = 100 gives 510, stored as 255. Zero alpha returns early because it
  // would divide by zero.
  const auto straight = [](uint32_t c, uint32_t a) -> uint8_t {
    if (a == 0) return 0;
    return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
  };
  // The source holds B, G, R, A, so p[2] goes out first to give R, G, B, A. The bound i + 4 leaves
  // out a trailing group of fewer than four bytes.
  for (size_t i = 0; i + 4 <= img.pixels.size(); i += 4) {
    const uint8_t* p = &img.pixels[i];
    out.insert(out.end(), {straight(p[2], p[3]), straight(p[1], p[3]), straight(p[0], p[3]), p[3]});
  }
  return out;
}

int run_probe(std::span<char*> args) {
  if (args.size() != 1) return fail("usage: velk-dev probe FILE");
  int status = 0;
  const auto in = read_input(args[0], status);
  // read_input has already printed its error, so only the status is left to pass on. run_decode
  // relies on the same arrangement.
  if (!in) return status;
  auto probe = image::probe_image(in->bytes, in->options);
  if (!probe) return fail(probe.error().text);
  const image::Orientation o = image::read_orientation(in->bytes, in->format, 0);
  fmt::print("{}x{} format={} orientation={}\n", probe->width, probe->height, format_name(in->format), o);
  return 0;
}

int run_decode(std::span<char*> args) {
  std::optional<std::string> path, out;
  // Without --target the decoder gets this default-constructed target.
  image::DecodeTarget target;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // An option given last has no value and fails this test. The next branch refuses names that
    // start with "--", so it ends in the usage text, as a second path does.
    if ((a == "--target" || a == "--out") && i + 1 < args.size()) {
      const std::string_view v = args[++i];
      if (a == "--out") {
        out = std::string(v);
      } else if (auto t = parse_target(v)) {
        target = *t;
      } else {
        return fail(fmt::format("--target wants WIDTHxHEIGHT, not \"{}\"", v));
      }
    } else if (!path && !a.starts_with("--")) {
      path = std::string(a);
    } else {
      return fail("usage: velk-dev decode FILE [--target WxH] [--out FILE.pam]");
    }
  }
  if (!path) return fail("usage: velk-dev decode FILE [--target WxH] [--out FILE.pam]");
  int status = 0;
  const auto in = read_input(*path, status);
  if (!in) return status;
  auto decoded = image::decode_image(in->bytes, in->options, target);
  if (!decoded) return fail(decoded.error().text);
  image::DecodedImage img = std::move(decoded).value();
  // Printed before the turn below, so the size is the stored one and the orientation is the one
  // still to be applied. This line appears with or without --out.
  fmt::print("{}x{} format={} orientation={} hdr={}\n", img.stored_width, img.stored_height, format_name(in->format),
             img.pending_orientation, img.half_plane ? 1 : 0);
  if (out) {
    // The turn comes before pam_of, which writes rows as they are stored. Without --out the
    // picture is decoded and reported but never turned.
    img = image::apply_orientation(img.pending_orientation, std::move(img));
    auto written = os::write_file_atomic(*out, pam_of(img));
    if (!written) return fail(fmt::format("{}: {}", *out, written.error().message));
  }
  return 0;
}

int run_info(std::span<char*> args) {
  if (args.size() != 1) return fail("usage: velk-dev info FILE");
  const app::InfoContent content = app::image_info_text(app::FilePage{args[0]}, std::nullopt);
  std::string text = app::info_copy_all_text(content);
  std::string out;
  // Drops each '\r', so a row ended by "\r\n" comes out ended by "\n" alone.
  for (char c : text)
    if (c != '\r') out += c;
  fmt::print("{}\n", out);
  return 0;
}

}  // namespace velk::dev
