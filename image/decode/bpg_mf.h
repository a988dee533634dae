// BPG pictures through the system's HEVC decoder (the one the Windows
// program installs), and the back end BPG files use: FFmpeg when it is
// bound, else the system decoder.
#pragma once

#include <span>
#include <vector>

#include "image/decode/bpg_header.h"
#include "image/decode/bpg_hevc.h"
#include "image/decode/bpg_picture.h"
#include "image/decode/mf_picture.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// One stream as one HEVC access unit of its coded size. No decoder, or one
// that is Unavailable: decode-bpg-install-hevc; one that fails:
// decode-bpg-windows-decoder-failed with its text.
Result<MfPicture, ImageError> decode_bpg_picture_mf(MfPictureDecoder decoder, const BpgHevcStream& stream);

// Every stream in order (the fourth plane first), each picture owning its
// buffer and described by bpg_planes_from_mf.
Result<std::vector<BpgDecodedPicture>, ImageError> decode_bpg_pictures_mf(MfPictureDecoder decoder,
                                                                          const BpgHeader& header,
                                                                          std::span<const BpgHevcStream> streams);

// The BpgPictureDecoder to install: FFmpeg when bound, else the installed
// system decoder; an error of either is the answer, with no fall-back.
Result<std::vector<BpgDecodedPicture>, ImageError> decode_bpg_pictures(const BpgHeader& header,
                                                                       std::span<const BpgHevcStream> streams);

}  // namespace velk::image
