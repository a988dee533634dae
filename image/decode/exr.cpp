#include "image/decode/exr.h"

#include <openexr.h>
#include "image/decode/info_facts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/exr_header.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/linear_srgb.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/os.h"
#include "native/system_library.h"

namespace velk::image {
namespace {

// clang-format off
#define VELK_OPENEXR_ENTRIES(X)                                                                      \
  X(exr_get_default_error_message) X(exr_start_read) X(exr_finish) X(exr_get_count) X(exr_get_storage) \
  X(exr_get_channels) X(exr_get_data_window) X(exr_get_scanlines_per_chunk) X(exr_get_tile_descriptor) \
  X(exr_read_scanline_chunk_info) X(exr_read_tile_chunk_info) X(exr_decoding_initialize)              \
  X(exr_decoding_update) X(exr_decoding_choose_default_routines) X(exr_decoding_run) X(exr_decoding_destroy)
// clang-format on
VELK_SYSTEM_API(OpenExrApi, native::SystemLibrary::OpenExrCore, VELK_OPENEXR_ENTRIES)

// Bound by the decode before it opens a context.
const OpenExrApi& openexr() { return *OpenExrApi::get(); }

ImageError exr_error(std::string_view text) { return codec_error("EXR", text); }

// The library reports the text of a failure to the handler on the thread
// that made the failing call.
thread_local std::string t_last_message;

void keep_message(exr_const_context_t, exr_result_t code, const char* msg) {
  t_last_message = msg ? msg : openexr().exr_get_default_error_message(code);
}

ImageError library_error(exr_result_t code) {
  std::string text = t_last_message.empty() ? openexr().exr_get_default_error_message(code) : t_last_message;
  t_last_message.clear();
  return exr_error(text);
}

int64_t read_memory(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                    exr_stream_error_func_ptr_t) {
  const auto& file = *static_cast<const std::span<const uint8_t>*>(user);
  if (offset >= file.size()) return 0;
  const uint64_t n = std::min<uint64_t>(size, file.size() - offset);
  std::memcpy(buffer, file.data() + offset, size_t(n));
  return int64_t(n);
}

int64_t memory_size(exr_const_context_t, void* user) {
  return int64_t(static_cast<const std::span<const uint8_t>*>(user)->size());
}

class ExrContext {
 public:
  ~ExrContext() {
    if (ctx_) openexr().exr_finish(&ctx_);
  }
  exr_result_t open(std::span<const uint8_t>& file) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = keep_message;
    init.user_data = &file;
    init.read_fn = read_memory;
    init.size_fn = memory_size;
    return openexr().exr_start_read(&ctx_, "memory", &init);
  }
  exr_context_t get() const { return ctx_; }

 private:
  exr_context_t ctx_ = nullptr;
};

// The part chosen and where its channels land in a line of R G B A floats.
struct ExrPart {
  int index = -1;
  bool tiled = false;
  int32_t x_min = 0, y_min = 0;
  uint32_t width = 0, height = 0;
  bool has_alpha = false;
};

int rgba_slot(const char* name) {
  static constexpr const char* kNames[4] = {"R", "G", "B", "A"};
  for (int k = 0; k < 4; ++k)
    if (std::strcmp(name, kNames[k]) == 0) return k;
  return -1;
}

Result<std::optional<ExrPart>, ImageError> describe_part(exr_context_t ctx, int index) {
  exr_storage_t storage;
  if (auto rv = openexr().exr_get_storage(ctx, index, &storage); rv != EXR_ERR_SUCCESS) return Err(library_error(rv));
  if (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED) return std::optional<ExrPart>{};
  const exr_attr_chlist_t* channels = nullptr;
  if (auto rv = openexr().exr_get_channels(ctx, index, &channels); rv != EXR_ERR_SUCCESS) return Err(library_error(rv));
  bool found[4] = {};
  for (int c = 0; c < channels->num_channels; ++c) {
    const auto& e = channels->entries[c];
    const int slot = rgba_slot(e.name.str);
    if (slot >= 0 && e.x_sampling == 1 && e.y_sampling == 1) found[slot] = true;
  }
  if (!found[0] || !found[1] || !found[2]) return std::optional<ExrPart>{};
  exr_attr_box2i_t dw;
  if (auto rv = openexr().exr_get_data_window(ctx, index, &dw); rv != EXR_ERR_SUCCESS) return Err(library_error(rv));
  const int64_t w = int64_t(dw.max.x) - dw.min.x + 1, h = int64_t(dw.max.y) - dw.min.y + 1;
  if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX) return Err(exr_error("invalid data window attribute"));
  return std::optional<ExrPart>{ExrPart{.index = index,
                                        .tiled = storage == EXR_STORAGE_TILED,
                                        .x_min = dw.min.x,
                                        .y_min = dw.min.y,
                                        .width = uint32_t(w),
                                        .height = uint32_t(h),
                                        .has_alpha = found[3]}};
}

