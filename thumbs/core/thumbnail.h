// The thumbnail of one file for the shell: an image fitted into a square of
// the asked edge (never enlarged, turned upright), or the cover of an
// archive book with a badge naming its file type. Portable: the DLL hands in
// a path or a stream's bytes. Every call decodes afresh; any number of
// threads may make thumbnails at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::thumbs {

inline constexpr uint32_t kMinEdge = 16;
inline constexpr uint32_t kMaxEdge = 2560;

// The asked edge clamped to 16 ... 2560.
uint32_t clamp_edge(uint32_t requested);

struct ThumbnailError {
  enum class Kind : uint8_t {
    Image,     // the picture could not be decoded (`image` says why)
    Book,      // the archive could not be opened or its cover read
    NoImages,  // the archive holds no image
    File,      // the file or the temporary copy could not be read or written
  };
  Kind kind = Kind::Image;
  std::string text;
  image::ImageError image;  // Image only
};

struct Thumbnail {
  // Premultiplied B G R A, rows packed, upright; its stored size is the
  // thumbnail's, within edge x edge (the full size stays the picture's).
  image::DecodedImage image;
  // The file type shown on a cover ("CBZ"); none on plain images.
  std::optional<std::string> badge;
};

// The bytes decoded for an edge x edge box (the decoder is asked for the
// fitted size, so formats that can decode at a reduced scale do so),
// upright, and area-scaled down when still larger; never enlarged. The HDR
// switch is set to SDR first; a half-float plane is dropped.
Result<image::DecodedImage, ThumbnailError> decode_image_fitted(std::span<const uint8_t> bytes, uint32_t edge);

// The first page in natural order of the archive (or multi-page TIFF) at
// `path`, opened with the remembered passwords, fitted.
Result<image::DecodedImage, ThumbnailError> decode_archive_cover(std::string_view path, uint32_t edge);

// A file on disk: an archive book by content or a multi-page TIFF gives its
// cover with a badge from the path, anything else the fitted image; a file
// whose first bytes show no picture is refused before the rest is read.
Result<Thumbnail, ThumbnailError> decode_thumbnail_path(std::string_view path, uint32_t edge);

// A stream's bytes: an archive book by content goes through a private
// temporary file (removed afterwards) and gives its cover with a badge from
// the name; anything else the fitted image.
Result<Thumbnail, ThumbnailError> decode_thumbnail_bytes(std::optional<std::string_view> name,
                                                         std::span<const uint8_t> bytes, uint32_t edge);

// The upper-cased extension of the name's last component (full Unicode
// rules), when it is 1 to 4 bytes of UTF-8; none without one.
std::optional<std::string> badge_text_from_name(std::string_view name);

// The start of the temporary files' names: "velkview-thumb-{pid}-{n}.tmp".
inline constexpr std::string_view kTempPrefix = "velkview-thumb-";

}  // namespace velk::thumbs
