/*
 * Decodes WebP stills and animations into premultiplied BGRA and supplies the format's registry
 * row. The header features decide the path: a still goes through decode_still, which lets libwebp
 * scale while it writes straight into the image, while an animation goes through AnimDecoder,
 * which composites whole canvases that are copied out one by one. decode_webp takes just the first
 * canvas and shrinks it afterwards; WebpSource keeps the decoder open for successive frames. Sizes
 * are checked before pixel memory is allocated, and the encoded bytes must stay alive as long as
 * an AnimDecoder reads them.
 */
#include "image/decode/webp.h"

#include <webp/decode.h>
#include "image/decode/info_facts.h"
#include <webp/demux.h>

#include <algorithm>
#include <cstring>

#include "image/decode/canvas.h"
#include "image/decode/exif_orientation.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/internal/riff_chunks.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "image/scale.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

// libwebp's status codes (VP8StatusCode) as a reason a person can read.
ImageError status_error(ImageMsg id, int status) {
  const char* reason = nullptr;
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: reason = "out of memory"; break;
    case VP8_STATUS_INVALID_PARAM: reason = "invalid parameter"; break;
    case VP8_STATUS_BITSTREAM_ERROR: reason = "damaged data"; break;
    case VP8_STATUS_UNSUPPORTED_FEATURE: reason = "unsupported feature"; break;
    case VP8_STATUS_SUSPENDED: reason = "suspended"; break;
    case VP8_STATUS_USER_ABORT: reason = "cancelled"; break;
    case VP8_STATUS_NOT_ENOUGH_DATA: reason = "the file is incomplete"; break;
  }
  // A code without a text above is still reported, as its number.
  if (!reason) return format_image_message(id, {{"value", double(status)}});
  return format_image_message(id, {{"value", std::string(reason)}});
}

// Copies a composited canvas into `out` (never zero-filled first) and tells
// whether every alpha byte is 255, in one pass: each piece is checked while
// it is still in the cache.
bool copy_canvas(std::span<const uint8_t> canvas, PixelBytes& out) {
  constexpr size_t kPiece = size_t(64) << 10;  // a multiple of 4
  constexpr size_t kHugePagesFrom = size_t(4) << 20;
  out.clear();
  out.reserve(canvas.size());
  // The advice needs the address of the reserved block and comes before the first byte is written
  // to it. The reserve also means that the inserts below never move the buffer.
  if (canvas.size() >= kHugePagesFrom) os::advise_huge_pages(out.data(), canvas.size());
  // The AND of every pixel: its alpha byte is 255 only when all of them are.
  uint32_t all = UINT32_MAX;
  for (size_t at = 0; at < canvas.size(); at += kPiece) {
    const std::span<const uint8_t> piece = canvas.subspan(at, std::min(kPiece, canvas.size() - at));
    out.insert(out.end(), piece.begin(), piece.end());
    for (size_t i = 0; i + 4 <= piece.size(); i += 4) {
      uint32_t pixel;
      // The copy avoids a misaligned or aliasing read of the byte buffer as 32-bit words.
      std::memcpy(&pixel, piece.data() + i, 4);
      all &= pixel;
    }
  }
  // The bytes go back in the order they were loaded, so alpha is at index 3 on any byte order.
  // Alphas FF, FE, FF combine to FE and give false; an empty canvas gives true.
  uint8_t bgra[4];
  std::memcpy(bgra, &all, 4);
  return bgra[3] == 0xFF;
}

