/*
 * Decodes AV1 pictures through dav1d, bound at run time, and places them on a canvas of four bytes
 * a pixel. Data goes in with av1_send_data, av1_fetch_picture moves finished pictures to the
 * decoder's queue, and place_av1_picture takes one off, checks its size, converts it and writes it
 * at its position. For a coded item, decode_av1_item plans the threads, and workers draw tile
 * numbers from a shared counter, opening a decoder for each tile. A picture in the queue or in an
 * Av1PicturePtr owns one dav1d reference. open_av1_decoder must succeed first, since it binds the
 * library.
 */
#include "image/decode/av1.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "image/image_size.h"
#include "image/messages.h"
#include "image/system_codecs.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"
#include "native/system_library.h"

namespace velk::image {
namespace {

// clang-format off
#define VELK_DAV1D_ENTRIES(X)                                                                     \
  X(dav1d_default_settings) X(dav1d_open) X(dav1d_close) X(dav1d_send_data) X(dav1d_get_picture) \
  X(dav1d_picture_unref) X(dav1d_data_create) X(dav1d_data_unref)
// clang-format on
VELK_SYSTEM_API(Dav1dApi, native::SystemLibrary::Dav1d, VELK_DAV1D_ENTRIES)

// Bound by open_av1_decoder before any decoder or picture exists.
const Dav1dApi& dav1d() { return *Dav1dApi::get(); }

ImageError decoding_failed(int code) {
  return format_image_message(ImageMsg::DecodeAv1DecodingFailed, {{"e", double(code)}});
}

ImageError plain(const char* detail) { return codec_error("AV1", detail); }

}  // namespace

void av1_release_picture(Dav1dPicture& picture) { dav1d().dav1d_picture_unref(&picture); }

void Av1PictureRelease::operator()(Dav1dPicture* picture) const {
  av1_release_picture(*picture);
  delete picture;
}

// The struct is copied but not its reference: popping the queue entry runs no release, so the one
// reference passes to the returned pointer.
Av1PicturePtr av1_take_picture(std::deque<Dav1dPicture>& queue) {
  if (queue.empty()) return nullptr;
  Av1PicturePtr picture(new Dav1dPicture(queue.front()));
  queue.pop_front();
  return picture;
}

ColorDescription av1_picture_color(const Dav1dPicture& picture, ColorDescription container) {
  // A range set by the container means its whole description stands. Otherwise matrix and range
  // come from the sequence header, with fixed values when the picture has none, and the other
  // fields stay as given.
  if (container.range != kRangeUnset) return container;
  container.matrix = picture.seq_hdr ? uint16_t(picture.seq_hdr->mtrx) : 6;
  container.range = picture.seq_hdr && picture.seq_hdr->color_range != 0 ? 1 : 0;
  return container;
}

unsigned av1_decoder_threads(unsigned n) { return n < 3 ? 2 : std::min(n, 256u); }

// One tile gets a single worker with all processors; several tiles share them, with at most half
// as many workers as processors and no more than tiles. Eight processors and 20 tiles give 4
// workers; one processor still gives 1.
Av1ThreadPlan av1_thread_plan(size_t tiles, unsigned processors) {
  const unsigned p = std::max(processors, 1u);
  if (tiles == 0) fatal("av1_thread_plan: an item without tiles");
  if (tiles == 1) return {1, p, p};
  const unsigned workers = unsigned(std::max<size_t>(1, std::min<size_t>(p / 2, tiles)));
  return {workers, 2, 1};
}

Av1Decoder::Av1Decoder(Av1Decoder&& o) noexcept : ctx_(o.ctx_), queue_(std::move(o.queue_)) {
  o.ctx_ = nullptr;
  // A moved-from deque may still hold entries; clearing it keeps the pictures from being released
  // by both decoders.
  o.queue_.clear();
}

Av1Decoder& Av1Decoder::operator=(Av1Decoder&& o) noexcept {
  if (this != &o) {
    close();
    ctx_ = o.ctx_;
    queue_ = std::move(o.queue_);
    o.ctx_ = nullptr;
    o.queue_.clear();
  }
  return *this;
}

Av1Decoder::~Av1Decoder() { close(); }

void Av1Decoder::close() {
  for (auto& p : queue_) av1_release_picture(p);
  queue_.clear();
  // dav1d_close sets the pointer to null, so closing again does nothing.
  if (ctx_) dav1d().dav1d_close(&ctx_);
}

namespace {

std::atomic<CodecLogSink> g_codec_log{nullptr};

// dav1d's lines to the host's sink, without their line break; its default
// logger writes them to standard error.
void dav1d_log_line(void*, const char* format, va_list args) {
  // Loaded once, so that the pointer tested is the pointer called even if another thread changes
  // the sink meanwhile.
  const CodecLogSink sink = g_codec_log.load(std::memory_order_acquire);
  if (!sink) return;
  char line[512];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n <= 0) return;
  // vsnprintf returns the length it wanted, not what fitted: 600 is cut to the 511 characters in
  // the buffer.
  std::string_view text(line, std::min<size_t>(size_t(n), sizeof line - 1));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  sink(text);
}

}  // namespace

