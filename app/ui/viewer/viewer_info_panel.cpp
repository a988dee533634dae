/*
 * Opens and closes the viewer's info panel, takes in the text read for a page and handles the drag
 * that changes the panel's width. Opening stores a Loading state and a job holding the channel the
 * answer comes through; viewer_on_info_ready later takes the answer from it and turns the state to
 * Showing if the panel is still on that page. Opening, closing and width changes go through
 * on_resize, while an answer needs only viewer_layout_info_panel. The stored width is free of DPI
 * scaling and is converted to pixels when asked for.
 */
#include "app/ui/viewer/viewer_info_panel.h"

#include <cmath>

#include "app/core/page_cache.h"
#include "app/core/zoom_pan.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_ops.h"
#include "kit/core/jsonc_edit.h"

namespace velk::app {

namespace {

uint32_t viewer_effective_dpi(const ViewerCore& viewer) {
  return effective_dpi(viewer.host().dpi(), viewer.model().settings().ui_scale);
}

void save_info_width(ViewerCore& viewer) {
  SavedSettings& saved = viewer.model().saved;
  // The state file is written only when jsonc_set returns true.
  if (kit::jsonc_set(saved.config.state_document.doc, {"info_width"}, kit::JsonValue(double(saved.info_width))))
    save_state_file(saved.config.state_document, saved.save_channel.get(), saved.config.config_dir);
}

// The window keeps its size; on_resize runs with the current one so that the layout is worked out
// again around the panel.
void relayout_for_client(ViewerCore& viewer) {
  viewer.on_resize(viewer.host().client_width(), viewer.host().client_height());
}

}  // namespace

// Zero means closed, and info_panel_view relies on that.
uint32_t info_panel_width(const ViewerCore& viewer) {
  if (!viewer.model().overlay.info_open) return 0;
  return info_panel_px(viewer.model().saved.info_width, viewer_effective_dpi(viewer),
                       viewer.host().client_width());
}

bool cursor_on_info_splitter(const ViewerCore& viewer) {
  const auto& pointer = viewer.model().zoom.pointer;
  if (!viewer.model().overlay.info_open || !pointer) return false;
  // Signed 64-bit arithmetic, so a panel wider than the client area gives a negative edge and not
  // a wrapped one.
  const int64_t left = int64_t(viewer.host().client_width()) - info_panel_width(viewer);
  return pointer->first >= left && pointer->second >= viewer.title_band();
}

bool info_splitter_hit(const ViewerCore& viewer, int32_t x, int32_t y) {
  return splitter_hit(x, y, viewer.host().client_width(), info_panel_width(viewer),
                      viewer.title_band(), viewer_effective_dpi(viewer));
}

void viewer_open_info_panel(ViewerCore& viewer, std::shared_ptr<Channel<InfoResult>> results) {
  ViewerModel& m = viewer.model();
  // Covers an empty book too, since 0 >= 0.
  if (m.book.current >= m.book.pages.size()) return;
  const PageSource& page = m.book.pages[m.book.current];
  m.overlay.info_open = true;
  m.zoom.info_panel = InfoPanelState{InfoPanelState::Kind::Loading, page, viewer.host().now_ns(), std::nullopt, 0};
  m.zoom.info_job = InfoJob{page, std::move(results)};
  relayout_for_client(viewer);
}

void viewer_close_info_panel(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!m.overlay.info_open) return;
  m.overlay.info_open = false;
  m.zoom.info_panel = InfoPanelState{};
  // The channel is shared, so dropping the job alone would not close it while another holder
  // remains.
  if (m.zoom.info_job && m.zoom.info_job->results) m.zoom.info_job->results->close_receiver();
  m.zoom.info_job.reset();
  m.zoom.info_drag.reset();
  if (auto& r = m.workers.renderer) r->set_panel_inset(0);
  relayout_for_client(viewer);
}

void viewer_toggle_info_panel(ViewerCore& viewer) {
  if (viewer.model().overlay.info_open) {
    viewer_close_info_panel(viewer);
    return;
  }
  // A new channel for each opening keeps an answer to an earlier one from turning up here.
  viewer_open_info_panel(viewer, std::make_shared<Channel<InfoResult>>());
}

