// The sample conversion of the JPEG XR decoder, apart from jxrlib so that it
// can be driven with any buffer.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/jxr.h"

namespace velk::image {

// `raw` holds info.height rows of `stride` bytes in the layout's format;
// the caller has checked that it does.
DecodedImage convert_jxr_samples(const JxrInfo& info, const JxrSampleLayout& layout, std::span<const uint8_t> raw,
                                 uint64_t stride);

}  // namespace velk::image
