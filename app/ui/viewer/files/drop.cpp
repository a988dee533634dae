/*
 * Turns drags, drops and pastes into changes of the viewer's state. viewer_show_drop_feedback and
 * finish_drop are a pair around one drag: the first stores the feedback and paths in the frame and
 * switches the overlay mode, the second clears both and sets the overlay level going back to 1.
 * Pasted files and paths go through viewer_open_dropped, as dropped ones do, while a pasted image
 * becomes a one-page book held in memory.
 */
#include "app/ui/viewer/files/drop.h"

#include <memory>

#include "app/core/base/app_messages.h"
#include "app/core/book/book_open.h"
#include "app/core/command/clipboard_paste.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/open.h"
#include "image/formats.h"

namespace velk::app {
namespace {

// The host's nanosecond clock in seconds, the unit dim_start is kept in: 2'500'000'000 ns gives
// 2.5.
double now_seconds(ViewerCore& viewer) { return double(viewer.host().now_ns()) / 1e9; }

// The overlay's fade towards `target`: at once without a renderer, else
// animated from now.
void fade_overlay_to(ViewerCore& viewer, float target) {
  WindowFrame& f = viewer.model().frame;
  // Written before the early return, so dim_target holds the latest request even when the level
  // already matches it.
  f.dim_target = target;
  if (f.dim_level == target) return;
  if (!viewer.model().workers.renderer) {
    f.dim_level = target;
    layout_viewer_overlay(viewer);
    viewer.relayout();
    return;
  }
  // A start time already set is kept: a drag that leaves while the overlay is still dimming
  // changes the target alone.
  if (!f.dim_start) {
    f.dim_start = now_seconds(viewer);
    viewer.request_redraw();
  }
}

}  // namespace

bool viewer_show_drop_feedback(ViewerCore& viewer, const std::optional<DropFeedback>& feedback,
                               std::vector<std::string> paths) {
  ViewerModel& m = viewer.model();
  const OverlayPanels& o = m.overlay;
  const bool free = !o.delete_confirmation && !o.choice_pending && !o.chooser_open;
  const bool overlay_allows = o.mode == kNoOverlayMode || o.mode == kOverlayModeHelp;
  // Nothing has been written yet, so a drag turned away here leaves the overlay as it was. Help
  // gives way to the feedback and does not come back, since finish_drop ends in no mode.
  if (!feedback || !free || !overlay_allows) return false;
  fade_overlay_to(viewer, 0.0f);
  m.frame.drag_feedback = *feedback;
  m.frame.drag_paths = std::move(paths);
  m.overlay.mode = kOverlayDropFeedback;
  update_viewer_overlay(viewer);
  // A refused drag still has its feedback on screen; the return value alone tells the caller not
  // to accept it.
  return feedback->kind != DropKind::Refused;
}

void finish_drop(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  const bool had = m.frame.drag_feedback.has_value() || m.frame.drag_paths.has_value();
  m.frame.drag_feedback.reset();
  m.frame.drag_paths.reset();
  // Another mode may have replaced the feedback since; that one stays.
  if (had && m.overlay.mode == kOverlayDropFeedback) {
    m.overlay.mode = kNoOverlayMode;
    update_viewer_overlay(viewer);
  }
  fade_overlay_to(viewer, 1.0f);
}

void paste_from_clipboard(ViewerCore& viewer) {
  if (const std::unique_ptr<PasteClipboard> clipboard = viewer.host().clipboard())
    paste_from_clipboard(viewer, *clipboard);
}

void paste_from_clipboard(ViewerCore& viewer, PasteClipboard& clipboard) {
  ViewerModel& m = viewer.model();
  if (m.overlay.delete_confirmation || m.overlay.choice_pending) return;

  // Files win over an image when the clipboard offers both.
  if (std::vector<std::string> files = clipboard.files(); !files.empty()) {
    viewer_open_dropped(viewer, std::move(files));
    return;
  }

  // Bytes in no recognised image format fall through to the text below.
  if (std::optional<std::vector<uint8_t>> bytes = clipboard.image();
      bytes && image::detect_image_format(*bytes) != image::ImageFormat::None) {
    if (m.overlay.mode == kOverlayModeHelp) {
      m.overlay.mode = kNoOverlayMode;
      update_viewer_overlay(viewer);
    }
    m.flow.book_folder = std::string();  // no folder: a page from memory
    reset_neighbour_listing(viewer);
    auto page = std::make_shared<MemoryPage>();
    page->name = std::string(app_msg_text(AppMsg::PasteClipboardImage));
    page->bytes = std::move(*bytes);
    page->id = next_memory_page_id();
    viewer_install_book(viewer, {MemorySource{std::move(page)}}, 0, true);
    return;
  }

  if (std::optional<std::string> text = clipboard.text()) {
    if (std::optional<std::string> candidate = pasted_text_path(*text);
        candidate && is_absolute_windows_path(*candidate)) {
      if (std::optional<std::string> found = clipboard.existing(*candidate)) {
        viewer_open_dropped(viewer, {std::move(*found)});
        return;
      }
    }
  }

  viewer_show_notice_logged(viewer, {std::string(app_msg_text(AppMsg::PasteNothing))});
}

void viewer_open_dropped(ViewerCore& viewer, std::vector<std::string> paths) {
  OverlayPanels& o = viewer.model().overlay;
  if (o.choice_pending || o.chooser_open) return;
  if (paths.empty()) return;
  paths = paths_that_exist(std::move(paths));
  // Reached after the checks above, so paths turned away there leave help open.
  if (o.mode == kOverlayModeHelp) {
    o.mode = kNoOverlayMode;
    update_viewer_overlay(viewer);
  }
  if (std::optional<OpenedBook> book = open_path_list(paths)) {
    viewer_install_opened_book(viewer, std::move(*book));
    return;
  }
  viewer.open_path(paths.front());
}

}  // namespace velk::app