// The most a decode's half-float plane may take (8192 x 8192 pixels).
constexpr uint64_t kMaxExrHalfPlaneBytes = uint64_t(1) << 29;

// One block of the part: its place in the data window.
struct Block {
  exr_chunk_info_t info;
  size_t left = 0, top = 0;
};

// Where converted lines go: the full-size planes, or the sums of a reduced
// picture, each of its pixels the mean of the source pixels of its box.
struct Planes {
  HalfPlane half;
  PixelBytes pixels;
  size_t width = 0;
  // Reduced: the source height and the destination size, the sums of R G B A
  // and the source pixels added to each destination pixel.
  size_t source_height = 0;
  size_t reduced_width = 0, reduced_height = 0;
  std::vector<float> sums;
  std::vector<uint32_t> counts;
  std::mutex sums_lock;

  bool reduced() const { return reduced_width != 0; }

  // Row `y` of the source, `count` pixels from `x` of R G B A floats.
  void add_line(const float* rgba, size_t x, size_t y, size_t count) {
    const size_t dy = y * reduced_height / source_height;
    std::lock_guard lock(sums_lock);
    for (size_t i = 0; i < count; ++i, rgba += 4) {
      const size_t d = dy * reduced_width + (x + i) * reduced_width / width;
      for (int k = 0; k < 4; ++k) sums[d * 4 + k] += rgba[k];
      ++counts[d];
    }
  }

  // The means into the planes of the reduced size; the sums are freed.
  void finish_reduced() {
    std::vector<float> line(reduced_width * 4);
    for (size_t y = 0; y < reduced_height; ++y) {
      for (size_t x = 0; x < reduced_width; ++x) {
        const size_t d = y * reduced_width + x;
        const float n = counts[d] ? float(counts[d]) : 1.0f;
        for (int k = 0; k < 4; ++k) line[x * 4 + k] = sums[d * 4 + k] / n;
      }
      const size_t o = y * reduced_width;
      store_exr_line(line.data(), reduced_width, half.empty() ? nullptr : half.data() + o * 4, pixels.data() + o * 4);
    }
    std::vector<float>().swap(sums);
    std::vector<uint32_t>().swap(counts);
  }
};

// Reads and converts blocks first, first + step, ... on one thread.
class BlockReader {
 public:
  BlockReader(exr_context_t ctx, const ExrPart& part, Planes& planes) : ctx_(ctx), part_(part), planes_(planes) {}
  ~BlockReader() {
    if (started_) openexr().exr_decoding_destroy(ctx_, &decoder_);
  }