// The demux library's animation decoder over bytes that outlive it.
class AnimDecoder {
 public:
  static Result<std::unique_ptr<AnimDecoder>, ImageError> open(std::span<const uint8_t> bytes) {
    WebPAnimDecoderOptions options;
    // The init call fails when the header and the linked library disagree on the interface
    // version.
    if (!WebPAnimDecoderOptionsInit(&options)) return Err(image_error(ImageMsg::DecodeWebpAnimationDecoderVersion));
    options.color_mode = MODE_bgrA;
    options.use_threads = 0;
    // The demuxer accepts canvases of up to 2^32 pixels and allocates the
    // canvas at once: the library's own limit comes first.
    auto features = read_webp_features(bytes);
    if (!features) return Err(image_error(ImageMsg::DecodeWebpCouldNotOpen));
    VELK_TRY(check_image_size(features->width, features->height));
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    if (!dec) return Err(image_error(ImageMsg::DecodeWebpCouldNotOpen));
    // Ownership is taken at once, so the error returns below also delete the library's decoder.
    auto self = std::unique_ptr<AnimDecoder>(new AnimDecoder(dec));
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(dec, &info)) return Err(image_error(ImageMsg::DecodeWebpCouldNotOpen));
    // These are the dimensions that webp_next_frame later uses to measure the canvas, so they are
    // checked in their own right and not assumed to match the header's.
    VELK_TRY(check_image_size(info.canvas_width, info.canvas_height));
    self->width_ = info.canvas_width;
    self->height_ = info.canvas_height;
    return self;
  }
  ~AnimDecoder() { WebPAnimDecoderDelete(dec_); }
  AnimDecoder(const AnimDecoder&) = delete;
  AnimDecoder& operator=(const AnimDecoder&) = delete;

  // The next composited canvas and its delay, or none at the end.
  NextFrame webp_next_frame() {
    // The end of the animation is a success holding an empty optional; a frame that cannot be
    // decoded is an error. Callers have to test both levels.
    if (!WebPAnimDecoderHasMoreFrames(dec_)) return std::optional<AnimationFrame>();
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(dec_, &canvas, &timestamp) || !canvas)
      return Err(image_error(ImageMsg::DecodeWebpCouldNotDecode));
    AnimationFrame frame;
    DecodedImage& img = frame.image;
    // The canvas belongs to the library and is valid only until its next call, so the pixels are
    // copied. The cast comes first so that the product is computed in size_t.
    img.opaque = copy_canvas(std::span<const uint8_t>(canvas, size_t(width_) * height_ * 4), img.pixels);
    img.full_width = img.stored_width = width_;
    img.full_height = img.stored_height = height_;
    // The library reports the time at which a frame ends, counted from the start of the animation.
    // End times of 100 and 250 therefore give delays of 100 and 150 ms.
    frame.delay_ms = webp_frame_delay(previous_timestamp_, timestamp);
    previous_timestamp_ = timestamp;
    return std::optional<AnimationFrame>(std::move(frame));
  }

 private:
  explicit AnimDecoder(WebPAnimDecoder* dec) : dec_(dec) {}
  WebPAnimDecoder* dec_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int previous_timestamp_ = 0;
};

// The frame source: the decoder and the bytes it reads, released together.
class WebpSource final : public FrameSource {
 public:
  WebpSource(SharedBytes bytes, std::unique_ptr<AnimDecoder> decoder)
      : bytes_(std::move(bytes)), decoder_(std::move(decoder)) {}
  // The decoder holds pointers into bytes_, so it has to go first.
  ~WebpSource() override { decoder_.reset(); }
  NextFrame next_frame() override { return decoder_->webp_next_frame(); }

 private:
  SharedBytes bytes_;
  std::unique_ptr<AnimDecoder> decoder_;
};

}  // namespace

Result<WebpFeatures, ImageError> read_webp_features(std::span<const uint8_t> bytes) {
  WebPBitstreamFeatures f;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (status != VP8_STATUS_OK) return Err(status_error(ImageMsg::DecodeWebpCouldNotRead, status));
  WebpFeatures out;
  // libwebp uses signed sizes; a negative one becomes 0 here and does not wrap to a huge unsigned
  // value.
  out.width = uint32_t(std::max(f.width, 0));
  out.height = uint32_t(std::max(f.height, 0));
  out.has_alpha = f.has_alpha != 0;
  out.has_animation = f.has_animation != 0;
  out.format = f.format == 1 ? WebpBitstream::Lossy : f.format == 2 ? WebpBitstream::Lossless : WebpBitstream::Mixed;
  return out;
}