void set_codec_log_sink(CodecLogSink sink) { g_codec_log.store(sink, std::memory_order_release); }

Result<Av1Decoder, ImageError> open_av1_decoder(unsigned threads, uint64_t frame_limit, Av1Stream stream) {
  if (!Dav1dApi::get()) return Err(plain("dav1d could not be loaded"));
  Dav1dSettings s;
  dav1d().dav1d_default_settings(&s);
  s.n_threads = int(av1_decoder_threads(threads));
  // A delay of 1 makes dav1d finish a still picture without waiting for further frames.
  s.max_frame_delay = stream == Av1Stream::Still ? 1 : 2;
  s.logger = Dav1dLogger{nullptr, dav1d_log_line};
  // No frame may be larger than a canvas can be, nor than its item says.
  s.frame_size_limit = unsigned(std::clamp<uint64_t>(frame_limit, 1, kMaxImagePixels));
  Av1Decoder d;
  const int r = dav1d().dav1d_open(&d.ctx_, &s);
  if (r < 0) return Err(decoding_failed(r));
  return d;
}

// No picture yet counts as success, so callers must look at the queue to learn whether one came.
Result<void, ImageError> av1_fetch_picture(Av1Decoder& decoder) {
  if (!decoder.handle()) return Err(plain("closed"));
  Dav1dPicture pic{};
  const int r = dav1d().dav1d_get_picture(decoder.handle(), &pic);
  if (r == 0) decoder.queue().push_back(pic);
  else if (r != kAv1TryAgain) return Err(decoding_failed(r));
  return {};
}

// Copies the bytes into a buffer of dav1d's, so the caller's need not outlive the call. While
// dav1d refuses input, a picture is fetched to make room; such pictures stay in the queue.
Result<void, ImageError> av1_send_data(Av1Decoder& decoder, std::span<const uint8_t> bytes) {
  if (!decoder.handle()) return Err(plain("closed"));
  Dav1dData data{};
  uint8_t* buffer = dav1d().dav1d_data_create(&data, bytes.size());
  if (!buffer) return Err(plain("out of memory"));
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  // Frees the data on every return. After dav1d has taken it, the struct is empty and this does
  // nothing.
  struct Release {
    Dav1dData& d;
    ~Release() { dav1d().dav1d_data_unref(&d); }
  } release{data};
  int r = dav1d().dav1d_send_data(decoder.handle(), &data);
  while (r == kAv1TryAgain) {
    VELK_TRY(av1_fetch_picture(decoder));
    r = dav1d().dav1d_send_data(decoder.handle(), &data);
  }
  if (r != 0) return Err(decoding_failed(r));
  return {};
}

