/*
 * Decodes the coded tiles of a HEIF item, through FFmpeg or the Windows decoder, and puts them
 * together on one canvas of 4 bytes per pixel. Both paths build an ItemJob whose workers draw tile
 * numbers from a shared counter, decode, and convert each picture at its place in the grid.
 * Repeated tiles are skipped by the workers and copied once all of them have finished without
 * error. The first part holds the shared rules: the thread plan, clipping at the canvas edge, and
 * which source decides the colour matrix and range.
 */
#include "image/decode/heic_items.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"

namespace velk::image {

// Several tiles are spread over workers with single-threaded steps: 20 tiles on 8 processors give
// {8, 1, 1}. With one tile there is nothing to spread, so the threads go to the work inside it:
// {1, 0, 8}. A processor count of 0 is taken as 1.
HeicThreadPlan heic_thread_plan(size_t tiles, unsigned processors) {
  const unsigned p = std::max(processors, 1u);
  if (tiles <= 1) return {1, 0, p};
  return {unsigned(std::min<size_t>(tiles, p)), 1, 1};
}

void place_tile(std::span<const uint8_t> pixels, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                std::span<uint8_t> canvas, uint32_t canvas_width, uint32_t canvas_height) {
  // Tiles are clipped at the canvas edge: at y = 64, a 64-row tile on a 100-row canvas gives 36
  // rows. An origin at or past the edge gives 0 instead of wrapping the unsigned subtraction.
  const uint64_t rows = std::min<uint64_t>(h, y < canvas_height ? canvas_height - y : 0);
  const uint64_t columns = std::min<uint64_t>(w, x < canvas_width ? canvas_width - x : 0);
  if (rows == 0 || columns == 0) return;
  const uint64_t area = std::max<uint64_t>(uint64_t(w) * h, 1);
  // The bytes per pixel follow from the buffer's size. 4 means whole colour pixels; with another
  // count, the first byte of each pixel is taken as alpha.
  const uint64_t b = pixels.size() / area;
  if (b == 0 || canvas.size() < uint64_t(canvas_width) * canvas_height * 4)
    fatal("place_tile: a tile or canvas smaller than its size");
  for (uint64_t r = 0; r < rows; ++r) {
    uint8_t* dst = canvas.data() + ((y + r) * canvas_width + x) * 4;
    const uint8_t* src = pixels.data() + r * w * b;
    if (b == 4) {
      std::memcpy(dst, src, size_t(columns) * 4);
    } else {
      // Writes only the alpha byte, so colour already on the canvas stays.
      for (uint64_t c = 0; c < columns; ++c) dst[c * 4 + 3] = src[c * b];
    }
  }
}

namespace {
// Null until a decoder is set, which decode_mf_tile reports as unavailable. Atomic because it may
// be set on one thread while another reads it.
std::atomic<MfPictureDecoder> g_mf_decoder{nullptr};
}  // namespace

void set_mf_picture_decoder(MfPictureDecoder decoder) { g_mf_decoder.store(decoder); }
MfPictureDecoder mf_picture_decoder() { return g_mf_decoder.load(); }

// A range given by the item settles both values, and the decoder's are ignored. Otherwise each
// missing value has its own default: matrix 6 and limited range.
ResolvedColor resolve_ffmpeg_color(ColorDescription item, const FfmpegColor& decoder) {
  if (item.range != kRangeUnset) return {item.matrix, item.range == 1};
  return {decoder.matrix ? uint16_t(*decoder.matrix) : uint16_t(6), decoder.full_range.value_or(false)};
}

ResolvedColor resolve_mf_color(ColorDescription item, const SpsColorInfo& sps, std::optional<uint16_t> decoder_matrix,
                               uint8_t decoder_range) {
  if (item.range != kRangeUnset) return {item.matrix, item.range == 1};
  ResolvedColor c;
  // Matrix and range are settled separately, each from the bitstream's SPS first and then from the
  // decoder, so they may come from different sources.
  c.matrix = sps.matrix ? *sps.matrix : decoder_matrix.value_or(6);
  if (sps.full_range) c.full_range = *sps.full_range;
  else c.full_range = decoder_range == 1;
  return c;
}

namespace {

// The planes must hold every sample the conversion reads.
bool planes_cover(const YuvImage& img) {
  const uint64_t sb = img.bit_depth > 8 ? 2 : 1;
  auto covers = [&](const YuvPlane& p, uint64_t columns, uint64_t rows) {
    // The last row needs only its samples, not a full stride: 3 rows of 50 bytes with a stride of
    // 64 need 64 * 2 + 50 = 178 bytes.
    if (rows == 0 || columns == 0) return true;
    return p.stride >= columns * sb && p.data.size() >= p.stride * (rows - 1) + columns * sb;
  };
  if (img.bit_depth < 8 || img.bit_depth > 16 || !covers(img.y, img.width, img.height)) return false;
  if (!img.chroma) return true;
  // Chroma sizes round up: a width of 5 with sx = 2 has 3 chroma columns.
  const uint64_t cw = (img.width + img.chroma->sx - 1) / img.chroma->sx;
  const uint64_t ch = (img.height + img.chroma->sy - 1) / img.chroma->sy;
  return covers(img.u, cw, ch) && covers(img.v, cw, ch);
}

ImageError labelled(std::string_view label, ImageError e) {
  e.text = std::string(label) + ": " + e.text;
  return e;
}

// The state shared by all workers of one item. It refers to the caller's item and canvas, so every
// worker must be joined before the decode call returns.
struct ItemJob {
  const CodedItem& item;
  ColorDescription color;
  std::span<uint8_t> canvas;
  uint32_t width, height, columns;
  HeicThreadPlan plan;
  std::vector<uint32_t> sources;  // heif_tile_sources: repeats are copied after
  // The next tile number to hand out. It runs past the tile count, once for each worker that finds
  // no more work.
  std::atomic<uint64_t> next{0};
  std::mutex canvas_lock;
  std::mutex error_lock;
  std::optional<ImageError> error;

