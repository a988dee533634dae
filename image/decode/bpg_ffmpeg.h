// BPG pictures through FFmpeg: one HEVC decoder for the streams of a file,
// each picture's planes copied out before the next stream reuses the frame.
#pragma once

#include <span>
#include <vector>

#include "image/decode/bpg_header.h"
#include "image/decode/bpg_hevc.h"
#include "image/decode/bpg_picture.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// The BpgPictureDecoder over the process's FFmpeg; decode-bpg-install-hevc
// while FFmpeg is not bound.
Result<std::vector<BpgDecodedPicture>, ImageError> decode_bpg_pictures_ffmpeg(const BpgHeader& header,
                                                                              std::span<const BpgHevcStream> streams);

}  // namespace velk::image
