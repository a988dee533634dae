/*
 * Reads a GIF block by block and expands its LZW images, either into one still picture or into a
 * sequence of composed animation frames. GifReader keeps the file position: read_header must come
 * first, then next_image and decode in turn, because decode is what moves the position past the
 * image data. SubBlocks feeds the LZW decoder and finds where the data ends. The still path draws
 * the first image on an empty canvas, while GifSource keeps one canvas and a pending disposal from
 * frame to frame. The spans in the reader and in each GifImage point into the file's bytes, which
 * must outlive them.
 */
#include "image/decode/gif.h"

#include <array>
#include "image/decode/info_facts.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/decode/canvas.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;
// LZW codes grow to at most 12 bits, so 4096 entries hold every code that can be read.
constexpr size_t kMaxLzwCodes = 4096;

ImageError gif_error(std::string_view text) { return codec_error("GIF", text); }

// The data sub-blocks after an extension label or an image's LZW code size:
// blocks of 1 to 255 bytes, each behind its length, up to an empty block.
class SubBlocks {
 public:
  // The position must be that of a length byte and must not lie past the end of the bytes.
  SubBlocks(std::span<const uint8_t> bytes, size_t pos) : bytes_(bytes), pos_(pos) {}

  // The next data byte, or -1 at the terminator (or where the file ends,
  // which also marks the blocks truncated).
  int next() {
    while (left_ == 0) {
      if (ended_) return -1;
      if (pos_ >= bytes_.size()) return truncate();
      left_ = bytes_[pos_++];
      if (left_ == 0) {
        ended_ = true;
        return -1;
      }
    }
    // A block's length can promise more bytes than the file still has, so the end is tested for
    // each byte too.
    if (pos_ >= bytes_.size()) return truncate();
    --left_;
    return bytes_[pos_++];
  }

  // Steps over what is left, block by block, to just after the terminator.
  void skip_rest() {
    // Does nothing when next() has already met the terminator, so it can follow a decode that
    // stopped anywhere.
    while (!ended_) {
      // Compares with the bytes remaining instead of adding to the position, so the position never
      // passes the end.
      if (bytes_.size() - pos_ < left_) {
        truncate();
        return;
      }
      pos_ += left_;
      // There must be one more length byte, if only the empty block. Data that stops without it
      // counts as truncated.
      if (pos_ >= bytes_.size()) {
        truncate();
        return;
      }
      left_ = bytes_[pos_++];
      ended_ = left_ == 0;
    }
  }

  size_t position() const { return pos_; }
  bool truncated() const { return truncated_; }

