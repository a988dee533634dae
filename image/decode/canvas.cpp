/*
 * Gives a decoder a zero-filled buffer and turns the filled buffer into a DecodedImage.
 * allocate_canvas chooses memory or a mapped temporary file by size; the decoder writes through
 * bytes(); finish_canvas then moves a memory buffer into the image, or locks the mapping
 * read-only, puts it in the live list and returns a reduced copy. Two process-wide lists, each
 * under its own mutex, hold the live mappings and the memory buffers kept for reuse. Disk access
 * goes through a replaceable CanvasFileSystem.
 */
#include "image/decode/canvas.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "image/decode/internal/canvas_file.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/internal/workers.h"
#include "image/messages.h"
#include "image/scale.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

// Null selects the native file system. The pointer is not owned, so what it points at must outlive
// its use here.
std::atomic<const CanvasFileSystem*> g_file_system{nullptr};
std::atomic<uint64_t> g_temp_counter{0};

std::mutex g_live_mutex;
std::vector<MappedCanvasRef> g_live;  // newest last

ImageError too_large(uint32_t width, uint32_t height) {
  return format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(width)}, {"height", double(height)}});
}

// Process id and counter together keep names apart between processes and within one: folder
// "/tmp", process 41 and n 3 give "/tmp/velkimage-41-3.tmp". An empty folder gives a bare relative
// name.
std::string canvas_file_path(const std::string& folder, uint64_t n) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += fmt::format("velkimage-{}-{}.tmp", os::process_id(), n);
  return path;
}

bool fits_memory(uint64_t byte_count, uint32_t width, uint32_t height) {
  return byte_count <= kMaxMemoryCanvasBytes && fits_in_memory(width, height);
}

// The folder a canvas of `byte_count` bytes may be mapped in, or none.
const std::optional<std::string>* mapping_folder(const DecodeContext& context, uint64_t byte_count) {
  const std::optional<std::string>& folder = context.settings.canvas_folder;
  if (!folder) return nullptr;
  // Free space that cannot be read counts as a refusal, not as enough room.
  const std::optional<uint64_t> free = canvas_file_system().free_bytes(*folder);
  // The first comparison keeps the subtraction from wrapping below zero. With the 2 GiB reserve, a
  // 5 GiB canvas is refused at 6 GiB free and accepted at 7 GiB.
  if (!free || *free < byte_count || *free - byte_count < kCanvasFreeSpaceReserve) return nullptr;
  return &folder;
}

std::unique_ptr<CanvasMapping> map_canvas(const DecodeContext& context, uint64_t byte_count) {
  const std::optional<std::string>* folder = mapping_folder(context, byte_count);
  if (!folder) return nullptr;
  // Relaxed order is enough: only the uniqueness of the number matters, and no other data is
  // published with it.
  const uint64_t n = g_temp_counter.fetch_add(1, std::memory_order_relaxed);
  return canvas_file_system().create_mapping(canvas_file_path(**folder, n), byte_count);
}

// Puts `canvas` in the live list in place of any mapping of the same page,
// keeping the newest two; what leaves is released after the lock.
void add_live(MappedCanvasRef canvas) {
  // Declared outside the locked block so that a mapping losing its last reference here is torn
  // down without holding up other users of the list.
  std::vector<MappedCanvasRef> released;
  {
    std::lock_guard lock(g_live_mutex);
    for (auto it = g_live.begin(); it != g_live.end();) {
      if ((*it)->key() == canvas->key()) {
        released.push_back(std::move(*it));
        it = g_live.erase(it);
      } else {
        ++it;
      }
    }
    g_live.push_back(std::move(canvas));
    while (g_live.size() > kLiveCanvasLimit) {
      released.push_back(std::move(g_live.front()));
      g_live.erase(g_live.begin());
    }
  }
}

// The negated test also sends NaN to 0. Both bounds are checked before the cast because converting
// an out-of-range double to an integer is undefined.
uint32_t clamp_u32(double v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

}  // namespace

const CanvasFileSystem& canvas_file_system() {
  // Acquire pairs with the release store in set_canvas_file_system, so a thread that sees the
  // pointer also sees the object's contents.
  const CanvasFileSystem* fs = g_file_system.load(std::memory_order_acquire);
  return fs ? *fs : native_canvas_file_system();
}

void set_canvas_file_system(const CanvasFileSystem* fs) { g_file_system.store(fs, std::memory_order_release); }

// pixels_ reads the member mapping_, not the parameter, which has been moved from by then; this
// relies on mapping_ being declared before pixels_. The mapping must not be null.
MappedCanvas::MappedCanvas(std::unique_ptr<CanvasMapping> mapping, const CanvasKey& key, uint32_t width,
                           uint32_t height)
    : mapping_(std::move(mapping)), pixels_(mapping_->bytes()), key_(key), width_(width), height_(height) {}