// The planes returned are views into the picture's buffers, so the picture must outlive the
// YuvImage.
Result<YuvImage, ImageError> av1_picture_to_yuv(const Dav1dPicture& pic) {
  const uint64_t w = uint64_t(std::max(pic.p.w, 0)), h = uint64_t(std::max(pic.p.h, 0));
  YuvImage img;
  uint64_t chroma_rows = 0;
  switch (pic.p.layout) {
    case DAV1D_PIXEL_LAYOUT_I400: break;
    case DAV1D_PIXEL_LAYOUT_I420:
      img.chroma = ChromaSubsampling{2, 2};
      chroma_rows = (h + 1) / 2;
      break;
    case DAV1D_PIXEL_LAYOUT_I422:
      img.chroma = ChromaSubsampling{2, 1};
      chroma_rows = h;
      break;
    case DAV1D_PIXEL_LAYOUT_I444:
      img.chroma = ChromaSubsampling{1, 1};
      chroma_rows = h;
      break;
    default: return Err(plain("unknown pixel layout"));
  }
  auto plane = [&](const void* data, ptrdiff_t stride, uint64_t rows) -> std::optional<YuvPlane> {
    // Missing data is accepted only where no rows are due, as for the chroma of I400.
    if (!data || stride < 1) {
      if (rows == 0) return YuvPlane{};
      return std::nullopt;
    }
    return YuvPlane{{static_cast<const uint8_t*>(data), size_t(uint64_t(stride) * rows)}, uint64_t(stride)};
  };
  auto y = plane(pic.data[0], pic.stride[0], h);
  auto u = plane(pic.data[1], pic.stride[1], chroma_rows);
  auto v = plane(pic.data[2], pic.stride[1], chroma_rows);
  if (!y || !u || !v) return Err(plain("missing plane"));
  img.y = *y;
  img.u = *u;
  img.v = *v;
  img.width = w;
  img.height = h;
  img.bit_depth = uint32_t(pic.p.bpc);
  img.chroma_centered = true;
  return img;
}

Result<Placed, ImageError> place_av1_picture(std::deque<Dav1dPicture>& queue, ColorDescription color,
                                             const Av1Placement& where, uint32_t x, uint32_t y, std::mutex* lock) {
  const Av1PicturePtr pic = av1_take_picture(queue);
  if (!pic) return Placed::Nothing;
  VELK_TRY_ASSIGN(YuvImage img, av1_picture_to_yuv(*pic));
  // The bitstream, not the container, sets the frame size: hold it to the cell.
  if (const std::string_view fault = picture_size_fault(where.limit, img.width, img.height); !fault.empty())
    return Err(codec_error("AV1", fault));
  if (img.bit_depth < 8 || img.bit_depth > 16) return Err(plain("unknown pixel layout"));

  const ColorDescription used = av1_picture_color(*pic, color);
  const uint16_t matrix = used.matrix;
  const bool full = used.range == 1;
  // Cut at the canvas edge: a 64-wide picture at x 960 on a canvas 1000 wide copies 40 columns.
  // Testing x first keeps the subtraction from wrapping.
  const uint64_t copy_w = x < where.canvas_width ? std::min<uint64_t>(img.width, where.canvas_width - x) : 0;
  const uint64_t copy_h = y < where.canvas_height ? std::min<uint64_t>(img.height, where.canvas_height - y) : 0;
  const size_t canvas_row = size_t(where.canvas_width) * 4;
  std::unique_lock<std::mutex> guard;
  if (where.alpha) {
    // Only byte 3 of each pixel is written, so colour already there stays. The conversion runs
    // before the lock is taken, so workers wait for each other only while copying.
    const auto alpha = convert_yuv_alpha(img, full);
    if (lock) guard = std::unique_lock(*lock);
    for (uint64_t r = 0; r < copy_h; ++r) {
      uint8_t* dst = where.canvas.data() + (y + r) * canvas_row + size_t(x) * 4 + 3;
      const uint8_t* src = alpha.data() + r * img.width;
      for (uint64_t i = 0; i < copy_w; ++i) dst[i * 4] = src[i];
    }
  } else {
    // Tiles own disjoint cells of the canvas: each converts into its own.
    if (copy_w == 0 || copy_h == 0) return Placed::Placed;
    const size_t at = size_t(y) * canvas_row + size_t(x) * 4;
    convert_yuv_into(img, matrix, full, where.conversion_threads,
                     {where.canvas.subspan(at), canvas_row, copy_w, copy_h});
  }
  return Placed::Placed;
}

