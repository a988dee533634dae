// The canvas a decoder fills and the decoded image made from it. Pictures of
// ordinary size live in memory; larger ones go to a mapped temporary file, of
// which the caller gets a reduced copy while the full-size mapping stays in a
// small process-wide list for the page loader to cut sharp regions from.
// What a canvas needs of the decode comes in its DecodeContext.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/decode_context.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "image/image_size.h"
#include "kit/core/result.h"

namespace velk::image {

class CanvasMapping;

// A canvas larger than this, in bytes, side or pixels, is mapped.
inline constexpr uint64_t kMaxMemoryCanvasBytes = uint64_t(1) << 32;
// Free space a mapped canvas leaves on its volume beyond its own bytes.
inline constexpr uint64_t kCanvasFreeSpaceReserve = uint64_t(1) << 31;
// Mapped canvases kept alive at once.
inline constexpr size_t kLiveCanvasLimit = 2;

// A finished picture too large for memory, at full size: 4 bytes per pixel
// (B G R A, premultiplied), rows packed, mapped read-only. Shared by the live
// list, the kept-canvas slots and the page loader; the mapping and its file go
// with the last reference.
class MappedCanvas {
 public:
  MappedCanvas(std::unique_ptr<CanvasMapping> mapping, const CanvasKey& key, uint32_t width, uint32_t height);
  ~MappedCanvas();
  MappedCanvas(const MappedCanvas&) = delete;
  MappedCanvas& operator=(const MappedCanvas&) = delete;

  std::span<const uint8_t> pixels() const { return pixels_; }
  const CanvasKey& key() const { return key_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  std::unique_ptr<CanvasMapping> mapping_;
  std::span<const uint8_t> pixels_;
  CanvasKey key_;
  uint32_t width_;
  uint32_t height_;
};

// A decoder's output buffer while it is filled: zero bytes in memory, or a
// read-write mapping of a temporary file. Dropping it releases either.
class ImageCanvas {
 public:
  ImageCanvas(ImageCanvas&&) noexcept;
  ImageCanvas& operator=(ImageCanvas&&) noexcept;
  ~ImageCanvas();

  std::span<uint8_t> bytes();
  bool is_mapped() const { return mapping_ != nullptr; }

 private:
  friend Result<ImageCanvas, ImageError> allocate_canvas(const DecodeContext&, std::optional<uint64_t>, uint32_t,
                                                         uint32_t);
  friend Result<DecodedImage, ImageError> finish_canvas(const DecodeContext&, ImageCanvas, uint32_t, uint32_t);
  explicit ImageCanvas(PixelBytes memory);
  explicit ImageCanvas(std::unique_ptr<CanvasMapping> mapping);

  PixelBytes memory_;
  std::unique_ptr<CanvasMapping> mapping_;
};

// A zero-filled buffer of `length` bytes (empty for 0): a recycled canvas of
// exactly that size when one is kept (its pages are already the process's,
// so only the fill is paid), else fresh memory from the system, which is
// zero already and is not filled again; large ones on huge pages.
PixelBytes zeroed_byte_buffer(size_t length);

// Storage written before it is read (its bytes are undefined until then);
// a large one on huge pages, as zeroed_byte_buffer's.
std::unique_ptr<uint8_t[]> unfilled_byte_buffer(size_t length);

// Writes a zero into every page of `bytes` from worker threads: a fresh
// page is cleared by the system at its first touch, and a decoder that
// fills a large buffer on one thread would otherwise pay for all of them
// there. Called by such a decoder on its buffer (a canvas in memory, not a
// mapped one) before it fills it.
void touch_pages_in_parallel(std::span<uint8_t> bytes);

// The pool of recently freed canvases: pages of a book are mostly of one
// size, so the next page's canvas can be the last one's memory. It keeps
// buffers of one size only (a buffer of another size empties it), at most
// kRecycledCanvasLimit of them and kRecycledCanvasBytes in all; buffers
// below kRecycleFromBytes are left to the allocator.
inline constexpr size_t kRecycledCanvasLimit = 2;
inline constexpr uint64_t kRecycledCanvasBytes = uint64_t(512) << 20;
inline constexpr size_t kRecycleFromBytes = size_t(1) << 20;
// recycle_canvas (decoded_image.h) hands a picture's pixels back.
// Canvases kept now; empties the pool.
size_t recycled_canvas_count();
void drop_recycled_canvases();

// A zero-filled canvas for a width x height picture of `byte_count` bytes
// (width x height x 4; none when that multiplication overflowed). Too large
// for memory, it is mapped, which needs the context's canvas folder and the
// free space; every refusal is decode-image-too-large-x.
Result<ImageCanvas, ImageError> allocate_canvas(const DecodeContext& context, std::optional<uint64_t> byte_count,
                                                uint32_t width, uint32_t height);

// What allocate_canvas would refuse as decode-image-too-large-x, told
// without allocating: decoders ask it before they check the length of their
// data, so a huge declared size is reported as too large, not as cut short.
Result<void, ImageError> check_canvas_size(const DecodeContext& context, std::optional<uint64_t> byte_count,
                                           uint32_t width, uint32_t height);

// The filled canvas as a decoded image of full size width x height, pending
// orientation 1, no flags, no half-float plane. A mapped canvas becomes a
// MappedCanvas under the context's key in the live list and in the context's
// kept slot, and the image holds its reduced copy for the context's copy
// target; a mapping the system will not turn read-only is released and
// refused as decode-image-too-large-x.
Result<DecodedImage, ImageError> finish_canvas(const DecodeContext& context, ImageCanvas canvas, uint32_t width,
                                               uint32_t height);

// The size of the in-memory copy standing for a mapped picture: within the
// memory limits, never larger than the picture, and no larger than needed to
// cover a fit target.
ImageSize reduced_canvas_size(uint32_t width, uint32_t height, const DecodeTarget& target);

// The live mapping of `key`, made the newest, or null.
MappedCanvasRef find_live_canvas(const CanvasKey& key);
size_t live_canvas_count();

}  // namespace velk::image
