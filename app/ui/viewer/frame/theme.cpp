/*
 * Switches the interface between light and dark and keeps decoded pages in step with the display
 * they are shown on. A theme change has two stages: the flag is set first, then applied, and
 * applying it records the overlay in the old colours so that paint_theme_fade can lay the
 * recording over the new one while viewer_step_theme_fade lowers its level. Display readings are
 * normalised, compared with the one kept in the book, and stored both there and in the
 * process-wide image switches. A difference found by a refresh ends in viewer_redecode_pages.
 */
#include "app/ui/viewer/frame/theme.h"

#include <algorithm>
#include <utility>

#include "app/core/loading/loader.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/overlay_pass.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "image/switches.h"
#include "kit/ui/display_list.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/painter.h"
#include "kit/ui/theme.h"

namespace velk::app {

namespace {

// Never HDR without the permission; without HDR the headroom is 1.
DisplayReading settled(DisplayReading reading, bool hdr_allowed) {
  if (!hdr_allowed) reading.hdr.on = false;
  // With HDR off the peak is forced to 1, so a leftover ratio such as 4.0 cannot reach the
  // decoder's headroom; the next line also lifts an HDR reading below 1 to 1.
  if (!reading.hdr.on) reading.hdr.peak_ratio = 1.0f;
  reading.hdr.peak_ratio = std::max(reading.hdr.peak_ratio, 1.0f);
  return reading;
}

bool same_profile(const std::shared_ptr<const std::vector<uint8_t>>& a,
                  const std::shared_ptr<const std::vector<uint8_t>>& b) {
  // Covers the same shared profile as well as two absent ones. Past this point a single null means
  // the profiles differ, and two separate buffers are compared byte by byte.
  if (a == b) return true;
  return a && b && *a == *b;
}

bool same_display(const BookPages& stored, const DisplayReading& now) {
  if (stored.display.on != now.hdr.on) return false;
  // White scale and peak count only while HDR is on, so a changed white level in SDR does not
  // cause a redecode.
  if (now.hdr.on &&
      (stored.display.white_scale != now.hdr.white_scale || stored.display.peak_ratio != now.hdr.peak_ratio))
    return false;
  return same_profile(stored.monitor_profile, now.profile);
}

void store_display(ViewerModel& m, const DisplayReading& now) {
  m.book.display = now.hdr;
  m.book.monitor_profile = now.profile;
  // These switches are process-wide, so the headroom and decode mode must be written before any
  // page is decoded for the new display.
  image::ImageSwitches& s = image::image_switches();
  s.display_headroom = now.hdr.peak_ratio;
  s.hdr_decode_mode = now.hdr.on ? image::HdrDecodeMode::Hdr : image::HdrDecodeMode::Sdr;
}

constexpr double kFadeFallPerSecond = 4.0;

double seconds_now(const ViewerCore& viewer) { return double(viewer.host().now_ns()) / 1e9; }

}  // namespace

void viewer_start_theme_fade(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  kit::TextMeasure* measure = viewer.host().text_measure();
  if (!m.workers.renderer || !measure || !m.overlay_tree || !m.overlay_tree->window) {
    m.frame.theme_fade.reset();
    // Without a renderer, a text measure or an overlay window there is nothing to record, and a
    // fade still running is dropped so that its drawing does not linger.
    return;
  }
  auto old = std::make_shared<kit::DisplayList>();
  {
    // The flag is already the new one: the old colours for this drawing only.
    const kit::ScopedThemeFlag previous(kit::theme_flag() == 1 ? 0 : 1);
    // The painter records into the list instead of drawing on screen, at the window's scale: 144
    // dpi gives 1.5.
    kit::DrawContext context =
        kit::new_draw_context(std::make_unique<kit::DisplayListPainter>(*old, float(viewer.host().dpi()) / 96.0f), *measure);
    paint_viewer_overlay(viewer, context);
  }
  // The pass above went into the recording, so the tree is marked to be painted again in the new
  // colours.
  m.overlay_tree->window->tree.needs_paint = 1;
  m.frame.theme_fade = ThemeFade{std::move(old), 1.0f, seconds_now(viewer)};
  viewer.request_redraw();
}

void viewer_step_theme_fade(ViewerCore& viewer) {
  std::optional<ThemeFade>& fade = viewer.model().frame.theme_fade;
  if (!fade) return;
  const double now = seconds_now(viewer);
  // A late step counts for no more than the limit, so a stall during the theme change does not
  // swallow the fade. With a limit of 1/30 s, one step lowers the level by at most about 0.13.
  const double dt = std::clamp(now - fade->last_step, 0.0, kFadeStepLimit);
  fade->last_step = now;
  fade->level = float(fade->level - kFadeFallPerSecond * dt);
  if (fade->level <= 0) fade.reset();
  // Also requested after the reset, so that a last frame is drawn without the old overlay.
  viewer.request_redraw();
}

void paint_theme_fade(const ViewerCore& viewer, kit::DrawContext& context) {
  const std::optional<ThemeFade>& fade = viewer.model().frame.theme_fade;
  if (!fade || !fade->old_overlay || !(fade->level > 0)) return;
  context.painter().push_opacity(std::min(fade->level, 1.0f));
  kit::replay_display_list(*fade->old_overlay, context);
  context.painter().pop_opacity();
}

void viewer_set_light_theme(ViewerCore& viewer, bool light) {
  // Both the toolkit's flag and the viewer's copy must already agree before the call is skipped;
  // if one lags behind, both are set again.
  if (kit::light_theme() == light && viewer.model().view.light_theme == light) return;
  kit::set_theme_flag(light ? 1 : 0);
  viewer.model().view.light_theme = light;
  viewer.host().set_light_theme(light);
}

void viewer_apply_theme(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  ViewerHost& host = viewer.host();
  host.apply_theme_to_windows(kit::light_theme());
  const bool gpu = m.workers.renderer != nullptr;
  if (gpu) host.fill_background();
  host.forget_title_bar();
  if (gpu) {
    viewer_start_theme_fade(viewer);
    viewer.request_redraw();
  }
  host.paint_title_bar(false);
  viewer.update_status_bar();
  if (m.overlay.mode != kNoOverlayMode) update_viewer_overlay(viewer);
  viewer_layout_info_panel(viewer);
  viewer.refresh_after_turn();
}

void viewer_follow_system_theme(ViewerCore& viewer) {
  if (viewer.model().settings().theme != kThemeSystem) return;
  const bool light = viewer.host().apps_use_light_theme();
  // A system settings message can arrive for other reasons, so nothing is repainted unless the
  // light or dark choice really differs.
  if (light == kit::light_theme()) return;
  viewer_set_light_theme(viewer, light);
  viewer_apply_theme(viewer);
}

void viewer_refresh_display_state(ViewerCore& viewer, bool forget) {
  ViewerModel& m = viewer.model();
  if (forget) {
    // Reset before the display is read; each path below that follows a `forget` stores a decided
    // mode again.
    image::image_switches().hdr_decode_mode = image::HdrDecodeMode::Undecided;
    viewer.host().forget_display_caches();
  }
  const bool allowed = m.settings().hdr == 0;
  const DisplayReading now = settled(viewer.host().read_display(allowed), allowed);
  // The first reading is the display the pages were decoded for.
  if (!std::exchange(m.book.display_noted, true)) {
    store_display(m, now);
    return;
  }
  if (same_display(m.book, now)) {
    if (forget) store_display(m, now);  // the detection forgotten above is known again
    return;
  }
  store_display(m, now);
  viewer_redecode_pages(viewer);
}

void viewer_note_display_state(ViewerCore& viewer) {
  const bool allowed = viewer.model().settings().hdr == 0;
  store_display(viewer.model(), settled(viewer.host().read_display(allowed), allowed));
  viewer.model().book.display_noted = true;
}

void viewer_redecode_pages(ViewerCore& viewer) {
  BookPages& b = viewer.model().book;
  PageCache& cache = b.cache;
  if (cache.loader_queue)
    for (const PageSource& taken : take_queued_requests(*cache.loader_queue)) cache.pages_in_flight.erase(taken);
  // Marks loads begun before this point as belonging to an older generation. The queued ones were
  // taken back above and lost their in-flight mark, so those pages can be requested again.
  ++cache.load_generation;
  cache.pending_detail.reset();
  cache.decoded_pages.clear();
  cache.decoded_regions.clear();
  cache.page_transforms.clear();
  cache.known_page_sizes.clear();
  b.formats.clear();
  // Runs last, once the caches are empty, so that the shown pages are not found there in their old
  // decoding.
  viewer.viewer_after_page_change();
}

}  // namespace velk::app
