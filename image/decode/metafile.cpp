/*
 * Turns WMF or EMF bytes, plain or gzipped, into a bitmap drawn by the installed backend.
 * open_metafile inflates where needed and returns an owning handle, metafile_size converts the
 * header's frame to 96 DPI, and render_metafile has the backend draw into a fresh zeroed buffer.
 * decode_metafile chains the three and chooses the pixel size between the last two; probe_metafile
 * stops once it has the size. The shared state is one atomic backend pointer, which has to be set
 * before the first open.
 */
#include "image/decode/metafile.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/image_size.h"
#include "image/messages.h"

namespace velk::image {
namespace metafile_detail {

// Swapped with acquire-release order and loaded with acquire, so a thread that sees the pointer
// also sees the function table behind it filled in.
std::atomic<const MetafileBackend*> installed_backend{nullptr};

ImageError cannot_draw(int32_t status) {
  return format_image_message(ImageMsg::DecodeMetafileCannotDraw, {{"status", double(status)}});
}

// Damage, truncation, excess size and a failed allocation while inflating all answer with this one
// message.
ImageError damaged_gzip() { return image_error(ImageMsg::DecodeMetafileInflatesTooLarge); }

bool is_gzip(std::span<const uint8_t> bytes) { return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B; }

// Deflate gives at most 258 bytes for every 2 bits it reads.
constexpr uint64_t kMaxDeflateRatio = 1032;

// The first buffer for inflating: the size the gzip trailer declares, as far
// as the input could produce it, one byte more (so that data of exactly the
// declared size ends without growing), never more than `cap`.
size_t first_buffer_size(std::span<const uint8_t> gzip, size_t cap) {
  // Kept when the input is under 18 bytes, too short for a gzip header of 10 and a trailer of 8.
  // Otherwise the last four bytes give the size, low byte first.
  uint64_t declared = 65536;
  if (gzip.size() >= 18) {
    const size_t t = gzip.size() - 4;
    declared = uint64_t(gzip[t]) | uint64_t(gzip[t + 1]) << 8 | uint64_t(gzip[t + 2]) << 16 |
               uint64_t(gzip[t + 3]) << 24;
  }
  // Bounds what a false trailer can make us allocate: a 100-byte file declaring 4 GiB gets at most
  // 100 * 1032 + 65536 = 168736 bytes.
  const uint64_t possible = uint64_t(gzip.size()) * kMaxDeflateRatio + 65536;
  return size_t(std::min<uint64_t>({declared + 1, possible, uint64_t(cap)}));
}

// The pixel side of a size: rounded to the nearest integer (halves away from
// zero), at least 1, at most 2^32 - 1.
uint32_t pixel_side(float v) {
  // Widened to double because 4294967295 has no exact float, which would blur the upper
  // comparison.
  const double r = std::round(double(v));
  if (!(r >= 1)) return 1;  // also NaN
  if (r >= 4294967295.0) return UINT32_MAX;
  return uint32_t(r);
}

}  // namespace metafile_detail

const MetafileBackend* set_metafile_backend(const MetafileBackend* backend) {
  // Metafiles already open carry their own backend pointer, so a swap does not redirect them. The
  // previous backend must therefore outlive them.
  return metafile_detail::installed_backend.exchange(backend, std::memory_order_acq_rel);
}

Metafile& Metafile::operator=(Metafile&& other) noexcept {
  // Without this test a self-move would dispose of the handle and then forget it.
  if (this != &other) {
    // The old handle goes back to the backend that opened it, so this has to come before backend_
    // is overwritten.
    if (handle_) backend_->dispose(handle_);
    backend_ = other.backend_;
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Metafile::~Metafile() {
  // A null handle marks a moved-from object, which owns nothing.
  if (handle_) backend_->dispose(handle_);
}

Result<std::vector<uint8_t>, ImageError> inflate_metafile(std::span<const uint8_t> gzip, size_t limit) {
  // One byte past the limit tells "too large" from "exactly the limit".
  const size_t cap = limit == SIZE_MAX ? limit : limit + 1;
  z_stream z{};
  // 15 is the largest window and the added 16 makes zlib accept only the gzip wrapper.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return Err(metafile_detail::damaged_gzip());
  // Releases zlib's state on every way out below, the early returns and a caught bad_alloc
  // included.
  struct Ender {
    z_stream* z;
    ~Ender() { inflateEnd(z); }
  } ender{&z};

  std::vector<uint8_t> out;
  size_t produced = 0;
  size_t consumed = 0;
  try {
    out.resize(metafile_detail::first_buffer_size(gzip, cap));
    for (;;) {
      if (produced == out.size()) {
        // A full buffer of `cap` bytes already holds one byte more than the limit, so there is no
        // point in growing. Below that the size doubles and adds 64 KiB: 65536 becomes 196608.
        if (out.size() >= cap) return Err(metafile_detail::damaged_gzip());
        out.resize(size_t(std::min<uint64_t>(uint64_t(out.size()) * 2 + 65536, cap)));
      }
      const size_t in_left = gzip.size() - consumed;
      const size_t out_left = out.size() - produced;
      z.next_in = const_cast<Bytef*>(gzip.data() + consumed);
      // zlib counts in 32 bits, so larger spans are handed over in pieces. Both pointers are set
      // anew on each turn from `consumed` and `produced`, which also keeps them right after `out`
      // has been reallocated.
      z.avail_in = uInt(std::min<size_t>(in_left, UINT_MAX));
      z.next_out = out.data() + produced;
      z.avail_out = uInt(std::min<size_t>(out_left, UINT_MAX));
      const uInt avail_in = z.avail_in;
      const uInt avail_out = z.avail_out;
      const int rc = inflate(&z, Z_NO_FLUSH);
      consumed += avail_in - z.avail_in;
      produced += avail_out - z.avail_out;
      if (rc == Z_STREAM_END) {
        // Concatenated gzip members make one file; other trailing bytes are
        // not ours to read.
        if (!metafile_detail::is_gzip(gzip.subspan(consumed))) break;
        // The next member starts with clean decoder state, but its output is appended after what
        // is already produced and counts towards the same limit.
        if (inflateReset(&z) != Z_OK) return Err(metafile_detail::damaged_gzip());
        continue;
      }
      // Z_BUF_ERROR means only that this call could not advance; the test below decides whether
      // that is fatal.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return Err(metafile_detail::damaged_gzip());
      // No output room left: grow and go on. Otherwise zlib wants input that
      // is not there (the data is cut short), or can make no progress.
      const bool progressed = z.avail_in != avail_in || z.avail_out != avail_out;
      if (produced < out.size() && (consumed == gzip.size() || !progressed))
        return Err(metafile_detail::damaged_gzip());
    }
  } catch (const std::bad_alloc&) {
    return Err(metafile_detail::damaged_gzip());
  }
  // Catches a stream that ends on the very byte past the limit: with a limit of 10 the cap is 11,
  // and the break at the stream's end skips the full-buffer test.
  if (produced > limit) return Err(metafile_detail::damaged_gzip());
  out.resize(produced);
  return out;
}

Result<Metafile, ImageError> open_metafile(std::span<const uint8_t> bytes) {
  const MetafileBackend* backend = metafile_detail::installed_backend.load(std::memory_order_acquire);
  if (!backend) return Err(image_error(ImageMsg::DecodeMetafileOnlyWindows));
  if (const int32_t started = backend->start_status(); started != 0) return Err(metafile_detail::cannot_draw(started));
  // Declared outside the branch because `data` may borrow it until the backend's open returns. It
  // can be freed afterwards, as the backend does not need the bytes any longer.
  std::vector<uint8_t> inflated;
  std::span<const uint8_t> data = bytes;
  if (metafile_detail::is_gzip(bytes)) {
    auto r = inflate_metafile(bytes);
    if (!r) return Err(std::move(r).error());
    inflated = std::move(r).value();
    data = inflated;
  }
  // The memory stream takes a 32-bit length.
  if (uint64_t(data.size()) > UINT32_MAX) return Err(image_error(ImageMsg::DecodeCannotCreateMemoryStream));
  void* handle = nullptr;
  const int32_t status = backend->open(data.data(), uint32_t(data.size()), &handle);
  if (status == kMetafileNoStream) return Err(image_error(ImageMsg::DecodeCannotCreateMemoryStream));
  if (status != 0) {
    // An engine may report failure and still have set a handle; no Metafile exists yet to dispose
    // of it.
    if (handle) backend->dispose(handle);
    return Err(metafile_detail::cannot_draw(status));
  }
  // Success without a handle is refused too, since Metafile takes null to mean that it owns
  // nothing.
  if (!handle) return Err(metafile_detail::cannot_draw(0));
  return Metafile(backend, handle);
}

Result<MetafileSize, ImageError> metafile_size_of_frame(const MetafileFrame& frame) {
  // A zero, negative or NaN resolution counts as 96, which leaves the frame's units as pixels. For
  // example, 600 units at 300 DPI give 600 * 96 / 300 = 192 pixels.
  const float dpi_x = frame.dpi_x > 0 ? frame.dpi_x : 96.0f;
  const float dpi_y = frame.dpi_y > 0 ? frame.dpi_y : 96.0f;
  const MetafileSize size{float(frame.width) * 96.0f / dpi_x, float(frame.height) * 96.0f / dpi_y};
  // Written as !(x >= 1) so that NaN fails as well; the finite test stops a tiny resolution that
  // pushes the quotient to infinity.
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || !(size.width >= 1) || !(size.height >= 1))
    return Err(format_image_message(ImageMsg::DecodeInvalidImageSizeX,
                                    {{"width", double(frame.width)}, {"height", double(frame.height)}}));
  return size;
}

Result<MetafileSize, ImageError> metafile_size(const Metafile& metafile) {
  MetafileFrame frame;
  if (const int32_t status = metafile.backend()->frame(metafile.handle(), &frame); status != 0)
    return Err(metafile_detail::cannot_draw(status));
  return metafile_size_of_frame(frame);
}

Result<PixelBytes, ImageError> render_metafile(const Metafile& metafile, uint32_t width, uint32_t height,
                                               const MetafileDrawRect& rect) {
  // GDI+ takes the sides and the row stride as 32-bit signed numbers.
  const uint64_t byte_count = uint64_t(width) * height * 4;
  // The side checks come before byte_count is compared: they hold width under 2^29 and height
  // under 2^31, so the 64-bit product stays below 2^62 and cannot have wrapped.
  if (width == 0 || height == 0 || uint64_t(width) * 4 > uint64_t(INT32_MAX) || height > uint32_t(INT32_MAX) ||
      byte_count > kMaxMemoryCanvasBytes || byte_count > uint64_t(SIZE_MAX))
    return Err(format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(width)}, {"height", double(height)}}));
  PixelBytes pixels;
  try {
    // The zeros matter: where the metafile draws nothing, the bitmap stays transparent.
    pixels = zeroed_byte_buffer(size_t(byte_count));
  } catch (const std::bad_alloc&) {
    return Err(format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(width)}, {"height", double(height)}}));
  }
  if (const int32_t status = metafile.backend()->render(metafile.handle(), width, height, &rect, pixels.data());
      status != 0)
    return Err(metafile_detail::cannot_draw(status));
  return pixels;
}

