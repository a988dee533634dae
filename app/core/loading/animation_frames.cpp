/*
 * Serves animation frames by index, from memory or by running the decoder up to the wanted one.
 * cached_frame shrinks oversized frames on the way and stores them while the budget lasts;
 * decode_to_end drives the same path until ended_ is set. frames_ is a gapless run from frame 0,
 * and next_index_ must match the frame decoder_ gives next.
 */
#include "app/core/loading/animation_frames.h"

#include <algorithm>

#include "app/core/book/spread_layout.h"
#include "image/scale.h"

namespace velk::app {

uint64_t frame_pixel_bytes(const image::DecodedImage& image) {
  uint64_t bytes = image.pixels.size();
  if (image.half_plane) bytes += uint64_t(image.half_plane->size()) * 2;
  return bytes;
}

AnimationFrameCache::AnimationFrameCache(FrameSourceOpener source, std::unique_ptr<image::FrameSource> first,
                                         uint32_t max_width, uint32_t max_height, uint64_t budget_bytes)
    : source_(std::move(source)),
      decoder_(std::move(first)),
      max_width_(max_width),
      max_height_(max_height),
      budget_(budget_bytes) {}

std::optional<CachedFrame> AnimationFrameCache::cached_frame(uint64_t i) {
  if (i < frames_.size()) return frames_[i];
  if (ended_ && i >= frame_count_) return std::nullopt;
  if (i < next_index_ || !decoder_) {
    // The old decoder is replaced only after a new one has opened, so a failed opener leaves the
    // position intact.
    std::unique_ptr<image::FrameSource> fresh = source_ ? source_() : nullptr;
    if (!fresh) return std::nullopt;
    decoder_ = std::move(fresh);
    next_index_ = 0;
  }
  for (;;) {
    image::NextFrame next = decoder_->next_frame();
    if (!next || !*next) {
      ended_ = true;
      frame_count_ = next_index_;
      return std::nullopt;
    }
    const uint64_t k = next_index_++;
    image::AnimationFrame& decoded = **next;
    image::DecodedImage picture = std::move(decoded.image);
    if (picture.stored_width > max_width_ || picture.stored_height > max_height_) {
      const PageSize shown =
          first_page_target_size(picture.stored_width, picture.stored_height, max_width_, max_height_);
      picture = image::resize_area(picture, shown.width, shown.height);
    }
    CachedFrame frame{std::make_shared<const image::DecodedImage>(std::move(picture)), decoded.delay_ms};
    // After a restart, kept frames come past again and must not be stored twice. full_ stays set,
    // so a later, smaller frame is not added either.
    if (k == frames_.size() && !full_) {
      const uint64_t bytes = frame_pixel_bytes(*frame.image);
      if (cached_bytes_ + bytes > budget_) {
        full_ = true;
      } else {
        frames_.push_back(frame);
        cached_bytes_ += bytes;
      }
    }
    if (k == i) return frame;
  }
}

void AnimationFrameCache::decode_to_end() {
  // This index is neither kept nor already passed, so the call has to decode; asking for a kept
  // frame would loop without progress.
  while (!ended_ && cached_frame(std::max<uint64_t>(next_index_, frames_.size()))) {
  }
}

}  // namespace velk::app
