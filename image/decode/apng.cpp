// The APNG frame source. libpng reads no animation chunks: the source walks
// acTL, fcTL and fdAT itself and hands each frame to libpng as a small PNG of
// its own (the file's IHDR at the frame's size, PLTE and tRNS, the frame's
// data as IDAT, IEND).
#include <zlib.h>

#include <optional>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/png_chunks.h"
#include "image/decode/internal/png_decoder.h"
#include "image/decode/png.h"
#include "image/image_size.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

using detail::PngDecoder;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

ImageError png_error(const char* text) { return codec_error("PNG", text); }

using detail::PngChunk;

// A whole chunk of the file.
struct Chunk {
  std::span<const uint8_t> whole;  // length, type, data and CRC
  std::span<const uint8_t> data;
  char type[5] = {};
  uint32_t crc = 0;
  bool is(const char* t) const { return std::equal(type, type + 4, t); }
  // A PNG CRC covers the type and the data but not the length, hence the start 4 bytes in and the
  // 4 added to the size.
  bool crc_ok() const { return uint32_t(crc32(crc32(0, nullptr, 0), whole.data() + 4, uInt(data.size() + 4))) == crc; }
};

// The chunks of the file one after another; nothing at the end of the data.
class ChunkWalker {
 public:
  explicit ChunkWalker(std::span<const uint8_t> bytes) : bytes_(bytes), chunks_(bytes) {}

  // Tells a clean end from a cut one: no bytes left after the last chunk gives an empty optional,
  // while a partial chunk is an error. The spans handed out point into the file's bytes, and the
  // CRC is carried along but not checked here.
  Result<std::optional<Chunk>, ImageError> next() {
    if (position_ >= bytes_.size()) return std::optional<Chunk>();
    const std::optional<PngChunk> c = chunks_.next();
    if (!c) return Err(png_error("the file ends inside a chunk"));
    if (c->length > kMaxChunkLength) return Err(png_error("invalid chunk length"));
    if (!c->whole()) return Err(png_error("the file ends inside a chunk"));
    Chunk out;
    out.whole = c->stored(bytes_);
    out.data = c->data;
    std::copy(c->type.begin(), c->type.end(), out.type);
    out.crc = *c->crc;
    position_ = size_t(c->end());
    last_ = *c;
    return std::optional<Chunk>(out);
  }

  // Puts the chunk just read back, to be read again.
  void unread(const Chunk&) {
    // Only the chunk read last can go back, whatever the argument is; one step is all the callers
    // need.
    chunks_.unread(last_);
    position_ = last_.offset;
  }

 private:
  std::span<const uint8_t> bytes_;
  detail::PngChunks chunks_;
  size_t position_ = detail::kPngSignatureSize;
  PngChunk last_;
};

struct FrameControl {
  FrameRect rect;
  uint16_t delay_num = 0;
  uint16_t delay_den = 0;
  uint8_t dispose_op = 0;
  uint8_t blend_op = 0;
};

Result<FrameControl, ImageError> read_fctl(const Chunk& c) {
  if (!c.crc_ok()) return Err(png_error("fcTL: CRC error"));
  // The fields take 26 bytes. The reader is tested once after the last read, so a shorter chunk
  // fails there, before any value is used.
  ByteReader r(c.data);
  r.skip(4);  // sequence number
  FrameControl f;
  f.rect.width = r.u32be();
  f.rect.height = r.u32be();
  f.rect.x = r.u32be();
  f.rect.y = r.u32be();
  f.delay_num = r.u16be();
  f.delay_den = r.u16be();
  f.dispose_op = r.u8();
  f.blend_op = r.u8();
  if (!r) return Err(png_error("fcTL: invalid length"));
  if (f.dispose_op > 2) return Err(png_error("fcTL: invalid dispose_op"));
  if (f.blend_op > 1) return Err(png_error("fcTL: invalid blend_op"));
  return f;
}