MetafilePixelSize metafile_pixel_size(const MetafileSize& size, const DecodeTarget& target) {
  const float w = size.width;
  const float h = size.height;
  float fit = 1.0f;
  // The larger ratio wins, so the drawing covers the target and may overhang on one side: 100 x 50
  // for a 400 x 100 target gives ratios 4 and 2, hence 400 x 200. A ratio above 1 is allowed, as
  // the drawing is made afresh at that size. Without a fit target the scale starts at 1.
  if (target.fit) {
    const float by_width = float(target.width) / w;
    const float by_height = float(target.height) / h;
    fit = std::isnan(by_height) ? by_width : std::max(by_width, by_height);
  }
  // Applied after the fit, so the memory limit overrides covering the target.
  const float limit = float(in_memory_scale(w, h));
  const float scale = std::isnan(limit) ? fit : std::min(fit, limit);
  return {metafile_detail::pixel_side(w * scale), metafile_detail::pixel_side(h * scale)};
}

Result<DecodedImage, ImageError> decode_metafile(std::span<const uint8_t> bytes, const DecodeTarget& target) {
  auto metafile = open_metafile(bytes);
  if (!metafile) return Err(std::move(metafile).error());
  auto size = metafile_size(*metafile);
  if (!size) return Err(std::move(size).error());
  const MetafilePixelSize px = metafile_pixel_size(*size, target);
  const MetafileDrawRect rect{0, 0, float(px.width), float(px.height)};
  auto pixels = render_metafile(*metafile, px.width, px.height, rect);
  if (!pixels) return Err(std::move(pixels).error());
  DecodedImage img;
  img.pixels = std::move(pixels).value();
  // The full size is the natural one at 96 DPI and the stored size the one drawn; the stored one
  // can be larger when a fit target enlarges the drawing.
  img.full_width = metafile_detail::pixel_side(size->width);
  img.full_height = metafile_detail::pixel_side(size->height);
  img.stored_width = px.width;
  img.stored_height = px.height;
  img.opaque = detail::all_opaque(img.pixels);
  return img;
}

// The page index is ignored. The answer is the 96 DPI size, rounded just as decode_metafile rounds
// its full size, so the two agree.
Result<StoredSize, ImageError> probe_metafile(std::span<const uint8_t> bytes, uint64_t) {
  auto metafile = open_metafile(bytes);
  if (!metafile) return Err(std::move(metafile).error());
  auto size = metafile_size(*metafile);
  if (!size) return Err(std::move(size).error());
  return StoredSize{metafile_detail::pixel_side(size->width), metafile_detail::pixel_side(size->height)};
}

Result<DecodedImage, ImageError> decode_metafile(std::span<const uint8_t> bytes, const DecodeCall& call) {
  return decode_metafile(bytes, call.target);
}

// Both rows share the same functions, since nothing here depends on which of the two formats it
// is. decode_metafile is overloaded, and the member's type picks the overload.
constinit const FormatRow kWmfRow{.format = ImageFormat::Wmf,
                                  .probe = probe_metafile,
                                  .decode = decode_metafile,
                                  .region = RegionRoute::Metafile};
constinit const FormatRow kEmfRow{.format = ImageFormat::Emf,
                                  .probe = probe_metafile,
                                  .decode = decode_metafile,
                                  .region = RegionRoute::Metafile};

}  // namespace velk::image
