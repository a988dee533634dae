// The image library's error: what went wrong as an id callers and tests
// compare, and one formatted text in the UI language of the moment it
// happened, shown or logged as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/message_arg.h"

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
  ImageError(ImageErrorKind kind, ImageMsg id, std::string text, std::vector<kit::MessageArg> args = {})
      : kind(kind), id(id), text(std::move(text)), args(std::move(args)) {}

  // Whether this is the catalogue message `m`.
  bool is(ImageMsg m) const { return kind == ImageErrorKind::Message && id == m; }
  // Whether this is the same catalogue message as `other`, with the same
  // variables, whatever the language of either text.
  bool same_message(const ImageError& other) const {
    return kind == ImageErrorKind::Message && other.kind == kind && id == other.id && args == other.args;
  }

  ImageErrorKind kind = ImageErrorKind::Codec;
  ImageMsg id{};  // Message only
  std::string text;
  std::vector<kit::MessageArg> args;  // Message only: the variables of the text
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
