/*
 * Shows details of the current page in a side panel at the right edge of the viewer, with text
 * built by a worker and a width the user can drag. Opening the panel or changing page resets its
 * state to loading and sends a numbered request; the delivery is accepted only if its number and
 * page still match, and then the panel is laid out again. The open flag, the panel's state, the
 * pending job and the saved width live in the viewer model, and layout, hit tests and page inset
 * are derived from them. A panel width of 0 stands for a closed panel. Layout must run after the
 * state changes, since it copies that state into the overlay's widgets.
 */
#include "app/ui/viewer/panels/info_panel.h"

#include <cmath>

#include "app/core/command/zoom_pan.h"
#include "app/core/loading/page_cache.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/files.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/panels/info_panel_view.h"
#include "kit/core/jsonc_edit.h"
#include "kit/core/ui_layout.h"

namespace velk::app {

namespace {

// Monitor DPI and UI scale in one number. Width, splitter test and layout all use it, so they
// agree on where the panel's edge is.
uint32_t viewer_effective_dpi(const ViewerCore& viewer) {
  return effective_dpi(viewer.host().dpi(), viewer.model().settings().ui_scale);
}

// Called when a drag ends or the width is reset, not during the drag, so the file is not written
// for every move.
void save_info_width(ViewerCore& viewer) {
  SavedSettings& saved = viewer.model().saved;
  if (kit::jsonc_set(saved.config.state_document.doc, {"info_width"}, kit::JsonValue(double(saved.info_width))))
    save_state_file(saved.config.state_document, saved.save_channel.get(), saved.config.config_dir);
}

void relayout_for_client(ViewerCore& viewer) {
  viewer.on_resize(viewer.host().client_width(), viewer.host().client_height());
}

// Loading for `page`: the content, the row forms and the pending answer go.
void start_loading(ViewerCore& viewer, const PageSource& page) {
  ViewerModel& m = viewer.model();
  // The start time is kept because info_panel_layout measures from it when to show the loading
  // text.
  m.zoom.info_panel = InfoPanelState{std::nullopt, page, viewer.host().now_ns(), {}};
}

Workers& workers(ViewerCore& viewer) { return viewer.model().workers; }

// The record's node, then the overlay's widgets for it; the scroll offset a
// rebuild keeps is the overlay's own.
void apply_info_layout(ViewerModel& m, const InfoPanelLayout& layout) {
  InfoPanelRecord& record = m.overlay.info_node;
  ViewerOverlay* o = built_overlay(m);
  // The user's scroll position lives in the overlay, so it is copied to the record before the node
  // is set again.
  if (o && record.node)
    if (const std::optional<float> offset = info_panel_scroll_offset(*o)) record.node->scroll_offset = *offset;
  // Comparing the build count before and after tells the overlay whether the node was made anew or
  // kept.
  const uint32_t builds = record.builds;
  set_info_panel_node(record, layout);
  if (o) place_info_panel_view(*o, record.node ? &*record.node : nullptr, record.builds != builds);
}

}  // namespace

// In pixels, worked out from the saved width, the effective DPI and the client width.
uint32_t info_panel_width(const ViewerCore& viewer) {
  if (!viewer.model().overlay.info_open) return 0;
  return info_panel_px(viewer.model().saved.info_width, viewer_effective_dpi(viewer),
                       viewer.host().client_width());
}

bool info_splitter_hit(const ViewerCore& viewer, int32_t x, int32_t y) {
  if (!viewer.model().overlay.info_open) return false;
  return splitter_hit(x, y, viewer.host().client_width(), info_panel_width(viewer), viewer.title_band(),
                      viewer_effective_dpi(viewer));
}

// During a drag the answer stays true even when the pointer has left the splitter, so the cursor
// does not flicker.
bool cursor_on_info_splitter(const ViewerCore& viewer) {
  if (viewer.model().zoom.info_drag) return true;
  const auto& pointer = viewer.model().zoom.pointer;
  return pointer && info_splitter_hit(viewer, pointer->first, pointer->second);
}

bool info_panel_hit(const ViewerCore& viewer, int32_t x, int32_t y) {
  const uint32_t w = info_panel_width(viewer);
  if (w == 0) return false;
  // With a client of 1200 and a panel of 300 the edge is 900, and x = 900 already counts as the
  // panel. Points in the title band do not.
  const int64_t edge = int64_t(viewer.host().client_width()) - w;
  return x >= edge && y >= viewer.title_band();
}

std::optional<PageSource> info_current_page(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (m.book.pages.empty()) return std::nullopt;
  // In a strip layout the book's current page counts, otherwise the first visible page. An index
  // past the end gives no page.
  const uint64_t index = viewer.strip_layout() ? m.book.current : viewer.visible_page_range().first;
  if (index >= m.book.pages.size()) return std::nullopt;
  return m.book.pages[index];
}

void start_info_job(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!m.overlay.info_open) return;
  Workers& w = workers(viewer);
  const PageSource& page = m.zoom.info_panel.page;
  KnownSize known;
  // A size the cache already knows goes along with the request; otherwise the request carries
  // none.
  if (const auto it = m.book.cache.known_page_sizes.find(page); it != m.book.cache.known_page_sizes.end())
    known = std::pair{it->second.width, it->second.height};
  // The worker and its result channel are made on the first request and reused for later ones.
  if (!w.info_worker) {
    InfoTextBuilder build = w.info_text;
    // The Location row shows the path the user opened, not the portable one.
    if (!build)
      build = [shell = &viewer_file_shell()](const PageSource& shown, KnownSize size) {
        return image_info_text(shown, size, local_utc_offset,
                               [shell](std::string_view path) { return shell->shown_path(path); });
      };
    w.info_results = std::make_shared<Channel<InfoDelivery>>();
    w.info_worker = std::make_unique<InfoWorker>(
        UiNotifier<InfoDelivery>{w.info_results, w.window, kMsgInfoReady, w.post}, std::move(build));
  }
  // The new number replaces the pending one.
  const uint64_t id = ++w.info_requests;
  // The answer of an older request still running is dropped on arrival.
  m.zoom.info_job = InfoJob{page, id};
  // A refused request will bring no answer, so no job is left pending.
  if (!w.info_worker->request(InfoRequest{id, page, known})) m.zoom.info_job.reset();
  // Brings a later layout pass, in which the loading text can appear if the content is still
  // missing.
  viewer.host().set_timer(kInfoLoadingTimer, kInfoLoadingTimerMs);
}

