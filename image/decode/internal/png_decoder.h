// libpng behind a small reader over bytes in memory. libpng reports errors
// by longjmp: every call that can fail runs in a guarded function that holds
// no object with a destructor, and the error text is kept here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "image/decode_context.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image::detail {

// The decoder's allocation limit for chunk data.
inline constexpr size_t kPngAllocationLimit = 0x4000000;
// Deflate turns one byte into at most this many.
inline constexpr uint64_t kPngMaxInflateRatio = 1032;

class PngDecoder {
 public:
  enum class Transform : uint8_t {
    ExpandStrip16,  // palette, low-bit grey and tRNS expanded; 16-bit samples cut to their high byte
    Expand,         // the same, keeping 16-bit samples
  };

  // Reads the signature and the chunks up to the image data; a picture the
  // context could not hold is refused as too large before the length of its
  // data is looked at.
  static Result<std::unique_ptr<PngDecoder>, ImageError> open(std::span<const uint8_t> file, Transform transform,
                                                              const DecodeContext& context);
  ~PngDecoder();
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool interlaced() const { return interlaced_; }
  // The output after the transformations: PNG colour type, bit depth and
  // bytes per row.
  uint8_t color_type() const { return color_type_; }
  uint8_t bit_depth() const { return bit_depth_; }
  size_t row_bytes() const { return row_bytes_; }

  // The next row of a non-interlaced image (row_bytes() bytes).
  Result<void, ImageError> read_row(uint8_t* row);
  // The whole image, height() rows of row_bytes() bytes, interlaced or not.
  Result<void, ImageError> read_image(std::span<uint8_t> frame);

  // libpng's state and the bytes it reads.
  struct Io;

 private:
  PngDecoder() = default;
  ImageError error() const;

  std::unique_ptr<Io> io_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool interlaced_ = false;
  uint8_t color_type_ = 0;
  uint8_t bit_depth_ = 0;
  size_t row_bytes_ = 0;
};

}  // namespace velk::image::detail