// Defined here because the header only forward-declares CanvasMapping, and destroying its
// unique_ptr needs the complete type. The same holds for ImageCanvas's moves and destructor.
MappedCanvas::~MappedCanvas() = default;

ImageCanvas::ImageCanvas(PixelBytes memory) : memory_(std::move(memory)) {}
ImageCanvas::ImageCanvas(std::unique_ptr<CanvasMapping> mapping) : mapping_(std::move(mapping)) {}
ImageCanvas::ImageCanvas(ImageCanvas&&) noexcept = default;
ImageCanvas& ImageCanvas::operator=(ImageCanvas&&) noexcept = default;
ImageCanvas::~ImageCanvas() = default;

std::span<uint8_t> ImageCanvas::bytes() { return mapping_ ? mapping_->bytes() : std::span<uint8_t>(memory_); }

namespace {

std::mutex g_recycled_mutex;
std::vector<PixelBytes> g_recycled;  // all of one size, newest last

// Looking at the last buffer is enough, since the pool holds a single size. The buffer still
// contains its old pixels, so the caller has to clear it.
std::optional<PixelBytes> take_recycled(size_t length) {
  if (length < kRecycleFromBytes) return std::nullopt;
  std::lock_guard lock(g_recycled_mutex);
  if (g_recycled.empty() || g_recycled.back().size() != length) return std::nullopt;
  PixelBytes out = std::move(g_recycled.back());
  g_recycled.pop_back();
  return out;
}

}  // namespace

void recycle_canvas(PixelBytes pixels) {
  const size_t length = pixels.size();
  if (length < kRecycleFromBytes || length > kRecycledCanvasBytes) return;
  std::vector<PixelBytes> released;  // freed after the lock
  std::lock_guard lock(g_recycled_mutex);
  if (!g_recycled.empty() && g_recycled.back().size() != length) released.swap(g_recycled);
  // The byte limit can bite before the count: two 200 MiB buffers fit in 512 MiB, but a second 300
  // MiB one would make 600 and is dropped.
  if (g_recycled.size() >= kRecycledCanvasLimit || (g_recycled.size() + 1) * length > kRecycledCanvasBytes) {
    released.push_back(std::move(pixels));
    return;
  }
  g_recycled.push_back(std::move(pixels));
}

size_t recycled_canvas_count() {
  std::lock_guard lock(g_recycled_mutex);
  return g_recycled.size();
}

void drop_recycled_canvases() {
  // Declared before the lock, so it is destroyed after the unlock and the memory is freed outside
  // the mutex.
  std::vector<PixelBytes> released;
  std::lock_guard lock(g_recycled_mutex);
  released.swap(g_recycled);
}

void touch_pages_in_parallel(std::span<uint8_t> bytes) {
  constexpr size_t kPage = 4096, kBlock = size_t(2) << 20;
  // A few blocks are not worth the threads.
  if (bytes.size() < 4 * kBlock) return;
  // The block count rounds up: 9 MiB gives five blocks of 2 MiB, the last half full. Blocks do not
  // overlap, so the workers never write the same byte.
  detail::for_each_on_workers((bytes.size() + kBlock - 1) / kBlock, [&](size_t b) {
    const size_t end = std::min(bytes.size(), (b + 1) * kBlock);
    for (size_t at = b * kBlock; at < end; at += kPage) bytes[at] = 0;
  });
}

namespace {

// A buffer this large asks for huge pages before its first touch.
void advise_if_large(void* data, size_t length) {
  constexpr size_t kHugePagesFrom = size_t(4) << 20;
  if (length >= kHugePagesFrom) os::advise_huge_pages(data, length);
}

}  // namespace

std::unique_ptr<uint8_t[]> unfilled_byte_buffer(size_t length) {
  auto out = std::make_unique_for_overwrite<uint8_t[]>(length);
  advise_if_large(out.get(), length);
  return out;
}

PixelBytes zeroed_byte_buffer(size_t length) {
  if (auto reused = take_recycled(length)) {
    // Reused memory is the only kind that needs the fill.
    std::fill(reused->begin(), reused->end(), uint8_t(0));
    return std::move(*reused);
  }
  // Fresh storage is zero (ZeroedAllocator) and resize writes nothing.
  PixelBytes out;
  // reserve obtains the storage without touching its elements, so the huge-page advice comes
  // first. The resize stays within that capacity and therefore keeps the advised block.
  out.reserve(length);
  advise_if_large(out.data(), length);
  out.resize(length);
  return out;
}

