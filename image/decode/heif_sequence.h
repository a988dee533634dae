// HEIF and AVIF image sequences: a movie track of AV1 pictures, or of HEVC
// pictures through FFmpeg, with its alpha track, played frame by frame; and
// for the still-picture paths, the first frame when the still
// picture cannot be had and the sequence's size when the item cannot be
// probed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "image/animation.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// Plays the file's movie; an HEVC track without FFmpeg gives
// decode-cannot-play-heif-sequence-copy.
Result<std::unique_ptr<FrameSource>, ImageError> open_heif_sequence(SharedBytes bytes);

// A file branded msf1 or avis whose movie has a playable picture track.
bool is_heif_sequence(std::span<const uint8_t> bytes);

// The animation rows' opener: a sequence, or null for anything else.
std::unique_ptr<FrameSource> open_heif_animation(SharedBytes bytes);

// The first frame when the file is a sequence, else `still_error`.
Result<DecodedImage, ImageError> decode_sequence_first_frame(std::span<const uint8_t> bytes, ImageError still_error);
// The picture track's size when the file is a sequence, else `item_error`.
Result<StoredSize, ImageError> probe_heif_sequence(std::span<const uint8_t> bytes, ImageError item_error);

}  // namespace velk::image