void viewer_toggle_info_panel(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (m.overlay.info_open) {
    viewer_close_info_panel(viewer);
    return;
  }
  const std::optional<PageSource> page = info_current_page(viewer);
  // With no page to describe the panel stays closed.
  if (!page) return;
  m.overlay.info_open = true;
  start_loading(viewer, *page);
  // The state and the job are set before the relayout, which reads them.
  start_info_job(viewer);
  relayout_for_client(viewer);
}

void viewer_close_info_panel(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!m.overlay.info_open) return;
  // Cleared first, so the width reads as 0 in everything that follows.
  m.overlay.info_open = false;
  m.zoom.info_panel = InfoPanelState{};
  m.zoom.info_job.reset();
  m.zoom.info_drag.reset();
  if (auto& worker = m.workers.info_worker) worker->cancel();
  viewer.host().kill_timer(kInfoLoadingTimer);
  // An empty layout takes the panel's node and widgets away; the inset of 0 then gives the pages
  // the full width back.
  apply_info_layout(m, InfoPanelLayout{});
  if (auto& r = m.workers.renderer) r->set_panel_inset(0);
  relayout_for_client(viewer);
}

void viewer_update_info_panel(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!m.overlay.info_open) return;
  const std::optional<PageSource> page = info_current_page(viewer);
  // The same page keeps its content, its row forms and any request still running.
  if (!page || page_source_eq(*page, m.zoom.info_panel.page)) return;
  start_loading(viewer, *page);
  start_info_job(viewer);
  viewer_layout_info_panel(viewer);
}

InfoPanelLayout info_panel_layout(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const ViewerHost& host = viewer.host();
  const uint32_t width = info_panel_width(viewer);
  const int32_t band = viewer.title_band();
  InfoPanelLayout layout;
  // A closed panel, or a title band as tall as the client, gives the empty layout.
  if (width == 0 || !m.overlay.info_open || band >= int32_t(host.client_height())) return layout;
  layout.effective_dpi = viewer_effective_dpi(viewer);
  // At an effective DPI of 144 this is 1.5, so a panel of 420 pixels is laid out 280 DIP wide.
  const float per_dip = float(layout.effective_dpi) / 96.0f;
  layout.width = float(width) / per_dip;
  layout.height = float(int64_t(host.client_height()) - band) / per_dip;
  layout.x = float(int64_t(host.client_width()) - width) / per_dip;
  layout.y = float(band) / per_dip;
  layout.light_theme = m.view.light_theme;
  const InfoPanelState& p = m.zoom.info_panel;
  layout.forms = p.forms;
  layout.loaded = p.content.has_value();
  // The loading text is held back until the wait has reached kInfoSlowLoadNs, so a quick answer
  // does not flash it.
  layout.show_loading_text = !p.content && host.now_ns() - p.opened_ns >= kInfoSlowLoadNs;
  layout.edge = band == 0 ? 0 : 1;
  // Points into the model, so the layout must be used before the content is replaced or reset.
  layout.content = p.content ? &*p.content : nullptr;
  return layout;
}

