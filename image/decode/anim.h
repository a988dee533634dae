// Animation frame sources: an animated page is played by pulling composited
// frames from a FrameSource, one at a time, in file order. The GIF and APNG
// sources composite onto an AnimationCanvas with the canvas operations below;
// the other formats' sources follow the same interface and delay conventions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/animation.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// A frame's place on the canvas, as the file gives it (not yet clipped).
struct FrameRect {
  uint64_t x = 0;
  uint64_t y = 0;
  uint64_t width = 0;
  uint64_t height = 0;
};

// The canvas frames are composited on: width x height x 4 bytes, B G R A
// premultiplied, starting transparent.
struct AnimationCanvas {
  PixelBytes pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// What happens to the canvas before the next frame is drawn.
struct PendingDisposal {
  enum class Kind : uint8_t { None, Clear, Restore };
  Kind kind = Kind::None;
  FrameRect rect;
  std::vector<uint8_t> saved;  // Restore: the clipped rows save_region copied
};

// Clears the pending rectangle to transparent black or restores its saved
// rows, then leaves `pending` as None.
void apply_disposal(AnimationCanvas& canvas, PendingDisposal& pending);

// The canvas pixels under the clipped rectangle, row by row.
std::vector<uint8_t> save_region(const AnimationCanvas& canvas, const FrameRect& rect);

// Puts premultiplied frame pixels (rect.width x 4 bytes a row) on the canvas
// under the clipped rectangle: source-over when `blend`, else replacing.
void draw_region(AnimationCanvas& canvas, const FrameRect& rect, std::span<const uint8_t> frame, bool blend);

// A copy of the whole canvas as a frame of `delay_ms`.
AnimationFrame canvas_frame(const AnimationCanvas& canvas, uint32_t delay_ms);

// The delay rules. Every format: below 20 ms shows 100 ms.
inline constexpr uint32_t kMinFrameDelayMs = 20;
inline constexpr uint32_t kDefaultFrameDelayMs = 100;
constexpr uint32_t frame_delay_ms(uint32_t ms) { return ms < kMinFrameDelayMs ? kDefaultFrameDelayMs : ms; }
// GIF: hundredths of a second; 0 and 1 give 100 ms.
constexpr uint32_t gif_delay_ms(uint16_t hundredths) { return frame_delay_ms(uint32_t(hundredths) * 10); }
// APNG: num / den seconds, den 0 read as 100.
constexpr uint32_t apng_delay_ms(uint16_t num, uint16_t den) {
  return frame_delay_ms(uint32_t(num) * 1000 / (den == 0 ? 100u : den));
}

}  // namespace velk::image
