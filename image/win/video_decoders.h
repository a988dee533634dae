// The Windows program's HEVC and H.264 back ends: FFmpeg's DLLs from the
// program's own folder, and Media Foundation's decoder transforms, one per
// picture on a thread of its own in the multithreaded apartment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "image/decode/ffmpeg.h"
#include "image/decode/mf_picture.h"

namespace velk::image {

// avcodec-N.dll and avutil-(N - 2).dll from the program's folder, each by
// full path; null when none binds.
std::shared_ptr<FfmpegApi> bind_program_ffmpeg();

// One access unit into one picture on a new thread; Unavailable when Media
// Foundation does not start or has no decoder for the codec (0 HEVC, 1 H.264).
MfDecodeResult mf_decode_picture(std::span<const uint8_t> access_unit, uint32_t width, uint32_t height,
                                 uint8_t codec);

// Installs the back ends before the first decode. The program searches its
// folder for FFmpeg; the thumbnail DLL (search_ffmpeg false) runs inside
// Explorer, whose folder is the system's, and binds no FFmpeg.
void install_video_decoders(bool search_ffmpeg);

}  // namespace velk::image