  Result<void, ImageError> read(const Block& block) {
    const exr_chunk_info_t& c = block.info;
    const size_t w = size_t(c.width), h = size_t(c.height);
    exr_result_t rv = started_ ? openexr().exr_decoding_update(ctx_, part_.index, &c, &decoder_)
                               : openexr().exr_decoding_initialize(ctx_, part_.index, &c, &decoder_);
    if (rv != EXR_ERR_SUCCESS) return Err(library_error(rv));
    started_ = true;
    // One plane per channel: the library's interleaving unpackers assume
    // the file's channel order, so the lines are gathered here.
    if (c.width <= 0 || c.height <= 0) return Err(exr_error("invalid chunk size"));
    planes_of_block_.assign(w * h * 4, 0.0f);
    // Channels not shown still get a place to go: the library's unpackers
    // do not all skip channels without one.
    size_t discard_size = 0;
    for (int16_t i = 0; i < decoder_.channel_count; ++i) {
      const exr_coding_channel_info_t& ch = decoder_.channels[i];
      if (ch.width < 0 || ch.height < 0) return Err(exr_error("invalid chunk size"));
      discard_size = std::max(discard_size, size_t(ch.width) * size_t(ch.height));
    }
    discard_.resize(std::max<size_t>(discard_size, 1));
    bool present[4] = {};
    for (int16_t i = 0; i < decoder_.channel_count; ++i) {
      exr_coding_channel_info_t& ch = decoder_.channels[i];
      int slot = rgba_slot(ch.channel_name);
      if (slot >= 0 && (ch.x_samples != 1 || ch.y_samples != 1)) slot = -1;
      if (slot >= 0 && (size_t(ch.width) != w || size_t(ch.height) != h)) return Err(exr_error("invalid chunk size"));
      if (slot >= 0) present[slot] = true;
      float* to = slot >= 0 ? planes_of_block_.data() + slot * w * h : discard_.data();
      ch.decode_to_ptr = reinterpret_cast<uint8_t*>(to);
      ch.user_data_type = EXR_PIXEL_FLOAT;
      ch.user_bytes_per_element = 4;
      ch.user_pixel_stride = slot >= 0 ? 4 : 0;
      ch.user_line_stride = slot >= 0 ? int32_t(4 * w) : 0;
    }
    if (!present[3]) std::fill_n(planes_of_block_.begin() + 3 * w * h, w * h, 1.0f);
    if (rv = openexr().exr_decoding_choose_default_routines(ctx_, part_.index, &decoder_); rv != EXR_ERR_SUCCESS)
      return Err(library_error(rv));
    if (rv = openexr().exr_decoding_run(ctx_, part_.index, &decoder_); rv != EXR_ERR_SUCCESS)
      return Err(library_error(rv));
    // Blocks are clipped to the data window by the library; guard anyway.
    const size_t rows = std::min(h, size_t(part_.height) - std::min(size_t(part_.height), block.top));
    const size_t cols = std::min(w, planes_.width - std::min(planes_.width, block.left));
    line_.resize(w * 4);
    for (size_t y = 0; y < rows; ++y) {
      for (size_t x = 0; x < cols; ++x)
        for (size_t k = 0; k < 4; ++k) line_[x * 4 + k] = planes_of_block_[k * w * h + y * w + x];
      if (planes_.reduced()) {
        planes_.add_line(line_.data(), block.left, block.top + y, cols);
        continue;
      }
      const size_t o = (block.top + y) * planes_.width + block.left;
      uint16_t* half = planes_.half.empty() ? nullptr : planes_.half.data() + o * 4;
      store_exr_line(line_.data(), cols, half, planes_.pixels.data() + o * 4);
    }
    return {};
  }

 private:
  exr_context_t ctx_;
  const ExrPart& part_;
  Planes& planes_;
  exr_decode_pipeline_t decoder_ = EXR_DECODE_PIPELINE_INITIALIZER;
  bool started_ = false;
  std::vector<float> planes_of_block_;
  std::vector<float> discard_;
  std::vector<float> line_;
};

