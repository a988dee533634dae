// JPEG 2000 codestreams and JP2 files through OpenJPEG, decoded at the
// coarsest resolution that still covers the target and fits the memory
// limits, then converted from component planes to premultiplied B G R A.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/internal/cancel_poll.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

struct opj_image;

namespace velk::image {

struct Jpeg2000ImageDeleter {
  void operator()(opj_image* image) const;
};
// OpenJPEG's decoded image: one sample plane per component.
using Jpeg2000Image = std::unique_ptr<opj_image, Jpeg2000ImageDeleter>;

// The image size from the SIZ marker of a codestream or the ihdr box of a
// JP2 file; decode-jpeg-2000-size-not when neither is there.
Result<StoredSize, ImageError> probe_jpeg2000_size(std::span<const uint8_t> bytes);
Result<StoredSize, ImageError> probe_jpeg2000(std::span<const uint8_t> bytes, uint64_t page_index);

Result<DecodedImage, ImageError> decode_jpeg2000(std::span<const uint8_t> bytes, const DecodeCall& call);

// The reduction a whole-image decode of a width x height image uses for a
// target: the coarsest that covers a fit target, and never finer than the
// finest whose size passes check_image_size (31 when none does).
uint32_t jpeg2000_reduction(uint32_t width, uint32_t height, const DecodeTarget& target);

// An area of the reference grid, x0 and y0 included, x1 and y1 not.
struct Jpeg2000Area {
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  uint32_t x1 = 0;
  uint32_t y1 = 0;
};

// One OpenJPEG decode at `reduce` resolution levels down, of the whole image
// or of an area. The decoded size is checked against the memory limits after
// the header is read and before any plane is allocated. `poll` is asked
// before the decode and between tile-parts with the tiles decoded so far; a
// stop gives decode-cancelled. The one tile of a single-tile file, once
// begun, runs to its end.
Result<Jpeg2000Image, ImageError> decode_jpeg2000_image(std::span<const uint8_t> bytes, uint32_t reduce,
                                                        const std::optional<Jpeg2000Area>& area,
                                                        const CancelPoll& poll = {});

struct Jpeg2000Pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelBytes pixels;  // B G R A, premultiplied
};

// The decoded planes as pixels. The origin is the top-left corner of what
// the image holds, in the decoded resolution's pixels (0, 0 for a whole image).
Result<Jpeg2000Pixels, ImageError> jpeg2000_to_rgba(const opj_image& image, uint32_t origin_x, uint32_t origin_y);

// The format's row in the registry (registry.cpp).
extern const FormatRow kJpeg2000Row;

}  // namespace velk::image
