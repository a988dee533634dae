/*
 * Reads the start of an OpenEXR file and returns the pixel size of its first part. The magic
 * number and version word are checked first, because the version's flags decide how long names may
 * be and whether one header or a list of them follows. One reader is passed by reference through
 * the helpers, so each call continues where the last one stopped. Pixel data is never read.
 */
#include "image/decode/exr_header.h"

#include <optional>
#include <string>
#include <string_view>

#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace exr_header_detail {

constexpr uint32_t kSingleTile = 1u << 9;
constexpr uint32_t kLongNames = 1u << 10;
constexpr uint32_t kDeepData = 1u << 11;
constexpr uint32_t kMultiPart = 1u << 12;
constexpr uint32_t kUnknownFlags = 0xFFFFE000u;  // 0x2000 and above

ImageError exr_error(std::string_view text) { return codec_error("EXR", text); }
ImageError missing_bytes() { return exr_error("reference to missing bytes"); }

struct Window {
  int32_t x_min, y_min, x_max, y_max;
};

// A null-terminated attribute name or type; none when the data ends first or
// the text is longer than the file allows.
std::optional<std::string_view> read_text(ByteReader& r, size_t max_length) {
  // Nothing is consumed on failure, so the caller can compare the remaining bytes with the limit
  // to tell an overlong name from cut-off data. The terminator may sit at index max_length: with
  // 31, a 31-character name passes and a 32-character one does not.
  const auto rest = r.rest();
  for (size_t i = 0; i < rest.size() && i <= max_length; ++i) {
    if (rest[i] == 0) {
      r.skip(i + 1);
      return std::string_view(reinterpret_cast<const char*>(rest.data()), i);
    }
  }
  return std::nullopt;
}

// One header: attributes until an empty name. The data window, when present,
// is kept.
Result<std::optional<Window>, ImageError> read_header(ByteReader& r, size_t max_name) {
  // A repeated dataWindow replaces the earlier one.
  std::optional<Window> window;
  for (;;) {
    if (r.remaining() == 0) return Err(missing_bytes());
    const auto name = read_text(r, max_name);
    if (!name) return Err(r.remaining() > max_name ? exr_error("attribute name too long") : missing_bytes());
    if (name->empty()) return window;
    const auto type = read_text(r, max_name);
    if (!type) return Err(r.remaining() > max_name ? exr_error("attribute type name too long") : missing_bytes());
    const uint32_t size = r.u32le();
    const auto value = r.take(size);
    if (!r.ok() || !value) return Err(missing_bytes());
    if (*name == "dataWindow") {
      if (*type != "box2i" || size != 16) return Err(exr_error("invalid data window attribute"));
      ByteReader v(*value);
      // Braced initialisers run left to right, so the four reads fill x_min, y_min, x_max and
      // y_max in file order.
      window = Window{int32_t(v.u32le()), int32_t(v.u32le()), int32_t(v.u32le()), int32_t(v.u32le())};
    }
  }
}

}  // namespace exr_header_detail

Result<ImageSize, ImageError> read_exr_header(std::span<const uint8_t> file) {
  ByteReader r(file);
  const uint32_t magic = r.u32le();
  if (!r.ok() || magic != kExrMagic) return Err(exr_header_detail::exr_error("file identifier missing"));
  const uint32_t version = r.u32le();
  if (!r.ok()) return Err(exr_header_detail::missing_bytes());
  if (version & exr_header_detail::kUnknownFlags)
    return Err(exr_header_detail::exr_error("too new file feature flags"));
  if ((version & 0xF) != 2) return Err(exr_header_detail::exr_error("file versions other than 2.0 are not supported"));
  if ((version & exr_header_detail::kSingleTile) &&
      (version & (exr_header_detail::kDeepData | exr_header_detail::kMultiPart)))
    return Err(exr_header_detail::exr_error("file feature flags"));
  const size_t max_name = (version & exr_header_detail::kLongNames) ? 255 : 31;

  // The outer optional says whether a header was read at all, the inner one whether it had a data
  // window; each absence has its own error.
  std::optional<std::optional<exr_header_detail::Window>> first;
  if (version & exr_header_detail::kMultiPart) {
    // Headers until an empty one (a lone zero byte).
    for (;;) {
      if (r.remaining() == 0) return Err(exr_header_detail::missing_bytes());
      if (r.rest()[0] == 0) break;
      auto header = exr_header_detail::read_header(r, max_name);
      if (!header) return Err(std::move(header).error());
      // Later headers don't change the size but are still parsed, so a malformed one fails the
      // file.
      if (!first) first = *header;
    }
  } else {
    auto header = exr_header_detail::read_header(r, max_name);
    if (!header) return Err(std::move(header).error());
    first = *header;
  }
  if (!first) return Err(image_error(ImageMsg::DecodeExrNoLayers));
  if (!*first) return Err(exr_header_detail::exr_error("missing data window attribute"));
  const exr_header_detail::Window w = **first;
  // Both corners are inclusive: x from 0 to 1919 is 1920 wide. The sums are 64-bit because extreme
  // corners reach 2^32, which the check below refuses.
  const int64_t width = int64_t(w.x_max) - w.x_min + 1;
  const int64_t height = int64_t(w.y_max) - w.y_min + 1;
  if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX)
    return Err(exr_header_detail::exr_error("invalid data window attribute"));
  return ImageSize{uint32_t(width), uint32_t(height)};
}

}  // namespace velk::image
