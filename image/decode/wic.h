// The bridge to the system's imaging components (WIC): probing, decoding and
// picking an embedded preview of files the library does not read itself, and
// the photo orientation of camera RAW files. Every job runs on a thread of
// its own inside the platform's backend; the runners here block until it has
// ended. The portable build installs no backend, so every job answers "no
// codec" (and the orientation job "none").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/decoded_image.h"
#include "image/image_size.h"
#include "kit/core/result.h"

namespace velk::image {

// The failure of a job: no installed component reads the bytes, or the
// system's message text (UTF-8; possibly empty).
struct WicError {
  enum class Kind : uint8_t { NoCodec, Message };
  Kind kind = Kind::Message;
  std::string text;  // Message only

  static WicError no_codec() { return WicError{Kind::NoCodec, {}}; }
  static WicError message(std::string text) { return WicError{Kind::Message, std::move(text)}; }
  bool is_no_codec() const { return kind == Kind::NoCodec; }
};

// A converted frame: premultiplied B G R A, rows of width x 4 bytes packed.
struct WicBitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelBytes pixels;
};

// What the platform provides; each entry runs its job to the end before it
// returns.
struct WicBackend {
  Result<ImageSize, WicError> (*probe)(std::span<const uint8_t> bytes) = nullptr;
  Result<WicBitmap, WicError> (*decode)(std::span<const uint8_t> bytes) = nullptr;
  Result<std::optional<WicBitmap>, WicError> (*preview)(std::span<const uint8_t> bytes,
                                                        const DecodeTarget& target) = nullptr;
  std::optional<Orientation> (*orientation)(std::span<const uint8_t> bytes) = nullptr;
};

// Installs the backend (null: none). Done once at start-up, or by a test
// around its cases; the backend must outlive its use.
void set_wic_backend(const WicBackend* backend);
const WicBackend* wic_backend();

// The first frame's size.
Result<ImageSize, WicError> run_wic_probe(std::span<const uint8_t> bytes);
// The first frame in full.
Result<WicBitmap, WicError> run_wic_decode(std::span<const uint8_t> bytes);
// The decoder's preview or the first frame's thumbnail, as choose_wic_preview
// picks; none when neither suits.
Result<std::optional<WicBitmap>, WicError> run_wic_preview(std::span<const uint8_t> bytes, const DecodeTarget& target);
// The photo orientation 1 to 8 the system's metadata gives, or none.
std::optional<Orientation> run_wic_orientation(std::span<const uint8_t> bytes);

// Picks among the preview and the thumbnail, in that order; a candidate
// whose size is unknown, or that is empty, is passed over. Fit set: the
// smallest area covering the target in both sides, the earlier on a tie,
// none when none covers. Fit clear: the largest area, the later on a tie.
// Returns the index.
std::optional<size_t> choose_wic_preview(std::span<const std::optional<ImageSize>> candidates,
                                         const DecodeTarget& target);

}  // namespace velk::image