std::optional<InfoPanelView> info_panel_view(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const ViewerHost& host = viewer.host();
  const uint32_t width = info_panel_width(viewer);
  const int32_t band = viewer.title_band();
  if (width == 0 || !m.overlay.info_open || band >= int32_t(host.client_height())) return std::nullopt;
  InfoPanelView v;
  v.effective_dpi = viewer_effective_dpi(viewer);
  // Pixels per 96-DPI unit: at 144 it is 1.5, so a 480 px panel becomes 320 wide.
  const float per_dip = float(v.effective_dpi) / 96.0f;
  v.width = float(width) / per_dip;
  v.height = float(int64_t(host.client_height()) - band) / per_dip;
  v.x = float(int64_t(host.client_width()) - width) / per_dip;
  v.y = float(band) / per_dip;
  v.light_theme = m.view.light_theme;
  v.custom_band = band > 0;
  const InfoPanelState& p = m.zoom.info_panel;
  v.result_present = p.kind == InfoPanelState::Kind::Showing;
  v.slow_load = p.kind == InfoPanelState::Kind::Loading && host.now_ns() - p.opened_ns > kInfoSlowLoadNs;
  v.scroll = p.scroll;
  v.content = p.result;
  return v;
}

void viewer_layout_info_panel(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  ++m.zoom.info_layouts;
  const std::optional<InfoPanelView> view = info_panel_view(viewer);
  if (auto& r = m.workers.renderer) r->set_panel_inset(view ? int32_t(info_panel_width(viewer)) : 0);
  viewer.request_redraw();
}

void viewer_on_info_ready(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  std::optional<InfoJob> job = std::move(m.zoom.info_job);
  // A moved-from optional still holds a value, so it needs the reset. From here the job is put
  // back only if its answer is still to come.
  m.zoom.info_job.reset();
  if (!job || !job->results) return;
  std::optional<InfoResult> result = job->results->try_receive();
  if (!result) {
    if (job->results->receiver_closed()) return;
    m.zoom.info_job = std::move(job);
    // Laying out again while waiting lets slow_load be worked out anew.
    viewer_layout_info_panel(viewer);
    return;
  }
  // An answer for a closed panel or another page is dropped, and its job with it.
  if (!m.overlay.info_open || !page_source_eq(m.zoom.info_panel.page, job->page)) return;
  m.zoom.info_panel.kind = InfoPanelState::Kind::Showing;
  m.zoom.info_panel.result = std::move(*result);
  viewer_layout_info_panel(viewer);
}

void begin_info_width_drag(ViewerCore& viewer, int32_t x) {
  viewer.model().zoom.info_drag = InfoWidthDrag{x, viewer.model().saved.info_width};
}

void move_info_width_drag(ViewerCore& viewer, int32_t x) {
  ViewerModel& m = viewer.model();
  if (!m.zoom.info_drag) return;
  // Measured from the press position and the starting width, not from the last move, so rounding
  // does not add up over a long drag.
  const float w = dragged_info_width(m.zoom.info_drag->start_width, m.zoom.info_drag->press_x, x,
                                     viewer_effective_dpi(viewer));
  if (w == m.saved.info_width) return;
  m.saved.info_width = w;
  relayout_for_client(viewer);
}

// The moves changed only the width in memory; it is stored here, once per drag. False means that
// no drag was running and nothing was saved.
bool end_info_width_drag(ViewerCore& viewer) {
  if (!viewer.model().zoom.info_drag) return false;
  viewer.model().zoom.info_drag.reset();
  save_info_width(viewer);
  return true;
}

void reset_info_width(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (m.saved.info_width != kInfoWidthDefault) {
    m.saved.info_width = kInfoWidthDefault;
    relayout_for_client(viewer);
  }
  // Runs even when the width was already the default, so the state document gets the value in
  // either case.
  save_info_width(viewer);
}

}  // namespace velk::app