// Every block of the full-resolution level, in file order of its place.
Result<std::vector<Block>, ImageError> list_blocks(exr_context_t ctx, const ExrPart& part) {
  std::vector<Block> blocks;
  if (!part.tiled) {
    int32_t per_chunk = 0;
    if (auto rv = openexr().exr_get_scanlines_per_chunk(ctx, part.index, &per_chunk); rv != EXR_ERR_SUCCESS)
      return Err(library_error(rv));
    if (per_chunk <= 0) return Err(exr_error("invalid scan lines per chunk"));
    for (int64_t y = part.y_min; y < int64_t(part.y_min) + part.height; y += per_chunk) {
      Block b;
      if (auto rv = openexr().exr_read_scanline_chunk_info(ctx, part.index, int(y), &b.info); rv != EXR_ERR_SUCCESS)
        return Err(library_error(rv));
      b.top = size_t(b.info.start_y - part.y_min);
      blocks.push_back(b);
    }
    return blocks;
  }
  uint32_t tile_w = 0, tile_h = 0;
  exr_tile_level_mode_t level;
  exr_tile_round_mode_t round;
  if (auto rv = openexr().exr_get_tile_descriptor(ctx, part.index, &tile_w, &tile_h, &level, &round);
      rv != EXR_ERR_SUCCESS)
    return Err(library_error(rv));
  if (tile_w == 0 || tile_h == 0) return Err(exr_error("invalid tile size"));
  const uint64_t across = (uint64_t(part.width) + tile_w - 1) / tile_w;
  const uint64_t down = (uint64_t(part.height) + tile_h - 1) / tile_h;
  for (uint64_t ty = 0; ty < down; ++ty) {
    for (uint64_t tx = 0; tx < across; ++tx) {
      Block b;
      if (auto rv = openexr().exr_read_tile_chunk_info(ctx, part.index, int(tx), int(ty), 0, 0, &b.info);
          rv != EXR_ERR_SUCCESS)
        return Err(library_error(rv));
      b.left = size_t(tx * tile_w);
      b.top = size_t(ty * tile_h);
      blocks.push_back(b);
    }
  }
  return blocks;
}

// Blocks decoded on up to one thread per processor, each writing only its
// own pixels; the first failure in block order is the one reported.
Result<void, ImageError> read_blocks(exr_context_t ctx, const ExrPart& part, Planes& planes,
                                     const std::vector<Block>& blocks, const DecodeContext& context) {
  const size_t threads = std::clamp<size_t>(os::processor_count(), 1, std::max<size_t>(1, std::min<size_t>(blocks.size(), 16)));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::optional<std::pair<size_t, ImageError>> first_error;
  const auto work = [&] {
    BlockReader reader(ctx, part, planes);
    for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < blocks.size();) {
      auto r = context.cancelled() ? Result<void, ImageError>(Err(image_error(ImageMsg::DecodeCancelled)))
                                   : reader.read(blocks[i]);
      if (!r) {
        std::lock_guard lock(mutex);
        if (!first_error || i < first_error->first) first_error.emplace(i, std::move(r).error());
        failed = true;
      }
    }
  };
  std::vector<std::jthread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  pool.clear();
  if (first_error) return Err(std::move(first_error->second));
  return {};
}

}  // namespace

void store_exr_line(const float* rgba, size_t count, uint16_t* half, uint8_t* pixels) {
  const auto& table = linear_srgb_table();
  for (size_t x = 0; x < count; ++x, rgba += 4, pixels += 4) {
    const float a = rgba[3] > 0.0f ? std::min(rgba[3], 1.0f) : 0.0f;
    const auto positive = [](float v) { return v > 0.0f ? v : 0.0f; };
    if (half) {
      const auto h = pack_rgba_f32_to_f16(positive(rgba[0]), positive(rgba[1]), positive(rgba[2]), a);
      std::copy(h.begin(), h.end(), half);
      half += 4;
    }
    const auto code = [&](float c) { return a > 0.0f ? linear_to_srgb_byte(table, c / a) : uint8_t(0); };
    const uint32_t alpha = uint32_t(std::lround(a * 255.0f));
    detail::store_rgba(pixels, code(rgba[0]), code(rgba[1]), code(rgba[2]), std::min<uint32_t>(alpha, 255));
  }
}

