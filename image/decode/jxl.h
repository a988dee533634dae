// JPEG XL through libjxl: the 8-bit route for ordinary pictures, the HDR
// route (16-bit samples through the coded PQ/HLG conversion) for files that
// declare a PQ or HLG encoding, and the frames of animations with their delays.
// libjxl turns the pixels by the codestream's orientation itself, so sizes
// here are those of the turned picture and no orientation is left pending.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/cicp_cmyk.h"
#include "image/decode/anim.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// An open libjxl decoder whose image header (basic information and colour
// encoding) has been read; it reads bytes that must outlive it.
class JxlDecoderState;
struct JxlDecoderDeleter {
  void operator()(JxlDecoderState* state) const;
};
using JxlDecoderPtr = std::unique_ptr<JxlDecoderState, JxlDecoderDeleter>;

// Opens the decoder over the whole file and reads up to the colour encoding.
Result<JxlDecoderPtr, ImageError> open_jxl_decoder(std::span<const uint8_t> bytes);

// The same for a decoder that will decode frames, with the parallel runner:
// libjxl has no size limit of its own, so the picture must pass
// check_image_size, and its planes stay within those of an RGBA picture at the
// pixel limit, before any buffer is set.
Result<JxlDecoderPtr, ImageError> open_jxl_decoder_limited(std::span<const uint8_t> bytes);

// The width and height of the decoded picture.
Result<StoredSize, ImageError> probe_jxl(std::span<const uint8_t> bytes, uint64_t page_index);

// The whole picture at full size (the target is not used).
Result<DecodedImage, ImageError> decode_jxl(std::span<const uint8_t> bytes, const DecodeCall& call);

// The PQ or HLG signal a decoder's enumerated colour encoding declares: D65
// white, BT.709, BT.2100 or P3 primaries (grey counts as BT.709). None for an
// ICC profile, any other encoding or transfer.
std::optional<HdrSignal> jxl_hdr_signal(const JxlDecoderState& decoder);

// Whether the image header has an animation header; false when unreadable.
bool jxl_is_animated(std::span<const uint8_t> bytes);

// A pixel decoder whose frames come as 8-bit R G B A, straight alpha.
Result<JxlDecoderPtr, ImageError> open_jxl_bgra8_decoder(std::span<const uint8_t> bytes);

// One decoded frame: its samples (rows of width x bytes per pixel), its
// duration when the image is animated, and whether it was the last.
struct JxlFrame {
  PixelBytes samples;
  std::optional<double> duration_ms;
  bool is_last = true;
};

// How a frame's samples are asked for; alpha always comes with them.
enum class JxlSampleLayout : uint8_t {
  Rgba8,        // 8-bit R G B A, 4 bytes per pixel
  GreyAlpha16,  // 16-bit little-endian grey and alpha, 4 bytes per pixel
  Rgba16,       // 16-bit little-endian R G B A, 8 bytes per pixel
};

// The next frame of a pixel decoder; none when the codestream holds no
// further frame. After an error the decoder is spent.
Result<std::optional<JxlFrame>, ImageError> decode_jxl_frame(JxlDecoderState& decoder, JxlSampleLayout layout);

// Width and height of the decoder's picture.
StoredSize jxl_picture_size(const JxlDecoderState& decoder);

// A frame duration as a delay: rounded to whole milliseconds (halves away
// from zero), clamped to 0 .. 2^32 - 1; 19 ms or less, or none, gives 100 ms.
uint32_t jxl_frame_delay(std::optional<double> duration_ms);

// The frames of an animated file, composited by the decoder, as B G R A
// premultiplied canvases.
Result<std::unique_ptr<FrameSource>, ImageError> open_jxl_animation(SharedBytes bytes);

// The format row's opener: the source of an animated file, else null.
std::unique_ptr<FrameSource> open_jxl_frames(SharedBytes bytes);

// The format's row in the registry (registry.cpp).
extern const FormatRow kJpegXlRow;

}  // namespace velk::image
