// AV1 pictures through dav1d: the tiles of an AVIF item decoded on worker
// threads into the canvas, and the decoder pieces image sequences share.
// Every thread here is started and joined inside one call.
#pragma once

#include <dav1d/dav1d.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

#include "image/decode/heif_items.h"
#include "image/decode/yuv.h"
#include "image/error.h"
#include "image/image_size.h"
#include "kit/core/result.h"

namespace velk::image {

// dav1d's "try again": the decoder holds pictures that must be fetched first.
inline constexpr int kAv1TryAgain = DAV1D_ERR(EAGAIN);

// How one item's decode spreads over P logical processors.
struct Av1ThreadPlan {
  unsigned workers = 1;             // tile workers, each with its own decoder
  unsigned decoder_threads = 1;     // asked of each decoder
  unsigned conversion_threads = 1;  // YUV conversion per tile
  bool operator==(const Av1ThreadPlan&) const = default;
};
Av1ThreadPlan av1_thread_plan(size_t tiles, unsigned processors);
// The thread count a decoder opened for n runs: 2 below 3, else n up to 256.
unsigned av1_decoder_threads(unsigned n);

enum class Av1Stream : uint8_t { Sequence, Still };

// A decoder and the pictures it gave that are not converted yet.
class Av1Decoder {
 public:
  Av1Decoder() = default;
  Av1Decoder(Av1Decoder&& o) noexcept;
  Av1Decoder& operator=(Av1Decoder&& o) noexcept;
  ~Av1Decoder();

  Dav1dContext* handle() const { return ctx_; }
  std::deque<Dav1dPicture>& queue() { return queue_; }

 private:
  friend Result<Av1Decoder, ImageError> open_av1_decoder(unsigned threads, uint64_t frame_limit, Av1Stream stream);
  void close();
  Dav1dContext* ctx_ = nullptr;
  std::deque<Dav1dPicture> queue_;
};

// A frame larger than `frame_limit` pixels (at most kMaxImagePixels) is
// refused before the decoder allocates it. Sequences decode with a frame
// delay of 2; a still picture has one frame, so its decoder keeps one in
// flight and spares the others' memory.
Result<Av1Decoder, ImageError> open_av1_decoder(unsigned threads, uint64_t frame_limit = kMaxImagePixels,
                                                Av1Stream stream = Av1Stream::Sequence);
// Sends a copy of the bytes, queueing every picture the decoder yields meanwhile.
Result<void, ImageError> av1_send_data(Av1Decoder& decoder, std::span<const uint8_t> bytes);
// Asks for one more picture: queued, or none ready yet.
Result<void, ImageError> av1_fetch_picture(Av1Decoder& decoder);
// Gives a picture of a decoder back to dav1d.
void av1_release_picture(Dav1dPicture& picture);
// A view of the picture's planes; valid while the picture is.
Result<YuvImage, ImageError> av1_picture_to_yuv(const Dav1dPicture& picture);

// A picture taken off a decoder's queue, given back to dav1d when it goes.
struct Av1PictureRelease {
  void operator()(Dav1dPicture* picture) const;
};
using Av1PicturePtr = std::unique_ptr<Dav1dPicture, Av1PictureRelease>;
// The oldest queued picture, off the queue; null when none is queued.
Av1PicturePtr av1_take_picture(std::deque<Dav1dPicture>& queue);
// The colour a picture converts with: the container's when it sets a range,
// else the sequence header's matrix and range (matrix 6, limited range,
// without one).
ColorDescription av1_picture_color(const Dav1dPicture& picture, ColorDescription container);

// Where place_av1_picture writes.
struct Av1Placement {
  std::span<uint8_t> canvas;  // B G R A
  uint32_t canvas_width = 0;
  uint32_t canvas_height = 0;
  unsigned conversion_threads = 1;
  bool alpha = false;  // write only the alpha bytes
  // The largest picture the cell may hold; a larger one is refused.
  TileSize limit;
};
enum class Placed : uint8_t { Placed, Nothing };
// Converts the oldest queued picture into the canvas at (x, y), under `lock`
// when one is given.
Result<Placed, ImageError> place_av1_picture(std::deque<Dav1dPicture>& queue, ColorDescription color,
                                             const Av1Placement& where, uint32_t x, uint32_t y,
                                             std::mutex* lock = nullptr);

// Every tile of the item into the canvas (width x height x 4 bytes); for
// the alpha call (range 255) only the alpha bytes. `processors` stands in
// for the machine's count when not 0.
Result<void, ImageError> decode_av1_item(const CodedItem& item, uint32_t width, uint32_t height,
                                         std::span<uint8_t> canvas, ColorDescription color,
                                         unsigned processors = 0);

}  // namespace velk::image
