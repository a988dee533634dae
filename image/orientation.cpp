/*
 * Turns pixel buffers by an orientation value from 1 to 8 and composes such values for rotating
 * and flipping. Composition splits a value into turns and a mirror, adjusts them and looks up the
 * result, without touching pixels. Pixels go from apply_orientation through orient_pixels, which
 * picks a kernel for the orientation and pixel size and cuts the output into chunks of rows.
 * Threads write separate rows and only read the source, so they need no lock.
 */
#include "image/orientation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>

#include "kit/core/fatal.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

// Entry o - 1 belongs to orientation o, and kFromParts must stay the exact inverse: 5 gives three
// turns mirrored, and kFromParts[3][1] gives 5 again.
constexpr std::array<OrientationParts, 8> kParts = {{
    {0, false}, {0, true}, {2, false}, {2, true}, {3, true}, {1, false}, {1, true}, {3, false},
}};

// Indexed by turns, then mirrored.
constexpr Orientation kFromParts[4][2] = {{1, 2}, {6, 7}, {3, 4}, {8, 5}};

// Side of the square blocks the kernels copy. For 5 to 8 an output row runs down a source column,
// so small blocks reuse cached source rows.
constexpr size_t kTile = 32;

void check(Orientation o) {
  if (o < 1 || o > 8) fatal("orientation outside 1..8");
}

// One chunk of output rows for orientation O, pixels of P bytes.
template <Orientation O, size_t P>
void orient_chunk(uint8_t* out, size_t out_rows, const uint8_t* src, size_t w, size_t h, size_t out_w,
                  size_t first_row) {
  for (size_t ty = 0; ty < out_rows; ty += kTile) {
    const size_t ty_end = std::min(out_rows, ty + kTile);
    for (size_t tx = 0; tx < out_w; tx += kTile) {
      const size_t tx_end = std::min(out_w, tx + kTile);
      for (size_t r = ty; r < ty_end; ++r) {
        const size_t y = first_row + r;
        uint8_t* row = out + r * out_w * P;
        for (size_t x = tx; x < tx_end; ++x) {
          size_t sx, sy;
          // Maps backwards, from output pixel to source. With O = 6 and a 3 x 2 source, output (0,
          // 0) reads sx = 0, sy = 1: the bottom left corner moves to the top left.
          if constexpr (O == 2) sx = w - 1 - x, sy = y;
          else if constexpr (O == 3) sx = w - 1 - x, sy = h - 1 - y;
          else if constexpr (O == 4) sx = x, sy = h - 1 - y;
          else if constexpr (O == 5) sx = y, sy = x;
          else if constexpr (O == 6) sx = y, sy = h - 1 - x;
          else if constexpr (O == 7) sx = w - 1 - y, sy = h - 1 - x;
          else sx = w - 1 - y, sy = x;
          std::memcpy(row + x * P, src + (sy * w + sx) * P, P);
        }
      }
    }
  }
}

template <size_t P>
using ChunkKernel = void (*)(uint8_t*, size_t, const uint8_t*, size_t, size_t, size_t, size_t);

template <size_t P>
ChunkKernel<P> kernel_for(Orientation o) {
  switch (o) {
    case 2: return orient_chunk<2, P>;
    case 3: return orient_chunk<3, P>;
    case 4: return orient_chunk<4, P>;
    case 5: return orient_chunk<5, P>;
    case 6: return orient_chunk<6, P>;
    case 7: return orient_chunk<7, P>;
    case 8: return orient_chunk<8, P>;
    default: fatal("orientation kernel for a value outside 2..8");
  }
}