void put_u32be(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Appends length, type, data and CRC; a 13-byte IHDR takes 25 bytes. The CRC is computed over the
// bytes already appended, from the type on, so it must come last.
void put_chunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data) {
  put_u32be(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32be(out, uint32_t(crc32(crc32(0, nullptr, 0), out.data() + start, uInt(data.size() + 4))));
}

// One image of the file: the default image's IDAT chunks or an fcTL's fdAT
// chunks.
struct ApngImage {
  std::optional<FrameControl> control;
  bool is_default = false;
  // Whole IDAT chunks for the default image; otherwise fdAT chunks, whose data starts with a
  // 4-byte sequence number.
  std::vector<Chunk> data;
};

// Plays the file in one forward pass: each call reads the next frame's chunks, repacks them as a
// PNG, decodes that and draws it on the canvas, which carries over to the next call.
class ApngSource final : public FrameSource {
 public:
  ApngSource(SharedBytes bytes, ChunkWalker walker, std::span<const uint8_t> ihdr, std::vector<Chunk> palette_chunks,
             std::optional<FrameControl> default_control, uint32_t frames, uint32_t width, uint32_t height)
      : bytes_(std::move(bytes)),
        walker_(walker),
        ihdr_(ihdr),
        palette_chunks_(std::move(palette_chunks)),
        default_control_(default_control),
        frames_left_(frames) {
    canvas_.width = width;
    canvas_.height = height;
    canvas_.pixels = zeroed_byte_buffer(size_t(width) * height * 4);
  }

  NextFrame next_frame() override { return apng_next_frame(); }

 private:
  NextFrame apng_next_frame() {
    // The count comes from acTL, so images beyond it are never read.
    if (frames_left_ == 0) return std::optional<AnimationFrame>();
    std::optional<ApngImage> image;
    while (true) {
      auto next = next_image();
      if (!next) return Err(std::move(next).error());
      image = std::move(*next);
      if (!image) return std::optional<AnimationFrame>();
      const bool first = first_frame_;
      first_frame_ = false;
      // A default image without an fcTL is passed over, and the loop reads the first fcTL's image
      // instead.
      if (image->control) break;
      if (!first) return std::optional<AnimationFrame>();  // an image outside the animation ends it
    }
    --frames_left_;
    const FrameControl& control = *image->control;
    // The last frame's disposal must come before save_region, or the saved rows would still show
    // that frame; saving in turn must come before drawing.
    apply_disposal(canvas_, pending_);
    // The default image is drawn on an empty canvas, so restoring what was there equals clearing
    // and needs no copy.
    if (control.dispose_op == 1 || (control.dispose_op == 2 && image->is_default)) {
      pending_ = PendingDisposal{PendingDisposal::Kind::Clear, control.rect, {}};
    } else if (control.dispose_op == 2) {
      pending_ = PendingDisposal{PendingDisposal::Kind::Restore, control.rect, save_region(canvas_, control.rect)};
    }
    auto pixels = decode_frame(*image);
    if (!pixels) return Err(std::move(pixels).error());
    draw_region(canvas_, control.rect, *pixels, control.blend_op == 1);
    return std::optional<AnimationFrame>(canvas_frame(canvas_, apng_delay_ms(control.delay_num, control.delay_den)));
  }

  // The next image in file order, or nothing after the last.
  Result<std::optional<ApngImage>, ImageError> next_image() {
    ApngImage image;
    if (!default_read_) {
      // The walker stands on the first IDAT.
      default_read_ = true;
      image.is_default = true;
      image.control = default_control_;
      while (true) {
        auto c = walker_.next();
        if (!c) return Err(std::move(c).error());
        if (!*c) break;
        if (!(*c)->is("IDAT")) {
          walker_.unread(**c);
          break;
        }
        image.data.push_back(**c);
      }
      return std::optional<ApngImage>(std::move(image));
    }
    // Up to the next fcTL, then its fdAT chunks up to the fcTL after it.
    while (!image.control) {
      auto c = walker_.next();
      if (!c) return Err(std::move(c).error());
      if (!*c || (*c)->is("IEND")) return std::optional<ApngImage>();
      if ((*c)->is("fcTL")) {
        auto control = read_fctl(**c);
        if (!control) return Err(std::move(control).error());
        image.control = *control;
      }
    }
    while (true) {
      auto c = walker_.next();
      if (!c) return Err(std::move(c).error());
      if (!*c) break;
      // An fcTL goes back to open the next image; IEND goes back so that the next call finds the
      // end.
      if ((*c)->is("fcTL") || (*c)->is("IEND")) {
        walker_.unread(**c);
        break;
      }
      if (!(*c)->is("fdAT")) continue;
      // decode_frame takes 4 from this size, which must not go below zero.
      if ((*c)->data.size() < 4) return Err(png_error("fdAT: invalid length"));
      // Checked here because the data is repacked under a new CRC; IDAT chunks keep their own and
      // are copied whole.
      if (!(*c)->crc_ok()) return Err(png_error("fdAT: CRC error"));
      image.data.push_back(**c);
    }
    return std::optional<ApngImage>(std::move(image));
  }

  // The frame's pixels, premultiplied B G R A, width x height of its fcTL.
  Result<std::vector<uint8_t>, ImageError> decode_frame(const ApngImage& image) {
    const FrameRect& rect = image.control->rect;
    // Tested before the sizes are narrowed to 32 bits for check_image_size, which in turn runs
    // before any buffer is sized from them.
    if (rect.width > UINT32_MAX || rect.height > UINT32_MAX)
      return Err(png_error("fcTL: invalid frame size"));
    VELK_TRY(check_image_size(uint32_t(rect.width), uint32_t(rect.height)));

    std::vector<uint8_t> png(kSignature, kSignature + 8);
    std::vector<uint8_t> header(ihdr_.begin(), ihdr_.end());
    // Width and height fill the first 8 of the 13 header bytes, high byte first: 300 becomes 00 00
    // 01 2C. Bit depth, colour type and the rest stay as in the file.
    for (int i = 0; i < 4; ++i) {
      header[i] = uint8_t(rect.width >> (24 - 8 * i));
      header[4 + i] = uint8_t(rect.height >> (24 - 8 * i));
    }
    put_chunk(png, "IHDR", header);
    for (const Chunk& c : palette_chunks_) png.insert(png.end(), c.whole.begin(), c.whole.end());
    if (image.is_default) {
      for (const Chunk& c : image.data) png.insert(png.end(), c.whole.begin(), c.whole.end());
    } else {
      uint64_t total = 0;
      // Each chunk gives its size less the sequence number; the 64-bit sum lets the limit be
      // tested before put_chunk narrows the length.
      for (const Chunk& c : image.data) total += c.data.size() - 4;
      if (total > kMaxChunkLength) return Err(png_error("fdAT: the frame's data is too long"));
      std::vector<uint8_t> data;
      data.reserve(size_t(total));
      for (const Chunk& c : image.data) data.insert(data.end(), c.data.begin() + 4, c.data.end());
      put_chunk(png, "IDAT", data);
    }
    put_chunk(png, "IEND", {});

    auto opened = PngDecoder::open(png, PngDecoder::Transform::ExpandStrip16, DecodeContext{});
    if (!opened) return Err(std::move(opened).error());
    PngDecoder& dec = **opened;
    std::vector<uint8_t> rows(dec.row_bytes() * dec.height());
    VELK_TRY(dec.read_image(rows));
    std::vector<uint8_t> pixels(size_t(rect.width) * rect.height * 4);
    VELK_TRY(png_rows_to_bgra8(rows, PngColorType(dec.color_type()), pixels));
    return pixels;
  }

  SharedBytes bytes_;  // what the chunks point into
  ChunkWalker walker_;
  std::span<const uint8_t> ihdr_;
  std::vector<Chunk> palette_chunks_;  // PLTE and tRNS, copied into every frame
  std::optional<FrameControl> default_control_;
  uint32_t frames_left_;
  bool first_frame_ = true;
  bool default_read_ = false;
  AnimationCanvas canvas_;
  // What the frame last returned leaves to do; it waits for the next call so that the caller sees
  // that frame undisposed.
  PendingDisposal pending_;
};

}  // namespace

