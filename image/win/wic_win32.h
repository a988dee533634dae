// The WIC backend: each step below runs on a job thread that has joined the
// multithreaded apartment; install_wic_backend hands the jobs to the image
// library's runners (image/decode/wic.h).
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "image/decode/wic.h"
#include "image/decoded_image.h"
#include "image/image_size.h"
#include "image/system_codecs.h"
#include "kit/core/result.h"
#include "kit/win/com_ref.h"

namespace velk::image {

using kit::win::ComRef;

// The error of a failed call: no codec for WINCODEC_ERR_COMPONENTNOTFOUND,
// else the system's text for it.
WicError wic_error(HRESULT hr);

Result<ComRef<IWICBitmapDecoder>, WicError> create_wic_decoder(std::span<const uint8_t> bytes);
Result<ComRef<IWICBitmapFrameDecode>, WicError> open_wic_frame(std::span<const uint8_t> bytes);
Result<ImageSize, WicError> wic_frame_size(std::span<const uint8_t> bytes);
Result<WicBitmap, WicError> wic_decode_frame(std::span<const uint8_t> bytes);
Result<WicBitmap, WicError> wic_copy_pixels(IWICBitmapSource* source);
Result<std::optional<WicBitmap>, WicError> wic_preview_covering(std::span<const uint8_t> bytes,
                                                                const DecodeTarget& target);
std::optional<Orientation> wic_read_orientation(std::span<const uint8_t> bytes);

}  // namespace velk::image