 private:
  int truncate() {
    // Also marks the blocks ended, so later next() calls return -1 and skip_rest() returns at
    // once.
    truncated_ = ended_ = true;
    left_ = 0;
    return -1;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_;
  size_t left_ = 0;
  bool ended_ = false;
  bool truncated_ = false;
};

// One image of the file: its descriptor and the graphic control extension
// that came before it.
struct GifImage {
  FrameRect rect;
  bool interlaced = false;
  std::span<const uint8_t> palette;  // R G B triples, local or else global
  int transparent = -1;              // the transparent colour index, or -1
  uint8_t disposal = 0;
  uint16_t delay = 0;                // hundredths of a second
  uint8_t min_code_size = 0;
  size_t data_pos = 0;               // the first LZW sub-block
};

// Decodes LZW codes into colour indexes; stops when `out` is full, at the end
// code, or where the data ends. Returns how many indexes it wrote.
Result<size_t, ImageError> decode_lzw(SubBlocks& in, uint8_t min_code_size, std::span<uint8_t> out) {
  // With at most 8 bits, a literal code fits the byte-sized colour index.
  if (min_code_size < 1 || min_code_size > 8) return Err(gif_error("invalid LZW minimum code size"));
  // For a minimum code size of 2, the literals are 0 to 3, clear is 4, end is 5, the first free
  // code is 6 and reading starts at 3 bits.
  const uint32_t clear = 1u << min_code_size;
  const uint32_t end = clear + 1;
  // A code's string is the string of its prefix code plus one suffix byte. The first byte and the
  // length are kept as well, so neither needs a walk along the chain. The arrays start
  // uninitialised: only literals and codes added below next may be looked up.
  std::array<uint16_t, kMaxLzwCodes> prefix;
  std::array<uint8_t, kMaxLzwCodes> suffix;
  std::array<uint8_t, kMaxLzwCodes> first;
  std::array<uint16_t, kMaxLzwCodes> length;
  for (uint32_t i = 0; i < clear; ++i) {
    prefix[i] = 0;
    suffix[i] = first[i] = uint8_t(i);
    length[i] = 1;
  }
  uint32_t code_size = min_code_size + 1u;
  uint32_t next = clear + 2;
  int32_t prev = -1;
  uint32_t acc = 0;
  uint32_t bits = 0;
  size_t written = 0;
  const size_t total = out.size();

  // Writes the string of `code`, cut at the end of `out`.
  const auto emit = [&](uint32_t code) {
    // The chain runs from the last byte to the first, so the string is written backwards from its
    // known length. The count grows by the full length even when the end is cut, which is why the
    // returns clamp it to the output size.
    const size_t n = length[code];
    for (size_t j = n; j-- > 0;) {
      if (written + j < total) out[written + j] = suffix[code];
      code = prefix[code];
    }
    written += n;
  };

  while (written < total) {
    // Codes are packed from the lowest bit up. At most 11 bits are left over when a byte is added,
    // so the 32-bit accumulator cannot overflow.
    while (bits < code_size) {
      const int b = in.next();
      // Running out of data is no error here. The caller learns of a cut file from the sub-blocks.
      if (b < 0) return std::min(written, total);
      acc |= uint32_t(b) << bits;
      bits += 8;
    }
    const uint32_t code = acc & ((1u << code_size) - 1);
    acc >>= code_size;
    bits -= code_size;
    // Forgets the added strings by moving next back. The literals stay in place and need no
    // refill.
    if (code == clear) {
      code_size = min_code_size + 1u;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    // The first code after a clear must be a literal, since no strings exist yet. It adds no
    // entry, because there is no previous string to extend.
    if (prev < 0) {
      if (code > clear) return Err(gif_error("invalid LZW code"));
      emit(code);
      prev = int32_t(code);
      continue;
    }
    uint8_t head;
    if (code < next) {
      emit(code);
      head = first[code];
    } else if (code == next) {
      // The code names the entry about to be added, so its string must be the previous one plus
      // that string's own first byte. With a minimum size of 2, codes 1 and 6 write 1, then 1 1.
      head = first[prev];
      emit(uint32_t(prev));
      if (written < total) out[written] = head;
      ++written;
    } else {
      return Err(gif_error("invalid LZW code"));
    }
    // A full table is left as it is until the next clear code, and decoding goes on with the
    // strings it has.
    if (next < kMaxLzwCodes) {
      prefix[next] = uint16_t(prev);
      suffix[next] = head;
      first[next] = first[prev];
      length[next] = uint16_t(length[prev] + 1);
      ++next;
      // The width grows as soon as the next free code no longer fits: 3-bit codes become 4-bit
      // when next reaches 8. It stays at 12 after that.
      if (next >= (1u << code_size) && code_size < 12) ++code_size;
    }
    prev = int32_t(code);
  }
  return std::min(written, total);
}

// The GIF's blocks as a stream of images: the header first, then one image
// descriptor after another, with the extensions on the way consumed.
class GifReader {
 public:
  explicit GifReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  Result<void, ImageError> read_header() {
    ByteReader r(bytes_);
    const auto signature = r.take(6);
    if (!signature) return Err(gif_error("file does not contain any image data"));
    if (!ByteReader(*signature).match("GIF87a") && !ByteReader(*signature).match("GIF89a"))
      return Err(gif_error("malformed GIF header"));
    width_ = r.u16le();
    height_ = r.u16le();
    const uint8_t flags = r.u8();
    r.skip(2);  // background colour index, pixel aspect ratio
    if (flags & 0x80) {
      // The low three bits n give 2^(n+1) colours of 3 bytes: n = 0 is 6 bytes, n = 7 is 768.
      const auto table = r.take(size_t(3) << ((flags & 7) + 1));
      if (table) global_palette_ = *table;
    }
    // One test after all the fields covers a short read in any of them.
    if (!r) return Err(gif_error("file does not contain any image data"));
    pos_ = r.position();
    return {};
  }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // The next image, or nothing at the trailer or where the data ends
  // between blocks. The image's data must be read with decode() before the
  // next call.
  Result<std::optional<GifImage>, ImageError> next_image() {
    // Lives across the loop, so the values of a graphic control extension are still there when its
    // image descriptor arrives. If several come before one image, the last counts.
    GifImage image;
    while (!done_) {
      // A file that stops between blocks without a trailer ends normally. Once done_ is set, later
      // calls return no image.
      if (pos_ >= bytes_.size()) break;
      const uint8_t introducer = bytes_[pos_++];
      if (introducer == kTrailer) break;
      if (introducer == kExtension) {
        VELK_TRY(read_extension(image));
        continue;
      }
      if (introducer != kImageDescriptor) return Err(gif_error("unexpected data"));
      // Reads over the whole file, so that seek and position use the same offsets as pos_.
      ByteReader r(bytes_);
      r.seek(pos_);
      image.rect.x = r.u16le();
      image.rect.y = r.u16le();
      image.rect.width = r.u16le();
      image.rect.height = r.u16le();
      const uint8_t flags = r.u8();
      image.interlaced = flags & 0x40;
      if (flags & 0x80) {
        const auto table = r.take(size_t(3) << ((flags & 7) + 1));
        if (table) image.palette = *table;
      } else {
        image.palette = global_palette_;
      }
      image.min_code_size = r.u8();
      if (!r) return Err(gif_error("the file ends inside an image descriptor"));
      // Reached when the image has no table of its own and the header had none either.
      if (image.palette.empty()) return Err(gif_error("no color table available for current frame"));
      // The position now stands at the LZW data. Without a decode() call, the next next_image()
      // would take that data for block introducers.
      image.data_pos = pos_ = r.position();
      return std::optional<GifImage>(image);
    }
    done_ = true;
    return std::optional<GifImage>();
  }

  // The image's pixels, premultiplied B G R A, rect width x height; moves
  // past its data. Pixels the data does not reach stay transparent.
  Result<std::vector<uint8_t>, ImageError> decode(const GifImage& image) {
    const uint64_t pixels = image.rect.width * image.rect.height;
    // Checked before the buffers are allocated. 4000 x 3000 needs 48,000,000 bytes and passes;
    // 4000 x 3200 needs 51,200,000 and fails.
    if (pixels * 4 > kGifMemoryLimit) return Err(gif_error("the frame exceeds the memory limit"));
    std::vector<uint8_t> indexes(size_t(pixels), 0);
    SubBlocks blocks(bytes_, image.data_pos);
    auto written = decode_lzw(blocks, image.min_code_size, indexes);
    if (!written) return Err(std::move(written).error());
    // The decoder stops at the end code or when the picture is full, and blocks may follow. They
    // must be passed to reach the next introducer.
    blocks.skip_rest();
    // Missing data or a missing terminator fails the image even if all its pixels were decoded. An
    // early end code with intact blocks does not.
    if (blocks.truncated()) return Err(gif_error("the file ends inside an image"));
    pos_ = blocks.position();

    std::vector<uint8_t> out(size_t(pixels) * 4, 0);
    const size_t w = size_t(image.rect.width);
    const size_t h = size_t(image.rect.height);
    const size_t colours = image.palette.size() / 3;
    size_t seq = 0;  // rows in the order they are stored
    // Takes the next stored row and writes it to the given picture row, so the order of calls
    // undoes the interlacing.
    const auto put_row = [&](size_t row) {
      const size_t from = seq * w;
      ++seq;
      for (size_t x = 0; x < w && from + x < *written; ++x) {
        const uint8_t i = indexes[from + x];
        // An index outside the palette is treated like the transparent one: the pixel keeps its
        // zeros.
        if (i >= colours || int(i) == image.transparent) continue;
        uint8_t* p = &out[(row * w + x) * 4];
        // The palette is R G B and the output B G R A. Alpha is 255, so premultiplying would
        // change nothing.
        p[0] = image.palette[i * 3 + 2];
        p[1] = image.palette[i * 3 + 1];
        p[2] = image.palette[i * 3];
        p[3] = 255;
      }
    };
    if (image.interlaced) {
      // Four passes cover each row once. For 10 rows the order is 0 8, then 4, then 2 6, then 1 3
      // 5 7 9.
      static constexpr size_t kStart[4] = {0, 4, 2, 1};
      static constexpr size_t kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (size_t row = kStart[pass]; row < h; row += kStep[pass]) put_row(row);
    } else {
      for (size_t row = 0; row < h; ++row) put_row(row);
    }
    return out;
  }

 private:
  Result<void, ImageError> read_extension(GifImage& image) {
    if (pos_ >= bytes_.size()) return Err(gif_error("the file ends inside an extension"));
    const uint8_t label = bytes_[pos_++];
    // The fields are read only if the block declares at least 4 bytes and the file holds them
    // after the length byte. Otherwise the extension is skipped like any other.
    if (label == kGraphicControl && pos_ < bytes_.size() && bytes_[pos_] >= 4 && bytes_.size() - pos_ >= 5) {
      const uint8_t flags = bytes_[pos_ + 1];
      // Flags of 0x09 give disposal 2 and, through bit 0, a transparent index.
      image.disposal = (flags >> 2) & 7;
      image.delay = load_u16le(bytes_, pos_ + 2);
      image.transparent = (flags & 1) ? bytes_[pos_ + 4] : -1;
    }
    // The fields above were read without moving pos_, so it is still at the first length byte and
    // one skip serves every kind of extension.
    SubBlocks blocks(bytes_, pos_);
    blocks.skip_rest();
    if (blocks.truncated()) return Err(gif_error("the file ends inside an extension"));
    pos_ = blocks.position();
    return {};
  }

  std::span<const uint8_t> bytes_;
  std::span<const uint8_t> global_palette_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  size_t pos_ = 0;
  bool done_ = false;
};

DecodedImage image_of(AnimationCanvas canvas) {
  DecodedImage img;
  bool opaque = true;
  // Looks at every alpha byte, and must do so before the pixels are moved out of the canvas.
  for (size_t i = 3; i < canvas.pixels.size(); i += 4) opaque = opaque && canvas.pixels[i] == 255;
  img.pixels = std::move(canvas.pixels);
  img.full_width = img.stored_width = canvas.width;
  img.full_height = img.stored_height = canvas.height;
  img.opaque = opaque;
  return img;
}

class GifSource final : public FrameSource {
 public:
  GifSource(SharedBytes bytes, GifReader reader, AnimationCanvas canvas)
      : bytes_(std::move(bytes)), reader_(reader), canvas_(std::move(canvas)) {}

  NextFrame next_frame() override { return gif_next_frame(); }

 private:
  NextFrame gif_next_frame() {
    auto image = reader_.next_image();
    if (!image) return Err(std::move(image).error());
    if (!*image) return std::optional<AnimationFrame>();
    const GifImage& frame = **image;
    // The previous frame is disposed of only now, when another one is known to follow. This must
    // come before save_region, so that a Restore frame saves the canvas without its predecessor's
    // disposed pixels.
    apply_disposal(canvas_, pending_);
    if (frame.disposal == 2) {
      pending_ = PendingDisposal{PendingDisposal::Kind::Clear, frame.rect, {}};
    } else if (frame.disposal == 3) {
      // The region is saved before this frame is drawn over it, since it is what the next call
      // puts back.
      pending_ = PendingDisposal{PendingDisposal::Kind::Restore, frame.rect, save_region(canvas_, frame.rect)};
    }
    auto pixels = reader_.decode(frame);
    if (!pixels) return Err(std::move(pixels).error());
    draw_region(canvas_, frame.rect, *pixels, true);
    return std::optional<AnimationFrame>(canvas_frame(canvas_, gif_delay_ms(frame.delay)));
  }

  // Held for as long as the reader, whose spans point into them.
  SharedBytes bytes_;  // the reader's bytes
  GifReader reader_;
  AnimationCanvas canvas_;
  PendingDisposal pending_;
};

}  // namespace

Result<DecodedImage, ImageError> decode_gif(std::span<const uint8_t> bytes, const DecodeCall&) {
  GifReader reader(bytes);
  VELK_TRY(reader.read_header());
  // The size is checked before it is used to allocate the canvas.
  VELK_TRY(check_image_size(reader.width(), reader.height()));
  AnimationCanvas canvas{zeroed_byte_buffer(size_t(reader.width()) * reader.height() * 4), reader.width(),
                         reader.height()};
  auto image = reader.next_image();
  if (!image) return Err(std::move(image).error());
  // A file with a header but no image is not an error: the result is the empty, transparent
  // screen.
  if (*image) {
    auto pixels = reader.decode(**image);
    if (!pixels) return Err(std::move(pixels).error());
    draw_region(canvas, (*image)->rect, *pixels, false);
  }
  return image_of(std::move(canvas));
}

std::unique_ptr<FrameSource> open_gif_source(SharedBytes bytes) {
  if (!bytes) return nullptr;
  GifReader reader(*bytes);
  // The reason for a failure is dropped here, as the caller only gets null.
  if (!reader.read_header() || !check_image_size(reader.width(), reader.height())) return nullptr;
  AnimationCanvas canvas{zeroed_byte_buffer(size_t(reader.width()) * reader.height() * 4), reader.width(),
                         reader.height()};
  return std::make_unique<GifSource>(std::move(bytes), reader, std::move(canvas));
}

Result<StoredSize, ImageError> probe_gif_screen(std::span<const uint8_t> bytes, uint64_t) {
  // 6 signature bytes and two 16-bit sizes make 10. The signature itself is not checked.
  if (bytes.size() < 10) return Err(image_error(ImageMsg::DecodeGifHeaderTooShort));
  ByteReader r(bytes);
  r.seek(6);
  const uint16_t width = r.u16le();
  const uint16_t height = r.u16le();
  return StoredSize{width, height};
}

namespace {

// Every GIF goes to its frame source, whatever its frame count.
bool gif_animates(std::span<const uint8_t>) { return true; }

}  // namespace

constinit const FormatRow kGifRow{.format = ImageFormat::Gif,
                                  .probe = probe_gif_screen,
                                  .decode = decode_gif,
                                  .open_animation = open_gif_source,
                                  .animates = gif_animates,
                                  .animation_figures = gif_animation_figures};

}  // namespace velk::image
