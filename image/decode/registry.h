// One row per ImageFormat: everything the library knows of a format. Each
// format's own file defines its row; registry.cpp lists the rows. An empty row
// answers decode-unsupported-format.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/decode_context.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "image/formats.h"
#include "image/image_facts.h"
#include "kit/core/result.h"

namespace velk::image {

// What the dispatch hands a decoder besides the bytes.
struct DecodeCall {
  uint64_t page_index = 0;
  DecodeTarget target;  // in stored orientation
  DecodeContext context;
};

// The stored width and height a header declares.
struct StoredSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const StoredSize&) const = default;
};

using DecodeFn = Result<DecodedImage, ImageError> (*)(std::span<const uint8_t> bytes, const DecodeCall& call);
using ProbeFn = Result<StoredSize, ImageError> (*)(std::span<const uint8_t> bytes, uint64_t page_index);
class FrameSource;
// The frame source of an animated file, or null for a still one or any
// failure (see image/decode/anim.h).
using OpenAnimationFn = std::unique_ptr<FrameSource> (*)(std::shared_ptr<const std::vector<uint8_t>> bytes);
// Whether the file's headers say it plays (see image/animation.h).
using AnimatesFn = bool (*)(std::span<const uint8_t> bytes);

// The ICC profile the container keeps for a page, as stored (inflated where
// the container compresses it); none when absent or unreadable.
using IccFn = std::optional<std::vector<uint8_t>> (*)(std::span<const uint8_t> file, uint64_t page_index);
// The file's EXIF block (TIFF-structured, less any "Exif\0\0" prefix); none
// when absent or unreadable.
using ExifBlockFn = std::optional<std::span<const uint8_t>> (*)(std::span<const uint8_t> file);
// The orientation 1 to 8 the container itself declares for a page.
using OrientationFn = Orientation (*)(std::span<const uint8_t> file, uint64_t page_index);
// The information panel's HDR kind and animation figures, from container
// structures alone; none when the file has none or they are damaged.
using HdrKindFn = std::optional<HdrKind> (*)(std::span<const uint8_t> file);
using AnimationFiguresFn = std::optional<AnimationFigures> (*)(std::span<const uint8_t> file);

// How the page decoder serves a region of a zoomed page in this format.
enum class RegionRoute : uint8_t {
  None,      // decode-not-scalable
  Jpeg,      // scaled and cropped decompression
  Jpeg2000,  // resolution reduction and a decode area
  Tiff,      // reduced copies and the strips or tiles that meet the region
  Canvas,    // one full-resolution decode, kept when it needed a mapped canvas
  Svg,       // the document drawn again for the rectangle
  Metafile,  // the metafile drawn again for the rectangle
};

struct FormatRow {
  ImageFormat format;
  // The decoder checks the declared size itself (it can decode reduced or
  // into a mapped canvas), so the dispatch does not.
  bool checks_own_size = false;
  ProbeFn probe = nullptr;
  DecodeFn decode = nullptr;
  OpenAnimationFn open_animation = nullptr;
  AnimatesFn animates = nullptr;
  RegionRoute region = RegionRoute::None;
  IccFn icc = nullptr;
  // The declared orientation: the container's own reader when it has one,
  // else IFD0 of its EXIF block, else 1.
  ExifBlockFn exif = nullptr;
  OrientationFn orientation = nullptr;
  // HDR results (a half-float plane) are rendered again for an ordinary
  // display when the SDR rendering switch asks for it. JPEG with a gain map,
  // AVIF and HEIC make their 8-bit pixels themselves.
  bool renders_sdr_from_plane = false;
  HdrKindFn hdr_kind = nullptr;
  AnimationFiguresFn animation_figures = nullptr;
  // The information panel takes the row's EXIF block; other formats offer
  // only a TIFF header at the start of the file.
  bool exif_in_info = false;
};

// The row of a format 0..38; any other value is a broken invariant.
const FormatRow& format_row(ImageFormat format);

// The row's decoder or prober, or decode-unsupported-format when the format
// has none (no row, or not built).
Result<DecodedImage, ImageError> run_format_decoder(ImageFormat format, std::span<const uint8_t> bytes,
                                                    const DecodeCall& call);
Result<StoredSize, ImageError> run_format_probe(ImageFormat format, std::span<const uint8_t> bytes,
                                                uint64_t page_index);

// Stands another probe and decoder in for a format's row while it lives, so
// the dispatch can be tested around decoders this build does not hold. Guards
// of one format nest; any thread sees the innermost.
class ScopedFormatOverride {
 public:
  ScopedFormatOverride(ImageFormat format, ProbeFn probe, DecodeFn decode);
  ~ScopedFormatOverride();
  ScopedFormatOverride(const ScopedFormatOverride&) = delete;
  ScopedFormatOverride& operator=(const ScopedFormatOverride&) = delete;

 private:
  FormatRow row_;
  const FormatRow* previous_;
};

}  // namespace velk::image