Result<ImageCanvas, ImageError> allocate_canvas(const DecodeContext& context, std::optional<uint64_t> byte_count,
                                                uint32_t width, uint32_t height) {
  if (!byte_count) return Err(too_large(width, height));
  if (fits_memory(*byte_count, width, height)) {
    try {
      return ImageCanvas(zeroed_byte_buffer(static_cast<size_t>(*byte_count)));
    } catch (const std::bad_alloc&) {
      // A failed allocation is reported as too large; it does not fall through to a mapped file.
      return Err(too_large(width, height));
    }
  }
  std::unique_ptr<CanvasMapping> mapping = map_canvas(context, *byte_count);
  if (!mapping) return Err(too_large(width, height));
  return ImageCanvas(std::move(mapping));
}

Result<void, ImageError> check_canvas_size(const DecodeContext& context, std::optional<uint64_t> byte_count,
                                           uint32_t width, uint32_t height) {
  if (!byte_count) return Err(too_large(width, height));
  // Nothing is reserved by this answer: disk space can shrink before allocate_canvas runs, which
  // may then still refuse.
  if (fits_memory(*byte_count, width, height) || mapping_folder(context, *byte_count)) return {};
  return Err(too_large(width, height));
}

Result<DecodedImage, ImageError> finish_canvas(const DecodeContext& context, ImageCanvas canvas, uint32_t width,
                                               uint32_t height) {
  DecodedImage image;
  image.full_width = width;
  image.full_height = height;
  if (!canvas.mapping_) {
    // The scan has to come before the move on the next line, which takes the pixels out of the
    // canvas.
    image.opaque = detail::all_opaque(canvas.memory_);
    image.pixels = std::move(canvas.memory_);
    image.stored_width = width;
    image.stored_height = height;
    return image;
  }

  // A view the system will not protect is given up like any other refusal of
  // the disk: the picture cannot be held, and the viewer goes on.
  if (!canvas.mapping_->make_read_only()) return Err(too_large(width, height));
  auto mapped = std::make_shared<const MappedCanvas>(std::move(canvas.mapping_), context.canvas, width, height);
  add_live(mapped);
  // The kept slot holds its own reference, so the mapping survives being pushed out of the live
  // list.
  if (context.kept) *context.kept = mapped;

  const ImageSize copy = reduced_canvas_size(width, height, context.copy_target);
  // The local `mapped` reference keeps this view valid even if another thread evicts the canvas
  // from the live list during the resize.
  const PixelView view{mapped->pixels(), width, height};
  try {
    image.pixels = resize_area_rect(view, 0, 0, width, height, copy.width, copy.height,
                                    AreaRect{0, 0, copy.width, copy.height});
  } catch (const std::bad_alloc&) {
    return Err(too_large(width, height));
  }
  image.opaque = detail::all_opaque(image.pixels);
  image.stored_width = copy.width;
  image.stored_height = copy.height;
  return image;
}

ImageSize reduced_canvas_size(uint32_t width, uint32_t height, const DecodeTarget& target) {
  const double w = width;
  const double h = height;
  double s = 1.0;
  // The larger ratio makes the copy cover the target on both sides: 100000 x 50000 for 1000 x 1000
  // gives 0.01 and 0.02, so 0.02 and a copy of 2000 x 1000, unless the memory scale is smaller.
  // Without fit the target's sides are ignored.
  if (target.fit) s = std::max(target.width / w, target.height / h);
  s = std::min({s, in_memory_scale(w, h), 1.0});
  const uint32_t cw = clamp_u32(std::ceil(w * s));
  const uint32_t ch = clamp_u32(std::ceil(h * s));
  // Rounding up keeps the target covered but can step just past a size limit; then both sides are
  // rounded down instead, to no less than 1.
  if (check_image_size(cw, ch).ok() && cw <= width && ch <= height) return {cw, ch};
  return {std::max<uint32_t>(clamp_u32(std::floor(w * s)), 1), std::max<uint32_t>(clamp_u32(std::floor(h * s)), 1)};
}

MappedCanvasRef find_live_canvas(const CanvasKey& key) {
  std::lock_guard lock(g_live_mutex);
  for (auto it = g_live.begin(); it != g_live.end(); ++it) {
    if ((*it)->key() == key) {
      // The reference is copied before the erase, which would otherwise drop the list's hold on
      // the canvas. Returning at once avoids using the invalidated iterator.
      MappedCanvasRef hit = *it;
      g_live.erase(it);
      g_live.push_back(hit);
      return hit;
    }
  }
  return nullptr;
}

size_t live_canvas_count() {
  std::lock_guard lock(g_live_mutex);
  return g_live.size();
}

}  // namespace velk::image