  // A tile without a size of its own is held to the item's common tile size.
  TileSize limit(size_t t) const {
    return t < item.tile_sizes.size() ? item.tile_sizes[t] : TileSize{item.tile_width, item.tile_height};
  }
  void store(ImageError e) {
    std::lock_guard g(error_lock);
    // If several workers fail, the last error stored is the one reported.
    error = std::move(e);
  }
  // Converts a picture and places it at tile t's place.
  Result<void, ImageError> convert_and_place(size_t t, const YuvImage& img, ResolvedColor c, std::string_view label) {
    if (!planes_cover(img)) return Err(codec_error(label, "the picture's planes are incomplete"));
    // In a grid of 4 columns with 512 x 512 tiles, tile 5 is in column 1 of row 1, at x = 512, y =
    // 512.
    const uint32_t x = uint32_t(t % columns) * item.tile_width, y = uint32_t(t / columns) * item.tile_height;
    // Alpha is converted into its own buffer first, so the lock is held only for the copy.
    if (color.range == kRangeAlpha) {
      const PixelBytes pixels = convert_yuv_alpha(img, true);
      std::lock_guard g(canvas_lock);
      place_tile(pixels, uint32_t(img.width), uint32_t(img.height), x, y, canvas, width, height);
      return {};
    }
    // Tiles own disjoint cells of the canvas: each converts into its own.
    const uint64_t rows = y < height ? std::min<uint64_t>(img.height, height - y) : 0;
    // Edge tiles can reach past the canvas, so only the visible part is converted.
    const uint64_t cols = x < width ? std::min<uint64_t>(img.width, width - x) : 0;
    if (rows == 0 || cols == 0) return {};
    if (canvas.size() < uint64_t(width) * height * 4) fatal("convert_and_place: a canvas smaller than its size");
    const size_t row_bytes = size_t(width) * 4;
    // The target starts at the tile's first pixel but steps by the canvas's row length.
    convert_yuv_into(img, c.matrix, c.full_range, plan.conversion_threads,
                     {canvas.subspan(size_t(y) * row_bytes + size_t(x) * 4), row_bytes, cols, rows});
    return {};
  }
};

template <class Worker>
Result<void, ImageError> run_workers(ItemJob& job, Worker worker) {
  if (job.plan.workers <= 1) {
    worker(job);
  } else {
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < job.plan.workers; ++i) threads.emplace_back([&] { worker(job); });
    for (auto& t : threads) t.join();
  }
  // Read without the lock, as all workers have ended by now.
  if (job.error) return Err(std::move(*job.error));
  // Copying must wait until here, because a repeat's source tile may be decoded by another worker.
  copy_repeated_tiles(job.item, job.sources, job.canvas, job.width, job.height, job.color.range == kRangeAlpha);
  return {};
}

void check_call(const CodedItem& item, uint32_t width, uint32_t height, std::span<uint8_t> canvas) {
  // These are caller mistakes, not bad files, so they end the program instead of returning an
  // error. The column count is a divisor when tiles are placed.
  if (canvas.size() != size_t(width) * height * 4) fatal("heic item: a canvas of another size");
  if (item.grid && item.grid->columns == 0) fatal("heic item: a grid without columns");
}

// Each worker opens a decoder of its own and uses it for all the tiles it draws. An error ends
// this worker only; the others go on, but the item still fails.
void ffmpeg_tile_worker(ItemJob& job, const std::shared_ptr<FfmpegApi>& api) {
  const bool h264 = job.item.codec == HeifCodec::H264;
  const char* label = h264 ? "AVCI" : "HEIC";
  const char* display = h264 ? "H.264" : "HEVC";
  // The coded picture may exceed its tile by the coding-block padding: FFmpeg
  // holds it to the canvas limit, the tile check below to its tile.
  auto opened = open_ffmpeg_decoder(api, h264 ? "h264" : "hevc", display, job.plan.decoder_threads, kMaxImagePixels);
  if (!opened) return job.store(labelled(label, std::move(opened).error()));
  FfmpegDecoder decoder = std::move(opened).value();
  for (;;) {
    // The atomic step gives each tile number to exactly one worker.
    const uint64_t t = job.next.fetch_add(1);
    if (t >= job.item.tiles.size()) return;
    if (job.sources[t] != t) continue;
    // Cancelling is noticed between tiles, so a tile already being decoded is finished first.
    if (job.item.cancelled()) return job.store(image_error(ImageMsg::DecodeCancelled));
    auto r = [&]() -> Result<void, ImageError> {
      VELK_TRY_ASSIGN(FfmpegPicture picture, decode_ffmpeg_picture(decoder, job.item.tiles[t], display));
      const TileSize limit = job.limit(t);
      Result<void, ImageError> placed{};
      if (const std::string_view fault = picture_size_fault(limit, picture.image.width, picture.image.height);
          !fault.empty())
        placed = Err(codec_error(label, fault));
      else
        placed = job.convert_and_place(t, picture.image, resolve_ffmpeg_color(job.color, picture.color), label);
      // Comes after the conversion, which is the last use of the picture.
      decoder.unref_frame();
      return placed;
    }();
    // Runs after a failed tile as well as a good one, so nothing buffered carries over to the
    // next.
    decoder.flush();
    if (!r) {
      ImageError e = std::move(r).error();
      // These errors go out as they are; the others get the format's name in front.
      const bool prefixed = e.is(ImageMsg::DecodeHeicPixelFormatNot) || e.kind == ImageErrorKind::Codec;
      return job.store(prefixed ? std::move(e) : labelled(label, std::move(e)));
    }
  }
}

// Works in 64 bits so that the addition cannot wrap, and caps the result at the 32-bit maximum.
uint32_t round_up(uint32_t v, uint32_t m) { return uint32_t(std::min<uint64_t>((uint64_t(v) + m - 1) / m * m, UINT32_MAX)); }

Result<void, ImageError> decode_mf_tile(ItemJob& job, MfPictureDecoder decoder, size_t t) {
  const uint8_t codec = job.item.codec == HeifCodec::H264 ? 1 : 0;
  // The decoder is asked for whole coding blocks: a tile width of 500 becomes 512 for H.264 and
  // 504 for HEVC.
  const uint32_t block = codec == 1 ? 16 : 8;
  const std::span<const uint8_t> bytes = job.item.tiles[t];
  MfDecodeResult result = decoder ? decoder(bytes, round_up(job.item.tile_width, block),
                                            round_up(job.item.tile_height, block), codec)
                                  : MfDecodeResult{MfUnavailable{}};
  if (std::holds_alternative<MfUnavailable>(result))
    return Err(format_image_message(codec == 1 ? ImageMsg::DecodeAvciNoH264 : ImageMsg::DecodeCannotOpenHeicInstall,
                                    {image_app_arg()}));
  if (auto* e = std::get_if<ImageError>(&result))
    return Err(format_image_message(
        codec == 1 ? ImageMsg::DecodeAvciWindowsDecoderFailed : ImageMsg::DecodeHeicWindowsDecoderFailed,
        {{"error", e->text}, image_app_arg()}));
  const MfPicture& picture = std::get<MfPicture>(result);
  VELK_TRY_ASSIGN(std::unique_ptr<UnpackedPicture> unpacked, unpack_mf_picture(picture, codec));
  YuvImage img = unpacked->image;
  SpsColorInfo sps;
  if (codec == 1) {
    // Without chroma, the plane check looks at luma alone.
    if (h264_sps_is_monochrome(bytes)) img.chroma.reset();
  } else {
    sps = read_hevc_sps_color(bytes);
    img.chroma_centered = sps.chroma_centered.value_or(false);
  }
  // Cuts off the padding added by rounding up to whole blocks. A picture smaller than its tile
  // keeps its size.
  img.width = std::min<uint64_t>(job.item.tile_width, img.width);
  img.height = std::min<uint64_t>(job.item.tile_height, img.height);
  return job.convert_and_place(t, img, resolve_mf_color(job.color, sps, picture.matrix, picture.range),
                               codec == 1 ? "AVCI" : "HEIC");
}

}  // namespace