// Transforms `src` (width x height pixels of P bytes) into `out`, one scoped
// worker per chunk of output rows.
template <size_t P>
void orient_pixels(Orientation o, const uint8_t* src, size_t src_bytes, uint8_t* out, uint32_t width,
                   uint32_t height) {
  check(o);
  const size_t w = width, h = height;
  if (src_bytes != w * h * P) fatal("orientation: the buffer does not hold width x height pixels");
  const size_t pixels = w * h;
  // Must precede the division below, since an empty image can make out_w zero.
  if (pixels == 0) return;
  const size_t out_w = o >= 5 ? h : w;
  const size_t out_rows = pixels / out_w;
  // Orientation 1 passes check but has no kernel and is fatal here, so apply_orientation skips it.
  const auto kernel = kernel_for<P>(o);
  const auto chunks = orientation_chunks(out_rows, orientation_workers(pixels));
  if (chunks.count == 1) {
    kernel(out, out_rows, src, w, h, out_w, 0);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(chunks.count);
  try {
    for (size_t i = 0; i < chunks.count; ++i) {
      const size_t first = i * chunks.rows_per_chunk;
      const size_t rows = std::min(chunks.rows_per_chunk, out_rows - first);
      uint8_t* chunk = out + first * out_w * P;
      // Captures by value because chunk, rows and first end with each pass; the joins keep the
      // buffers alive long enough.
      workers.emplace_back([=] { kernel(chunk, rows, src, w, h, out_w, first); });
    }
  } catch (const std::system_error&) {
    // Destroying a joinable std::thread calls std::terminate, so those already started are joined
    // first.
    for (auto& t : workers) t.join();
    fatal("orientation: a worker thread could not be started");
  }
  for (auto& t : workers) t.join();
}

}  // namespace

OrientationParts orientation_parts(Orientation o) {
  check(o);
  return kParts[o - 1];
}

Orientation orientation_from_parts(int turns, bool mirrored) {
  // A C++ remainder keeps its sign: -1 % 4 is -1, and adding 4 and reducing again gives 3.
  return kFromParts[((turns % 4) + 4) % 4][mirrored ? 1 : 0];
}

Orientation orientation_rotate_cw(Orientation o) {
  const auto p = orientation_parts(o);
  return orientation_from_parts(p.turns + 1, p.mirrored);
}

Orientation orientation_rotate_ccw(Orientation o) {
  const auto p = orientation_parts(o);
  return orientation_from_parts(p.turns - 1, p.mirrored);
}

Orientation orientation_flip_horizontal(Orientation o) {
  const auto p = orientation_parts(o);
  // Moving the new mirror in front of the stored turns reverses their direction: 6, one turn,
  // becomes three turns mirrored, 5.
  return orientation_from_parts(-p.turns, !p.mirrored);
}

Orientation orientation_flip_vertical(Orientation o) {
  const auto p = orientation_parts(o);
  // A top-bottom mirror equals a left-right one plus two turns, so 6 becomes one turn mirrored, 7.
  return orientation_from_parts(2 - p.turns, !p.mirrored);
}

unsigned orientation_workers() { return std::clamp(os::processor_count(), 1u, 8u); }

unsigned orientation_workers(size_t pixels) {
  constexpr size_t kPixelsPerWorker = size_t(1) << 18;
  return unsigned(std::clamp<size_t>(pixels / kPixelsPerWorker, 1, orientation_workers()));
}

OrientationChunks orientation_chunks(size_t output_rows, unsigned workers) {
  if (output_rows == 0) return {};
  workers = std::max(workers, 1u);
  size_t rows = (output_rows + workers - 1) / workers;
  // Rounding up to whole blocks can leave fewer chunks than workers: 100 rows for 8 workers give
  // 13, then 32 rows each, so 4 chunks, the last of 4 rows.
  rows = (rows + kTile - 1) / kTile * kTile;
  return {rows, (output_rows + rows - 1) / rows};
}

PixelBytes orient_bgra8_pixels(Orientation o, std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
  PixelBytes out(pixels.size());
  orient_pixels<4>(o, pixels.data(), pixels.size(), out.data(), width, height);
  return out;
}

HalfPlane orient_half_pixels(Orientation o, std::span<const uint16_t> values, uint32_t width,
                                         uint32_t height) {
  HalfPlane out(values.size());
  orient_pixels<8>(o, reinterpret_cast<const uint8_t*>(values.data()), values.size() * 2,
                   reinterpret_cast<uint8_t*>(out.data()), width, height);
  return out;
}

DecodedImage apply_orientation(Orientation o, DecodedImage image) {
  check(o);
  if (o != 1) {
    // Both planes are turned with the source size, so the swap below must come after them.
    const uint32_t w = image.stored_width, h = image.stored_height;
    image.pixels = orient_bgra8_pixels(o, image.pixels, w, h);
    if (image.half_plane) image.half_plane = orient_half_pixels(o, *image.half_plane, w, h);
    if (o >= 5) {
      std::swap(image.stored_width, image.stored_height);
      std::swap(image.full_width, image.full_height);
    }
  }
  image.pending_orientation = 1;
  return image;
}

}  // namespace velk::image
