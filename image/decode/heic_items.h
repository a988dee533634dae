// HEVC and H.264 items: every tile decoded by FFmpeg or by the system's
// decoder (Media Foundation), converted and placed into the canvas. Worker
// threads are started and joined inside one call; FFmpeg is chosen when it
// is bound, else the system decoder the Windows program installs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/ffmpeg.h"
#include "image/decode/heif_items.h"
#include "image/decode/mf_picture.h"
#include "image/decode/video_sps.h"
#include "image/decode/yuv.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// How one item's decode spreads over P logical processors.
struct HeicThreadPlan {
  unsigned workers = 1;
  int decoder_threads = 0;  // FFmpeg's "threads": 0 lets it choose
  unsigned conversion_threads = 1;
  bool operator==(const HeicThreadPlan&) const = default;
};
HeicThreadPlan heic_thread_plan(size_t tiles, unsigned processors);

// Copies a converted tile (4 bytes a pixel, or 1 alpha byte a pixel) into
// the B G R A canvas at (x, y), clipped to it.
void place_tile(std::span<const uint8_t> pixels, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                std::span<uint8_t> canvas, uint32_t canvas_width, uint32_t canvas_height);

// The conversion's matrix and range for one picture.
struct ResolvedColor {
  uint16_t matrix = 6;
  bool full_range = false;
  bool operator==(const ResolvedColor&) const = default;
};
ResolvedColor resolve_ffmpeg_color(ColorDescription item, const FfmpegColor& decoder);
ResolvedColor resolve_mf_color(ColorDescription item, const SpsColorInfo& sps, std::optional<uint16_t> decoder_matrix,
                               uint8_t decoder_range);

// `processors` stands in for the machine's count when not 0.
Result<void, ImageError> decode_ffmpeg_item(std::shared_ptr<FfmpegApi> api, const CodedItem& item, uint32_t width,
                                            uint32_t height, std::span<uint8_t> canvas, ColorDescription color,
                                            unsigned processors = 0);
Result<void, ImageError> decode_mf_item(MfPictureDecoder decoder, const CodedItem& item, uint32_t width,
                                        uint32_t height, std::span<uint8_t> canvas, ColorDescription color,
                                        unsigned processors = 0);

// The HEVC and H.264 back end to install with set_hevc_item_decoder: FFmpeg
// when bound, else the system decoder.
Result<void, ImageError> decode_hevc_item(const CodedItem& item, uint32_t width, uint32_t height,
                                          std::span<uint8_t> canvas, ColorDescription color);

}  // namespace velk::image
