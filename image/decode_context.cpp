/*
 * Collects what one decode needs: a reading of the global switches, the cancel flag and a canvas
 * key built from the content, the page index and the page source. Source and flag are
 * thread-local, so begin_decode sees them only on the thread that set them, while the scoped
 * object lives.
 */
#include "image/decode_context.h"

#include "image/hash.h"

namespace velk::image {
namespace {

thread_local std::string t_page_source;
thread_local const std::atomic<bool>* t_cancel = nullptr;

}  // namespace

DecodeSettings current_decode_settings() {
  const ImageSwitches& s = image_switches();
  DecodeSettings settings;
  settings.exif_orientation = s.exif_orientation.load();
  const uint8_t raw = s.camera_raw_mode.load();
  // Values other than 1 and 2 count as 0.
  settings.camera_raw_mode = raw == 1 || raw == 2 ? raw : 0;
  settings.sdr_rendering = s.sdr_rendering.load();
  settings.color_management = s.color_management.load();
  settings.hdr_decode_mode = resolve_hdr_decode_mode();
  settings.display_headroom = s.display_headroom.load();
  settings.canvas_folder = canvas_temp_folder();
  return settings;
}

DecodeContext begin_decode(std::span<const uint8_t> bytes, uint64_t page_index) {
  DecodeContext context;
  context.settings = current_decode_settings();
  context.sdr_only = sdr_only_decode();
  context.cancel = t_cancel;
  context.canvas = CanvasKey{bytes.size(), decode_content_hash(bytes), page_index, t_page_source};
  return context;
}

const std::string& current_page_source() { return t_page_source; }

// The old source is moved out before the new one is stored; nested scopes must end in reverse
// order to restore it.
ScopedPageSource::ScopedPageSource(std::string_view source) : saved_(std::move(t_page_source)) {
  t_page_source = std::string(source);
}

ScopedPageSource::~ScopedPageSource() { t_page_source = std::move(saved_); }

ScopedDecodeCancel::ScopedDecodeCancel(const std::atomic<bool>* flag) : saved_(t_cancel) { t_cancel = flag; }

ScopedDecodeCancel::~ScopedDecodeCancel() { t_cancel = saved_; }

}  // namespace velk::image
