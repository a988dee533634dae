/*
 * Composites animation frames on a canvas and looks up each format's animation functions. The
 * canvas calls have a fixed order: apply the disposal the last frame left pending, save the region
 * if the new frame must be undone later, draw the frame, then copy the canvas out. Disposal,
 * saving and drawing first clip the frame's rectangle, so one that reaches past the canvas, or
 * lies wholly outside it, is cut rather than refused.
 */
#include "image/decode/anim.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/decode/registry.h"
#include "image/formats.h"

namespace velk::image {
namespace {

// The part of a rectangle that lies on the canvas, in pixels.
struct Clip {
  size_t x0 = 0, y0 = 0, columns = 0, rows = 0;
};

// Compares in 64 bits before narrowing and never adds position to size, so huge values cannot
// wrap. On a canvas 100 wide, x 90 and width 30 give 10 columns; x 200 is pinned to 100 and gives
// 0.
Clip clip(const AnimationCanvas& canvas, const FrameRect& rect) {
  Clip c;
  c.x0 = size_t(std::min<uint64_t>(rect.x, canvas.width));
  c.columns = size_t(std::min<uint64_t>(canvas.width - c.x0, rect.width));
  c.y0 = size_t(std::min<uint64_t>(rect.y, canvas.height));
  c.rows = size_t(std::min<uint64_t>(canvas.height - c.y0, rect.height));
  return c;
}

size_t row_offset(const AnimationCanvas& canvas, size_t x, size_t y) { return (y * canvas.width + x) * 4; }

}  // namespace

void apply_disposal(AnimationCanvas& canvas, PendingDisposal& pending) {
  const Clip c = clip(canvas, pending.rect);
  const size_t row_bytes = c.columns * 4;
  // An empty clip must leave here: row_bytes divides below, and the clip's offset can lie past the
  // last pixel.
  if (row_bytes == 0 || c.rows == 0) {
    pending = PendingDisposal{};
    return;
  }
  if (pending.kind == PendingDisposal::Kind::Clear) {
    for (size_t r = 0; r < c.rows; ++r)
      std::memset(&canvas.pixels[row_offset(canvas, c.x0, c.y0 + r)], 0, row_bytes);
  } else if (pending.kind == PendingDisposal::Kind::Restore) {
    const size_t saved_rows = std::min(c.rows, pending.saved.size() / row_bytes);
    for (size_t r = 0; r < saved_rows; ++r)
      std::memcpy(&canvas.pixels[row_offset(canvas, c.x0, c.y0 + r)], &pending.saved[r * row_bytes], row_bytes);
  }
  pending = PendingDisposal{};
}

std::vector<uint8_t> save_region(const AnimationCanvas& canvas, const FrameRect& rect) {
  const Clip c = clip(canvas, rect);
  const size_t row_bytes = c.columns * 4;
  if (row_bytes == 0 || c.rows == 0) return {};
  std::vector<uint8_t> saved(row_bytes * c.rows);
  for (size_t r = 0; r < c.rows; ++r)
    std::memcpy(&saved[r * row_bytes], &canvas.pixels[row_offset(canvas, c.x0, c.y0 + r)], row_bytes);
  return saved;
}

void draw_region(AnimationCanvas& canvas, const FrameRect& rect, std::span<const uint8_t> frame, bool blend) {
  const Clip c = clip(canvas, rect);
  // No frame buffer can hold rows wider than memory.
  if (c.columns == 0 || rect.width > SIZE_MAX / 4) return;
  const size_t stride = size_t(rect.width) * 4;
  const size_t row_bytes = c.columns * 4;
  for (size_t r = 0; r < c.rows; ++r) {
    // Source rows keep the unclipped stride. A frame buffer that runs short ends the drawing at
    // its first incomplete row; the first test keeps the subtraction from wrapping.
    if (r * stride > frame.size() || frame.size() - r * stride < row_bytes) break;
    const uint8_t* src = &frame[r * stride];
    uint8_t* dst = &canvas.pixels[row_offset(canvas, c.x0, c.y0 + r)];
    if (!blend) {
      std::memcpy(dst, src, row_bytes);
      continue;
    }
    for (size_t i = 0; i < row_bytes; i += 4) {
      const uint32_t a = src[i + 3];
      if (a == 0) continue;
      if (a == 255) {
        std::memcpy(dst + i, src + i, 4);
        continue;
      }
      const uint32_t keep = 255 - a;
      // Source-over on premultiplied values, rounded to nearest: source 100 at alpha 128 over 200
      // gives 100 + (200 x 127 + 127) / 255 = 200. The cap matters when a source colour exceeds
      // its own alpha.
      for (int k = 0; k < 3; ++k)
        dst[i + k] = uint8_t(std::min<uint32_t>(255, src[i + k] + (dst[i + k] * keep + 127) / 255));
      dst[i + 3] = uint8_t(a + (dst[i + 3] * keep + 127) / 255);
    }
  }
}

AnimationFrame canvas_frame(const AnimationCanvas& canvas, uint32_t delay_ms) {
  AnimationFrame frame;
  DecodedImage& img = frame.image;
  img.pixels = canvas.pixels;
  img.full_width = img.stored_width = canvas.width;
  img.full_height = img.stored_height = canvas.height;
  bool opaque = true;
  for (size_t i = 3; i < img.pixels.size(); i += 4) opaque = opaque && img.pixels[i] == 255;
  img.opaque = opaque;
  frame.delay_ms = delay_ms;
  return frame;
}

std::unique_ptr<FrameSource> open_animation_decoder(SharedBytes bytes) {
  if (!bytes) return nullptr;
  const ImageFormat format = detect_image_format(*bytes);
  if (static_cast<size_t>(format) >= kImageFormatCount) return nullptr;
  const OpenAnimationFn open = format_row(format).open_animation;
  // Null too for formats whose row has no animation opener.
  return open ? open(std::move(bytes)) : nullptr;
}

bool image_animates(std::span<const uint8_t> bytes) {
  const ImageFormat format = detect_image_format(bytes);
  if (static_cast<size_t>(format) >= kImageFormatCount) return false;
  const AnimatesFn animates = format_row(format).animates;
  return animates && animates(bytes);
}

}  // namespace velk::image