// Checks the file with libpng, then walks the chunks before the first IDAT to gather what each
// frame needs. A file that is cut short there, or has no IDAT, IHDR or acTL, gives null, not an
// error.
std::unique_ptr<FrameSource> open_apng_source(SharedBytes bytes) {
  if (!bytes || !png_has_actl(*bytes)) return nullptr;
  const std::span<const uint8_t> file = *bytes;
  // libpng checks the signature and the header chunks.
  auto header = PngDecoder::open(file, PngDecoder::Transform::ExpandStrip16, DecodeContext{});
  if (!header) return nullptr;
  const uint32_t width = (*header)->width(), height = (*header)->height();
  if (!check_image_size(width, height)) return nullptr;
  header->reset();

  ChunkWalker walker(file);
  std::span<const uint8_t> ihdr;
  std::vector<Chunk> palette_chunks;
  std::optional<FrameControl> default_control;
  uint32_t frames = 0;
  bool animated = false;
  while (true) {
    auto c = walker.next();
    if (!c || !*c) return nullptr;
    const Chunk& chunk = **c;
    if (chunk.is("IDAT")) {
      walker.unread(chunk);
      break;
    }
    if (chunk.is("IHDR") && chunk.data.size() == 13) ihdr = chunk.data;
    if (chunk.is("PLTE") || chunk.is("tRNS")) palette_chunks.push_back(chunk);
    if (chunk.is("acTL") && chunk.data.size() >= 8) {
      frames = load_u32be(chunk.data, 0);
      animated = true;
    }
    // An fcTL ahead of IDAT makes the default image the first frame; without one it is not shown.
    if (chunk.is("fcTL")) {
      auto control = read_fctl(chunk);
      if (!control) return nullptr;
      default_control = *control;
    }
  }
  if (ihdr.empty() || !animated) return nullptr;
  // The walker is copied while it stands on the first IDAT, where next_image expects it. Moving
  // the shared pointer leaves the bytes in place, so the spans stay valid.
  return std::make_unique<ApngSource>(std::move(bytes), walker, ihdr, std::move(palette_chunks), default_control,
                                      frames, width, height);
}

}  // namespace velk::image
