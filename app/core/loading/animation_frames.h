// The frames of one playing animation, reduced to the size they are shown
// at and kept while they fit a memory budget. Decoders only go forward: an
// earlier frame that is not kept is reached by decoding again from the
// first frame. Belongs to one animation thread and is used only there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "image/animation.h"

namespace velk::app {

using SharedFrame = std::shared_ptr<const image::DecodedImage>;

struct CachedFrame {
  SharedFrame image;
  uint32_t delay_ms = 0;
};

// Opens a fresh decoder at the first frame; null when it cannot.
using FrameSourceOpener = std::function<std::unique_ptr<image::FrameSource>()>;

class AnimationFrameCache {
 public:
  static constexpr uint64_t kBudgetBytes = uint64_t(256) << 20;

  AnimationFrameCache(FrameSourceOpener source, std::unique_ptr<image::FrameSource> first, uint32_t max_width,
                      uint32_t max_height, uint64_t budget_bytes = kBudgetBytes);

  // Frame i with its delay; none when the animation has no frame i (or no
  // decoder could be opened to reach it).
  std::optional<CachedFrame> cached_frame(uint64_t i);

  // Decodes on from where the decoder stands until the end is known.
  void decode_to_end();

  // Known once the decoder reported its end (or an error).
  bool ended() const { return ended_; }
  uint64_t frame_count() const { return frame_count_; }
  // Frames kept, and whether the budget was exceeded.
  size_t cached_count() const { return frames_.size(); }
  bool full() const { return full_; }
  uint64_t cached_bytes() const { return cached_bytes_; }

 private:
  bool ended_ = false;
  uint64_t frame_count_ = 0;
  std::vector<CachedFrame> frames_;
  FrameSourceOpener source_;
  std::unique_ptr<image::FrameSource> decoder_;
  uint64_t next_index_ = 0;
  uint32_t max_width_;
  uint32_t max_height_;
  bool full_ = false;
  uint64_t cached_bytes_ = 0;
  uint64_t budget_;
};

// A frame's pixel bytes: the 8-bit buffer, and the half-float plane twice.
uint64_t frame_pixel_bytes(const image::DecodedImage& image);

}  // namespace velk::app
