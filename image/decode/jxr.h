// JPEG XR pictures through jxrlib's bridge: integer formats into 8-bit
// pixels, half, float, fixed-point and RGBE formats also into the half-float
// plane.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/os_isolated.h"
#include "kit/core/result.h"
#include "native/jxr_bridge.h"

namespace velk::image {

enum class JxrSampleType : uint8_t { U8 = 0, U16 = 1, Half = 2, Float = 3, Fixed16 = 4, Fixed32 = 5 };

struct JxrSampleLayout {
  enum class Kind : uint8_t { Rgb, Grey, Rgb565, Rgb555, Rgb101010, Rgbe, Cmyk, Bilevel };
  Kind kind = Kind::Rgb;
  bool bgr = false;        // RGB: samples stored blue, green, red
  bool alpha = false;      // RGB, grey, CMYK
  bool sixteen = false;    // CMYK: 16-bit samples
  bool polarity = false;   // bilevel: bits inverted
  JxrSampleType type = JxrSampleType::U8;
};

Result<JxrSampleLayout, ImageError> jxr_sample_layout(const JxrInfo& info);

// The orientation to apply for the container's code.
Orientation jxr_orientation(uint32_t code);

// The isolated child's decode of a file into shared memory.
extern const os::IsolatedJob kJpegXrDecodeJob;

Result<StoredSize, ImageError> probe_jxr(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_jxr(std::span<const uint8_t> bytes, const DecodeCall& call);

// The format's row in the registry (registry.cpp).
extern const FormatRow kJpegXrRow;

}  // namespace velk::image
