/*
 * Forwards imaging jobs to a platform backend installed at run time, and picks the best embedded
 * preview by size. The runners share one global pointer; a missing backend or a missing entry in
 * its table gives the same "no codec" answer, or none for the orientation.
 */
#include "image/decode/wic.h"

#include <atomic>

namespace velk::image {
namespace wic_detail {

// The release store pairs with the acquire load, so a thread that sees the pointer also sees the
// table filled in before it.
std::atomic<const WicBackend*> g_backend{nullptr};

// Widened first, because 65536 x 65536 would wrap to 0 in 32 bits.
uint64_t area(const ImageSize& s) { return uint64_t(s.width) * s.height; }

}  // namespace wic_detail

void set_wic_backend(const WicBackend* backend) { wic_detail::g_backend.store(backend, std::memory_order_release); }

const WicBackend* wic_backend() { return wic_detail::g_backend.load(std::memory_order_acquire); }

Result<ImageSize, WicError> run_wic_probe(std::span<const uint8_t> bytes) {
  // Loaded once, so the tests and the call use the same table even if another is installed
  // meanwhile.
  const WicBackend* b = wic_backend();
  if (!b || !b->probe) return Err(WicError::no_codec());
  return b->probe(bytes);
}

Result<WicBitmap, WicError> run_wic_decode(std::span<const uint8_t> bytes) {
  const WicBackend* b = wic_backend();
  if (!b || !b->decode) return Err(WicError::no_codec());
  return b->decode(bytes);
}

Result<std::optional<WicBitmap>, WicError> run_wic_preview(std::span<const uint8_t> bytes, const DecodeTarget& target) {
  const WicBackend* b = wic_backend();
  if (!b || !b->preview) return Err(WicError::no_codec());
  return b->preview(bytes, target);
}

std::optional<Orientation> run_wic_orientation(std::span<const uint8_t> bytes) {
  const WicBackend* b = wic_backend();
  if (!b || !b->orientation) return std::nullopt;
  const auto o = b->orientation(bytes);
  if (o && (*o < 1 || *o > 8)) return std::nullopt;
  return o;
}

std::optional<size_t> choose_wic_preview(std::span<const std::optional<ImageSize>> candidates,
                                         const DecodeTarget& target) {
  std::optional<size_t> best;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i]) continue;
    const ImageSize& c = *candidates[i];
    if (c.width == 0 || c.height == 0) continue;  // nothing to show
    if (target.fit != 0) {
      if (c.width < target.width || c.height < target.height) continue;
      // For a 200 x 200 target, 160 x 120 is passed over and 640 x 480 is taken.
      if (!best || wic_detail::area(c) < wic_detail::area(*candidates[*best])) best = i;
    } else {
      if (!best || wic_detail::area(c) >= wic_detail::area(*candidates[*best])) best = i;
    }
  }
  return best;
}

}  // namespace velk::image