Result<StoredSize, ImageError> probe_webp(std::span<const uint8_t> bytes, uint64_t) {
  auto f = read_webp_features(bytes);
  if (!f) return Err(std::move(f).error());
  return StoredSize{f->width, f->height};
}

StoredSize webp_output_size(uint32_t width, uint32_t height, const DecodeTarget& target) {
  // A zero width or height also returns here, since no target side is below 0, so the divisions
  // below never divide by zero.
  if (!target.fit || target.width >= width || target.height >= height) return {width, height};
  const uint64_t tw = target.width, th = target.height;
  // The axis that needs the larger scale sets it; the other follows, rounded
  // up so that it still covers the target.
  if (tw * height >= th * width) {
    // For 1000 x 333 and a target of 100 x 10, 100 * 333 = 33300 exceeds 10 * 1000, so the width
    // leads. The height is (33300 + 999) / 1000 = 34, the exact 33.3 rounded up.
    const uint64_t h = std::max<uint64_t>((tw * height + width - 1) / width, 1);
    return {std::max<uint32_t>(uint32_t(tw), 1), uint32_t(std::min<uint64_t>(h, height))};
  }
  // For 4000 x 3000 and a target of 500 x 600, 500 * 3000 is below 600 * 4000, so the height leads
  // and the width becomes 800.
  const uint64_t w = std::max<uint64_t>((th * width + height - 1) / height, 1);
  return {uint32_t(std::min<uint64_t>(w, width)), std::max<uint32_t>(uint32_t(th), 1)};
}

namespace {

Result<DecodedImage, ImageError> decode_still(std::span<const uint8_t> bytes, const WebpFeatures& features,
                                              const DecodeTarget& target) {
  // Has to precede the allocation below, which is sized from the untrusted header.
  VELK_TRY(check_image_size(features.width, features.height));
  const StoredSize out = webp_output_size(features.width, features.height, target);
  DecodedImage img;
  img.pixels = zeroed_byte_buffer(size_t(out.width) * out.height * 4);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Err(image_error(ImageMsg::DecodeWebpDecoderVersionMismatch));
  const VP8StatusCode read = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
  if (read != VP8_STATUS_OK) return Err(status_error(ImageMsg::DecodeWebpCouldNotRead, read));
  config.input.has_animation = 0;
  config.options.use_threads = 1;
  // Scaling is switched on only when the size really changes, so a full-size decode skips the
  // rescaler.
  if (out.width != features.width || out.height != features.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = int(out.width);
    config.options.scaled_height = int(out.height);
  }
  config.output.colorspace = MODE_bgrA;
  // libwebp writes directly into img.pixels, within the stride and size given here, so no second
  // copy of the picture is made. The vector must not be resized until WebPDecode returns.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = img.pixels.data();
  config.output.u.RGBA.stride = int(out.width * 4);
  config.output.u.RGBA.size = img.pixels.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  // Runs before the status test so that both outcomes release what the library allocated. External
  // memory is left alone, so img.pixels survives.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return Err(status_error(ImageMsg::DecodeWebpDecodingFailed, status));

  // The full size records the picture as stored in the file, the stored size what was actually
  // decoded.
  img.full_width = features.width;
  img.full_height = features.height;
  img.stored_width = out.width;
  img.stored_height = out.height;
  // The header's alpha flag is a hint a lossless stream need not keep: a
  // picture said to have none is still scanned before it is called opaque.
  // A lossy stream without an alpha chunk has no alpha to give.
  img.opaque = !features.has_alpha && (features.format == WebpBitstream::Lossy || detail::all_opaque(img.pixels));
  return img;
}

}  // namespace

uint32_t webp_frame_delay(int previous_ms, int timestamp_ms) {
  // The subtraction is 64-bit so that distant timestamps cannot overflow. A timestamp that runs
  // backwards gives a negative difference and so the default delay, as a step from 0 to 10 does;
  // 100 to 140 gives 40.
  const int64_t d = int64_t(timestamp_ms) - previous_ms;
  return d < int64_t(kMinFrameDelayMs) ? kDefaultFrameDelayMs : uint32_t(std::min<int64_t>(d, UINT32_MAX));
}