namespace {

// One item's state, shared by reference among its workers; it lives on the stack of
// decode_av1_item, which joins them before it returns.
struct TileJob {
  const CodedItem& item;
  ColorDescription color;
  Av1Placement where;
  unsigned decoder_threads;
  uint32_t columns;
  std::vector<uint32_t> sources;  // heif_tile_sources: repeats are copied after
  std::atomic<size_t> next{0};
  std::mutex canvas_lock;
  std::mutex error_lock;
  std::optional<ImageError> error;
};

Result<void, ImageError> decode_tile(TileJob& job, size_t t) {
  // Tiles run row by row: with 4 columns, tile 5 lies at column 1 of row 1, counting from 0.
  const uint32_t x = uint32_t(t % job.columns) * job.item.tile_width;
  const uint32_t y = uint32_t(t / job.columns) * job.item.tile_height;
  // A copy of its own, because the size limit can differ by tile while the job is shared.
  Av1Placement where = job.where;
  where.limit = t < job.item.tile_sizes.size() ? job.item.tile_sizes[t]
                                                : TileSize{job.item.tile_width, job.item.tile_height};
  VELK_TRY_ASSIGN(Av1Decoder decoder,
                  open_av1_decoder(job.decoder_threads, uint64_t(where.limit.width) * where.limit.height,
                                   Av1Stream::Still));
  VELK_TRY(av1_send_data(decoder, job.item.tiles[t]));
  VELK_TRY(av1_fetch_picture(decoder));
  VELK_TRY_ASSIGN(Placed placed, place_av1_picture(decoder.queue(), job.color, where, x, y, &job.canvas_lock));
  if (placed == Placed::Nothing) {
    // The first fetch may find no picture ready; one more is tried before the tile counts as
    // failed.
    VELK_TRY(av1_fetch_picture(decoder));
    VELK_TRY_ASSIGN(placed, place_av1_picture(decoder.queue(), job.color, where, x, y, &job.canvas_lock));
    if (placed == Placed::Nothing) return Err(image_error(ImageMsg::DecodeAv1ReturnedNoPicture));
  }
  return {};
}

void store_tile_error(TileJob& job, ImageError e) {
  std::lock_guard g(job.error_lock);
  job.error = std::move(e);
}

void av1_tile_worker(TileJob& job) {
  for (;;) {
    // The atomic step gives each tile to one worker only.
    const size_t t = job.next.fetch_add(1);
    if (t >= job.item.tiles.size()) return;
    // A tile that repeats another is left for copy_repeated_tiles.
    if (job.sources[t] != t) continue;
    if (job.item.cancelled()) return store_tile_error(job, image_error(ImageMsg::DecodeCancelled));
    auto r = decode_tile(job, t);
    if (!r) {
      store_tile_error(job, std::move(r).error());
      return;
    }
  }
}

}  // namespace

Result<void, ImageError> decode_av1_item(const CodedItem& item, uint32_t width, uint32_t height,
                                         std::span<uint8_t> canvas, ColorDescription color, unsigned processors) {
  if (item.codec != HeifCodec::Av1)
    return Err(format_image_message(ImageMsg::DecodeItemNotSupported, {{"value", std::string("hvc1")}}));
  if (item.tiles.empty()) fatal("decode_av1_item: an item without tiles");
  if (canvas.size() != size_t(width) * height * 4) fatal("decode_av1_item: a canvas of another size");
  const uint32_t columns = item.grid ? item.grid->columns : 1;
  if (columns == 0) fatal("decode_av1_item: a grid without columns");
  const Av1ThreadPlan plan = av1_thread_plan(item.tiles.size(), processors ? processors : os::processor_count());
  const bool alpha = color.range == kRangeAlpha;
  if (alpha) color.range = kRangeUnset;  // the alpha picture's own range flag decides
  TileJob job{item, color, {canvas, width, height, plan.conversion_threads, alpha, {}}, plan.decoder_threads,
              columns, heif_tile_sources(item, width, height)};
  if (plan.workers == 1) {
    av1_tile_worker(job);
  } else {
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < plan.workers; ++i) workers.emplace_back(av1_tile_worker, std::ref(job));
    // Joining makes it valid to read job.error without its lock, and completes the tiles that the
    // repeats are copied from.
    for (auto& w : workers) w.join();
  }
  if (job.error) return Err(std::move(*job.error));
  copy_repeated_tiles(item, job.sources, canvas, width, height, alpha);
  return {};
}

}  // namespace velk::image
