// The image library's error: what went wrong as an id callers and tests
// compare, and one formatted text in the UI language of the moment it
// happened, shown or logged as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk::image {

// The catalogue's message ids (see image/messages.h).
enum class ImageMsg : uint8_t;

enum class ImageErrorKind : uint8_t {
  Message,  // a catalogue message, named by the id
  Codec,    // a codec library's or the system's own words, behind the format's name
};

class ImageError {
 public:
  // An empty codec error; a failure is always given one of the two kinds.
  ImageError() = default;
  ImageError(ImageErrorKind kind, ImageMsg id, std::string text) : kind(kind), id(id), text(std::move(text)) {}

  // Whether this is the catalogue message `m`.
  bool is(ImageMsg m) const { return kind == ImageErrorKind::Message && id == m; }

  ImageErrorKind kind = ImageErrorKind::Codec;
  ImageMsg id{};  // Message only
  std::string text;
};

// A failure a codec library or the system reports in its own words:
// "<format>: <detail>" ("PNG: unexpected end of file").
inline ImageError codec_error(std::string_view format, std::string_view detail) {
  std::string text(format);
  text += ": ";
  text += detail;
  return ImageError(ImageErrorKind::Codec, ImageMsg{}, std::move(text));
}

}  // namespace velk::image
