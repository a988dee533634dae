#include "image/decode/internal/png_decoder.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/png_chunks.h"
#include "kit/core/byte_reader.h"

namespace velk::image::detail {

struct PngDecoder::Io {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  uint32_t input_bits = 0;  // bits per pixel as stored
  char message[256] = {};

  ~Io() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

namespace {

using Io = PngDecoder::Io;

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto* io = static_cast<Io*>(png_get_error_ptr(png));
  std::strncpy(io->message, text ? text : "error", sizeof io->message - 1);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t n) {
  auto* io = static_cast<Io*>(png_get_io_ptr(png));
  if (n > io->bytes.size() - io->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, io->bytes.data() + io->pos, n);
  io->pos += n;
}

// The guarded calls: nothing with a destructor lives between setjmp and the
// libpng calls that may jump back.
bool guarded_read_info(Io* io, bool strip16) {
  if (setjmp(png_jmpbuf(io->png))) return false;
  png_read_info(io->png, io->info);
  io->input_bits = uint32_t(png_get_bit_depth(io->png, io->info)) * png_get_channels(io->png, io->info);
  png_set_expand(io->png);
  if (strip16) png_set_strip_16(io->png);
  png_set_interlace_handling(io->png);
  png_read_update_info(io->png, io->info);
  return true;
}

bool guarded_read_row(Io* io, png_bytep row) {
  if (setjmp(png_jmpbuf(io->png))) return false;
  png_read_row(io->png, row, nullptr);
  return true;
}

bool guarded_read_image(Io* io, png_bytepp rows) {
  if (setjmp(png_jmpbuf(io->png))) return false;
  png_read_image(io->png, rows);
  return true;
}

// What one walk over the chunks tells before libpng sees the file: the IDAT
// bytes, for the plausibility check, and whether a chunk before the image
// data claims more bytes than the file holds. libpng allocates (and clears) a
// chunk's whole length before reading it, whatever its allocation limit says
// for text chunks, so such a file is refused first; libpng would fail on it
// at the end of the data anyway.
using detail::PngChunks;

struct ChunkScan {
  uint64_t idat_bytes = 0;
  bool cut_before_image = false;
};

ChunkScan scan_chunks(std::span<const uint8_t> file) {
  ChunkScan scan;
  bool image = false;
  PngChunks chunks(file);
  while (const auto c = chunks.next()) {
    const bool whole_header = file.size() - c->offset >= 12;
    const bool cut = c->end() > file.size();
    if (c->is("IDAT")) {
      image = true;
      if (whole_header) scan.idat_bytes += c->length;
    } else if (c->is("IEND")) {
      break;
    } else if (!image && cut) {
      scan.cut_before_image = true;
      break;
    }
    if (!whole_header || cut) break;
  }
  return scan;
}

}  // namespace

Result<std::unique_ptr<PngDecoder>, ImageError> PngDecoder::open(std::span<const uint8_t> file, Transform transform,
                                                                 const DecodeContext& context) {
  const ChunkScan scan = scan_chunks(file);
  if (scan.cut_before_image) return Err(codec_error("PNG", "unexpected end of file"));
  std::unique_ptr<PngDecoder> dec(new PngDecoder);
  dec->io_ = std::make_unique<Io>();
  Io* io = dec->io_.get();
  io->bytes = file;
  io->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, io, on_error, on_warning);
  if (io->png) io->info = png_create_info_struct(io->png);
  if (!io->png || !io->info) return Err(codec_error("PNG", "out of memory"));
  png_set_read_fn(io->png, io, on_read);
  png_set_chunk_malloc_max(io->png, kPngAllocationLimit);
  if (!guarded_read_info(io, transform == Transform::ExpandStrip16)) return Err(dec->error());

  dec->width_ = png_get_image_width(io->png, io->info);
  dec->height_ = png_get_image_height(io->png, io->info);
  dec->interlaced_ = png_get_interlace_type(io->png, io->info) != PNG_INTERLACE_NONE;
  dec->color_type_ = png_get_color_type(io->png, io->info);
  dec->bit_depth_ = png_get_bit_depth(io->png, io->info);
  dec->row_bytes_ = png_get_rowbytes(io->png, io->info);

  VELK_TRY(check_canvas_size(context, uint64_t(dec->width_) * dec->height_ * 4, dec->width_, dec->height_));
  // A picture larger than its compressed data can inflate to is refused
  // before anyone allocates for it.
  const uint64_t stored = (uint64_t(dec->width_) * dec->height_ * io->input_bits + 7) / 8;
  if (stored > scan.idat_bytes * kPngMaxInflateRatio + kPngMaxInflateRatio)
    return Err(codec_error("PNG", "not enough image data"));
  return dec;
}

PngDecoder::~PngDecoder() = default;

ImageError PngDecoder::error() const { return codec_error("PNG", io_->message); }

Result<void, ImageError> PngDecoder::read_row(uint8_t* row) {
  if (!guarded_read_row(io_.get(), row)) return Err(error());
  return {};
}

Result<void, ImageError> PngDecoder::read_image(std::span<uint8_t> frame) {
  if (frame.size() / row_bytes_ < height_) return Err(codec_error("PNG", "the frame buffer is too small"));
  std::vector<png_bytep> rows(height_);
  for (uint32_t y = 0; y < height_; ++y) rows[y] = frame.data() + size_t(y) * row_bytes_;
  if (!guarded_read_image(io_.get(), rows.data())) return Err(error());
  return {};
}

}  // namespace velk::image::detail