void viewer_layout_info_panel(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  ++m.zoom.info_layouts;
  kit::TextMeasure* measure = viewer.host().text_measure();
  // The overlay first when it is missing or was built at another scale.
  const uint32_t e = viewer_effective_dpi(viewer);
  // Runs before the panel's layout is applied, because the widgets are placed in the overlay's
  // window.
  if (measure && m.overlay.info_open && (!built_overlay(m) || m.overlay_tree->built_at_dpi != e))
    layout_viewer_overlay(viewer);
  const InfoPanelLayout layout = info_panel_layout(viewer);
  apply_info_layout(m, layout);
  if (auto& r = m.workers.renderer) r->set_panel_inset(layout.edge != 2 ? int32_t(info_panel_width(viewer)) : 0);
  if (ViewerOverlay* o = built_overlay(m); o && measure) {
    kit::layout_ui_window(*o->window, *measure);
    // The redraw requested below already covers this wish.
    o->window->repaint_wanted = 0;
  }
  viewer.request_redraw();
}

void viewer_on_info_loading_timer(ViewerCore& viewer) {
  // Killing the timer makes it fire once per request.
  viewer.host().kill_timer(kInfoLoadingTimer);
  if (viewer.model().overlay.info_open) viewer_layout_info_panel(viewer);
}

void viewer_on_info_ready(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  const auto& results = m.workers.info_results;
  if (!results) return;
  results->take_failed_post();
  // Takes every waiting delivery, since several answers may have queued up before this call.
  while (std::optional<InfoDelivery> delivery = results->try_receive()) {
    // Only the pending request's answer counts; older ones are stale.
    if (!m.zoom.info_job || delivery->id != m.zoom.info_job->id) continue;
    // The page is moved out before the reset destroys the job that holds it.
    const PageSource job_page = std::move(m.zoom.info_job->page);
    m.zoom.info_job.reset();
    // The panel may have been closed or turned to another page since the request was sent.
    if (!m.overlay.info_open || !page_source_eq(job_page, m.zoom.info_panel.page)) continue;
    m.zoom.info_panel.content = std::move(delivery->content);
    // New content is built anew even when the layout inputs are unchanged.
    if (m.overlay.info_node.node) apply_info_layout(m, InfoPanelLayout{});
    viewer.host().kill_timer(kInfoLoadingTimer);
    viewer_layout_info_panel(viewer);
  }
}

std::optional<std::string> info_copy_all(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (!m.overlay.info_open || !m.zoom.info_panel.content) return std::nullopt;
  return info_copy_all_text(*m.zoom.info_panel.content);
}

std::optional<std::string> info_copy_row(const ViewerCore& viewer, uint64_t row) {
  const ViewerModel& m = viewer.model();
  if (!m.overlay.info_open || !m.zoom.info_panel.content) return std::nullopt;
  // The row's present form is passed along, so the copied text can follow what is shown.
  return info_row_copy_text(*m.zoom.info_panel.content, row, m.zoom.info_panel.forms);
}

void toggle_info_row_form(ViewerCore& viewer, uint64_t row) {
  ViewerModel& m = viewer.model();
  if (m.overlay.info_open) {
    InfoRowForms& forms = m.zoom.info_panel.forms;
    // The set holds the rows that were switched: erase returns 0 for a row not in it, which is
    // then inserted, so a second toggle restores the first form.
    if (!forms.erase(row)) forms.insert(row);
  }
  viewer_layout_info_panel(viewer);
}

bool begin_info_width_drag(ViewerCore& viewer, int32_t x, int32_t y) {
  if (!info_splitter_hit(viewer, x, y)) return false;
  // Keeps the press position and the starting width, from which each move works out its width
  // afresh, so rounding does not add up. The capture keeps moves coming when the pointer leaves
  // the window.
  viewer.model().zoom.info_drag = InfoWidthDrag{x, viewer.model().saved.info_width};
  viewer.host().set_capture(true);
  return true;
}

void move_info_width_drag(ViewerCore& viewer, int32_t x) {
  ViewerModel& m = viewer.model();
  if (!m.zoom.info_drag) return;
  const float w = dragged_info_width(m.zoom.info_drag->start_width, m.zoom.info_drag->press_x, x,
                                     viewer_effective_dpi(viewer));
  // Moves that leave the width as it is, such as those past a limit, skip the relayout.
  if (w == m.saved.info_width) return;
  m.saved.info_width = w;
  relayout_for_client(viewer);
}

// False means no drag was running and nothing was saved, so the caller can treat the event as not
// used.
bool end_info_width_drag(ViewerCore& viewer) {
  if (!viewer.model().zoom.info_drag) return false;
  viewer.model().zoom.info_drag.reset();
  viewer.host().set_capture(false);
  save_info_width(viewer);
  return true;
}

void reset_info_width(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // Drops a running drag first, or its next move would set the width from its old start again.
  if (m.zoom.info_drag) {
    m.zoom.info_drag.reset();
    viewer.host().set_capture(false);
  }
  if (m.saved.info_width != kInfoWidthDefault) {
    m.saved.info_width = kInfoWidthDefault;
    relayout_for_client(viewer);
  }
  // Saved even when the width is already the default, because a dropped drag may have reached it
  // without saving.
  save_info_width(viewer);
}

}  // namespace velk::app