Result<StoredSize, ImageError> probe_exr(std::span<const uint8_t> bytes, uint64_t) {
  VELK_TRY_ASSIGN(const ImageSize size, read_exr_header(bytes));
  return StoredSize{size.width, size.height};
}

Result<DecodedImage, ImageError> decode_exr(std::span<const uint8_t> bytes, const DecodeCall& call) {
  VELK_TRY_ASSIGN(const ImageSize first, read_exr_header(bytes));
  VELK_TRY(check_image_size(first.width, first.height));
  if (!OpenExrApi::get()) return Err(exr_error("OpenEXR could not be loaded"));
  ExrContext context;
  std::span<const uint8_t> file = bytes;
  t_last_message.clear();
  if (auto rv = context.open(file); rv != EXR_ERR_SUCCESS) return Err(library_error(rv));
  exr_context_t ctx = context.get();
  int parts = 0;
  if (auto rv = openexr().exr_get_count(ctx, &parts); rv != EXR_ERR_SUCCESS) return Err(library_error(rv));
  std::optional<ExrPart> part;
  for (int i = 0; i < parts && !part; ++i) {
    VELK_TRY_ASSIGN(part, describe_part(ctx, i));
  }
  if (!part) return Err(exr_error("no part with R, G and B channels"));
  // The part read may be a later one than the header reader measured.
  VELK_TRY(check_image_size(part->width, part->height));
  VELK_TRY_ASSIGN(const std::vector<Block> blocks, list_blocks(ctx, *part));

  Planes planes;
  planes.width = part->width;
  // A fit target at most half the part's size: the lines are summed into a
  // picture of the target's size as they are read, and the part is never
  // held whole.
  const ImageSize reduced = call.target.fit ? reduced_canvas_size(part->width, part->height, call.target)
                                            : ImageSize{part->width, part->height};
  if (uint64_t(reduced.width) * 2 <= part->width && uint64_t(reduced.height) * 2 <= part->height) {
    planes.source_height = part->height;
    planes.reduced_width = reduced.width;
    planes.reduced_height = reduced.height;
    const size_t n = size_t(reduced.width) * reduced.height;
    planes.sums.assign(n * 4, 0.0f);
    planes.counts.assign(n, 0);
  }
  const uint32_t out_width = planes.reduced() ? reduced.width : part->width;
  const uint32_t out_height = planes.reduced() ? reduced.height : part->height;
  const size_t count = size_t(out_width) * out_height;
  // An 8-bit picture clipped from the lines needs no half plane beside it:
  // only HDR display and the tone-mapped rendering read it.
  // A plane past kMaxExrHalfPlaneBytes is not kept either: such a page shows
  // its clipped 8-bit picture, within the memory of its canvas.
  const bool clipped_sdr = (call.context.sdr_only && call.context.settings.sdr_rendering == 0) ||
                           uint64_t(count) * 8 > kMaxExrHalfPlaneBytes;
  if (!clipped_sdr) planes.half.resize(count * 4);
  planes.pixels = zeroed_byte_buffer(count * 4);
  VELK_TRY(read_blocks(ctx, *part, planes, blocks, call.context));
  if (planes.reduced()) planes.finish_reduced();

  DecodedImage img;
  img.opaque = true;
  for (size_t i = 3; i < planes.pixels.size() && img.opaque; i += 4) img.opaque = planes.pixels[i] == 255;
  img.pixels = std::move(planes.pixels);
  if (!clipped_sdr) img.half_plane = std::move(planes.half);
  img.full_width = part->width;
  img.full_height = part->height;
  img.stored_width = out_width;
  img.stored_height = out_height;
  return img;
}

constinit const FormatRow kOpenExrRow{
    .format = ImageFormat::OpenExr, .probe = probe_exr, .decode = decode_exr, .renders_sdr_from_plane = true,
    .hdr_kind = linear_hdr_kind};

}  // namespace velk::image
