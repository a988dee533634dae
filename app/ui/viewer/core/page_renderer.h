// The page renderer as the portable viewer sees it: the Direct3D state's
// uploads, geometry, insets and frames. Every GPU call answers an int32_t
// result code (0 success, else an HRESULT); the viewer judges them with one
// rule. No renderer means the viewer paints with GDI.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/book/spread_layout.h"
#include "app/core/loading/page_cache.h"
#include "image/color.h"
#include "image/decoded_image.h"

namespace velk::app {

struct HdrState {
  bool on = false;
  double white_scale = 1.0;
  float peak_ratio = 1.0f;
};

// A full-resolution piece placed on a page: the page's image, the piece's
// decoded image, the page's colour transform and the piece's request.
struct PieceItem {
  std::shared_ptr<const image::DecodedImage> page;
  std::shared_ptr<const image::DecodedImage> piece;
  image::ColorTransformRef transform;
  RegionKey key;
};

class PageRenderer {
 public:
  virtual ~PageRenderer() = default;

  virtual int32_t upload_pages(std::span<const std::shared_ptr<const image::DecodedImage>> images,
                               std::span<const image::ColorTransformRef> transforms, bool right_to_left) = 0;
  virtual void set_view(const ViewFit& fit, Orientation orientation) = 0;
  virtual void set_insets(int32_t top, int32_t bottom) = 0;
  // The info panel's width at the right edge, 0 without one.
  virtual void set_panel_inset(int32_t) {}
  // The clear colour (0xRRGGBB) and the transparency mode.
  virtual void set_background(uint32_t, uint8_t) {}
  // The webtoon strip's page rectangles in place of the spread layout, until
  // the next upload_pages, which drops them.
  virtual void set_rectangles(std::optional<std::vector<PageRect>> rectangles) = 0;
  virtual int32_t draw_frame() = 0;
  // The paged view's one detail image drawn over its page, and its removal.
  virtual int32_t set_detail(const PieceItem&) { return 0; }
  virtual void clear_details() {}

  virtual bool lost() const = 0;
  virtual void mark_lost() = 0;
  // The device's removal reason for the log, "not removed" without one.
  virtual std::string removal_text() const { return "not removed"; }
  virtual HdrState hdr() const = 0;
  // The swap chain's present count, none when it cannot be read.
  virtual std::optional<uint64_t> present_count() const = 0;
  // The device's removed reason: 0 while it is fine.
  virtual int32_t device_removed_reason() const { return 0; }
  // Empties the full-resolution details placed on pages.
  virtual void clear_pieces() {}
  // Hands a decoded image to the render thread; without one, or when the
  // image is drawn, finished or in flight, nothing happens.
  virtual void request_page_upload(const std::shared_ptr<const image::DecodedImage>&) {}
  // WM_APP+28: the render thread's replies finished. True when a page the
  // shown view waits for arrived; a lost device marks the renderer lost.
  virtual bool take_uploads() { return false; }
  // A WM_APP+28 post of the render thread failed since the last call: its
  // replies are taken at the next message instead.
  virtual bool take_missed_news() { return false; }
  // The webtoon strip's pieces, replacing the last list.
  virtual int32_t upload_pieces(std::span<const PieceItem>) { return 0; }
};

// Result codes of a lost or removed device (DXGI_ERROR_DEVICE_REMOVED,
// DXGI_ERROR_DEVICE_RESET, D2DERR_RECREATE_TARGET).
inline constexpr int32_t kDeviceRemoved = int32_t(0x887A0005u);
inline constexpr int32_t kDeviceReset = int32_t(0x887A0007u);
inline constexpr int32_t kRecreateTarget = int32_t(0x8899000Cu);
inline constexpr int32_t kDeviceHung = int32_t(0x887A0006u);
inline constexpr int32_t kDriverInternalError = int32_t(0x887A0020u);
constexpr bool device_lost_code(int32_t code) {
  return code == kDeviceRemoved || code == kDeviceReset || code == kRecreateTarget;
}

}  // namespace velk::app