Result<std::unique_ptr<FrameSource>, ImageError> open_webp_animation(SharedBytes bytes) {
  if (!bytes) return Err(image_error(ImageMsg::DecodeWebpCouldNotOpen));
  auto decoder = AnimDecoder::open(*bytes);
  if (!decoder) return Err(std::move(decoder).error());
  // The decoder already points into these bytes, so the source takes over the handle along with
  // it.
  return std::unique_ptr<FrameSource>(new WebpSource(std::move(bytes), std::move(*decoder)));
}

std::unique_ptr<FrameSource> open_webp_frames(SharedBytes bytes) {
  if (!bytes) return nullptr;
  auto features = read_webp_features(*bytes);
  // A still or unreadable file is turned away on its header alone, before a decoder is built. The
  // reason is dropped, as null is the only failure this opener can report.
  if (!features || !features->has_animation) return nullptr;
  auto source = open_webp_animation(std::move(bytes));
  return source ? std::move(*source) : nullptr;
}

Result<DecodedImage, ImageError> decode_webp(std::span<const uint8_t> bytes, const DecodeCall& call) {
  auto features = read_webp_features(bytes);
  if (!features) return Err(std::move(features).error());
  if (!features->has_animation) return decode_still(bytes, *features, call.target);

  auto anim = AnimDecoder::open(bytes);
  if (!anim) return Err(std::move(anim).error());
  auto first = (*anim)->webp_next_frame();
  if (!first) return Err(std::move(first).error());
  // Opening succeeded but the animation holds no frame, which webp_next_frame reports as an empty
  // optional and not as an error.
  if (!*first) return Err(image_error(ImageMsg::DecodeWebpNoFrames));
  DecodedImage frame = std::move((*first)->image);
  // The frame owns its pixels, so the decoder and its canvases can be freed now, before
  // resize_area needs memory for the smaller picture.
  anim->reset();
  const StoredSize out = webp_output_size(frame.stored_width, frame.stored_height, call.target);
  if (out.width == frame.stored_width && out.height == frame.stored_height) return frame;
  return resize_area(frame, out.width, out.height);
}

namespace {

// The data of the first RIFF "ICCP" chunk.
std::optional<std::vector<uint8_t>> webp_icc(std::span<const uint8_t> file, uint64_t) {
  // Twenty bytes are the 12-byte RIFF header and one 8-byte chunk header; anything shorter cannot
  // hold a chunk.
  if (file.size() < 20) return std::nullopt;
  detail::RiffChunks chunks(file);
  while (const auto c = chunks.next())
    if (c->is("ICCP")) return std::vector<uint8_t>(c->data.begin(), c->data.end());
  return std::nullopt;
}

}  // namespace

std::optional<std::span<const uint8_t>> webp_find_exif(std::span<const uint8_t> file) {
  if (file.size() < 20) return std::nullopt;
  detail::RiffChunks chunks(file);
  while (const auto c = chunks.next())
    if (c->is("EXIF")) return exif_without_prefix(c->data);
  return std::nullopt;
}

namespace {

bool webp_animates(std::span<const uint8_t> bytes) {
  const auto features = read_webp_features(bytes);
  // Unreadable bytes count as not animated; the error itself is dropped.
  return features && features->has_animation;
}

}  // namespace

// The row is initialised at compile time, so it is ready for other static initialisers. Its opener
// is open_webp_frames, because that one answers null for a still where open_webp_animation would
// go on to build a decoder.
constinit const FormatRow kWebPRow{.format = ImageFormat::WebP,
                                   .probe = probe_webp,
                                   .decode = decode_webp,
                                   .open_animation = open_webp_frames,
                                   .animates = webp_animates,
                                   .icc = webp_icc,
                                   .exif = webp_find_exif,
                                   .animation_figures = webp_animation_figures,
                                   .exif_in_info = true};

}  // namespace velk::image