// A processor count of 0 means the system's own count. An item without tiles succeeds and leaves
// the canvas as it was.
Result<void, ImageError> decode_ffmpeg_item(std::shared_ptr<FfmpegApi> api, const CodedItem& item, uint32_t width,
                                            uint32_t height, std::span<uint8_t> canvas, ColorDescription color,
                                            unsigned processors) {
  check_call(item, width, height, canvas);
  if (item.tiles.empty()) return {};
  ItemJob job{item, color, canvas, width, height, item.grid ? item.grid->columns : 1,
              heic_thread_plan(item.tiles.size(), processors ? processors : os::processor_count()),
              heif_tile_sources(item, width, height)};
  return run_workers(job, [&](ItemJob& j) { ffmpeg_tile_worker(j, api); });
}

Result<void, ImageError> decode_mf_item(MfPictureDecoder decoder, const CodedItem& item, uint32_t width,
                                        uint32_t height, std::span<uint8_t> canvas, ColorDescription color,
                                        unsigned processors) {
  // This path handles only HEVC and H.264, so any other codec is turned away before a tile is
  // touched.
  if (item.codec != HeifCodec::Hevc && item.codec != HeifCodec::H264)
    return Err(format_image_message(ImageMsg::DecodeItemNotSupported, {{"value", std::string("av01")}}));
  check_call(item, width, height, canvas);
  if (item.tiles.empty()) return {};
  ItemJob job{item, color, canvas, width, height, item.grid ? item.grid->columns : 1,
              heic_thread_plan(item.tiles.size(), processors ? processors : os::processor_count()),
              heif_tile_sources(item, width, height)};
  return run_workers(job, [&](ItemJob& j) {
    for (;;) {
      const uint64_t t = j.next.fetch_add(1);
      if (t >= j.item.tiles.size()) return;
      // A tile that repeats an earlier one is left for the copy after the workers.
      if (j.sources[t] != t) continue;
      if (j.item.cancelled()) return j.store(image_error(ImageMsg::DecodeCancelled));
      auto r = decode_mf_tile(j, decoder, t);
      if (!r) return j.store(std::move(r).error());
    }
  });
}

// The choice is made once, by whether FFmpeg is available. If FFmpeg then fails on the item, its
// error is returned and the Windows decoder is not tried.
Result<void, ImageError> decode_hevc_item(const CodedItem& item, uint32_t width, uint32_t height,
                                          std::span<uint8_t> canvas, ColorDescription color) {
  if (auto api = ffmpeg_api()) return decode_ffmpeg_item(std::move(api), item, width, height, canvas, color);
  return decode_mf_item(mf_picture_decoder(), item, width, height, canvas, color);
}

}  // namespace velk::image
